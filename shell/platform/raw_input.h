// RawInput: hears the user's button and key presses anywhere on the X display, whichever
// application receives them, through XInput 2 raw events on the root window. The X
// server keeps one selection per client, window and device, so one RawInput serves the
// whole process: each listener holds a subscription, and the service selects what its
// subscribers need together while at least one subscription lives. It selects for the
// master devices only, so each physical press arrives once.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "shell/panel_geometry.h"

namespace tidewell {

class RawInput {
 public:
  struct Press {
    enum class Kind { button, key };
    Kind kind = Kind::button;
    // The button's number (1 left, 2 middle, 3 right, 4 to 7 the wheel) or the key's
    // X key code.
    int detail = 0;
    // Where the pointer was, for a button.
    Point at;
  };
  // What a subscriber hears.
  enum Kinds : unsigned { buttons = 1, keys = 2 };

  // A subscriber's hold on the presses: it hears them until this is ended or destroyed.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { end(); }
    void end();

   private:
    friend class RawInput;
    Subscription(RawInput* input, uint64_t id) : input_(input), id_(id) {}
    RawInput* input_ = nullptr;
    uint64_t id_ = 0;
  };

  // Touches no display until the first subscription. Outlives its subscriptions.
  RawInput() = default;
  ~RawInput();
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;

  // Runs `onPress` for every press of `kinds` made from now on. It runs from the main
  // loop, outside the X event filter, so it may end any subscription, its own too.
  [[nodiscard]] Subscription subscribe(unsigned kinds, std::function<void(const Press&)> onPress);

 private:
  struct Subscriber {
    unsigned kinds = 0;
    std::function<void(const Press&)> onPress;
    uint64_t firstPress = 0;  // the number of the first press it hears
  };
  void unsubscribe(uint64_t id);
  // Selects the kinds the subscribers need, or nothing once they have all gone.
  void update();
  bool available();
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static gboolean deliver(gpointer self);

  std::map<uint64_t, Subscriber> subscribers_;
  uint64_t nextId_ = 1;
  // The presses heard and not yet delivered, with their numbers.
  std::deque<std::pair<uint64_t, Press>> heard_;
  uint64_t pressesHeard_ = 0;
  guint delivery_ = 0;
  unsigned selected_ = 0;
  // XInput's extension code: unknown until asked, then -1 without XInput.
  std::optional<int> opcode_;
};

}  // namespace tidewell
