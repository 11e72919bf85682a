// WindowSlot: the one window of a kind that the application holds (the settings
// window, the welcome window). Opening makes one when none is held. A close forgets
// the window at once, so the next opening makes a fresh one, and lets it go on the main
// loop, once the close that reported it has returned. Closed windows not yet let go
// end with the slot.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "shell/main_loop.h"

namespace tidewell {

template <class Window>
class WindowSlot {
 public:
  explicit WindowSlot(MainLoop& loop) : loop_(loop) {}
  WindowSlot(const WindowSlot&) = delete;
  WindowSlot& operator=(const WindowSlot&) = delete;

  // The window held; none after a close.
  Window* get() const { return held_.get(); }
  // The window held, made by `make` when there is none.
  Window& open(const std::function<std::unique_ptr<Window>()>& make) {
    if (!held_) held_ = make();
    return *held_;
  }
  // `window` was closed: let go when it is the one held (a late close of one already let
  // go leaves the window made since alone).
  void closed(const Window& window) {
    if (held_.get() != &window) return;
    closing_.push_back(std::move(held_));
    loop_.post([this, alive = std::weak_ptr<int>(alive_)] {
      if (alive.lock()) std::vector<std::unique_ptr<Window>>().swap(closing_);
    });
  }

 private:
  MainLoop& loop_;
  std::vector<std::unique_ptr<Window>> closing_;
  std::unique_ptr<Window> held_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tidewell
