// RawInputWatch: hears the user's left-button presses and key presses anywhere on the
// X display, whichever application receives them, through XInput 2 raw events on the
// root window. It listens from construction until it is destroyed.
#pragma once

#include <gdk/gdk.h>

#include <functional>

namespace tidewell {

class RawInputWatch {
 public:
  explicit RawInputWatch(std::function<void()> onInput);
  ~RawInputWatch();
  RawInputWatch(const RawInputWatch&) = delete;
  RawInputWatch& operator=(const RawInputWatch&) = delete;

  // Whether the display has XInput 2 (without it nothing is heard).
  bool listening() const { return opcode_ >= 0; }

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void select(bool on);

  std::function<void()> onInput_;
  int opcode_ = -1;
};

}  // namespace tidewell
