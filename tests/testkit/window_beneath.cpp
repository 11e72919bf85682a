/*
 * Maps a full-screen window over its own X connection and counts the button presses queued for it.
 * Without a display it does nothing and the count stays 0.
 */
#include "testkit/window_beneath.h"

#include <X11/Xlib.h>

namespace tidewell::testkit {

WindowBeneath::WindowBeneath(const std::string& display, uint32_t colour)
    : x_(XOpenDisplay(display.c_str())) {
  if (x_ == nullptr) return;
  const int screen = DefaultScreen(x_);
  window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, unsigned(DisplayWidth(x_, screen)),
                                unsigned(DisplayHeight(x_, screen)), 0, 0, colour);
  XStoreName(x_, window_, "beneath");
  XSelectInput(x_, window_, ButtonPressMask);
  XMapWindow(x_, window_);
  XSync(x_, False);
}

WindowBeneath::~WindowBeneath() {
  // Closing the connection also destroys the window.
  if (x_ != nullptr) XCloseDisplay(x_);
}

int WindowBeneath::presses() {
  // Takes what has arrived without blocking; presses_ carries the total over from earlier calls.
  while (x_ != nullptr && XPending(x_) > 0) {
    XEvent event;
    XNextEvent(x_, &event);
    if (event.type == ButtonPress) ++presses_;
  }
  return presses_;
}

}  // namespace tidewell::testkit
