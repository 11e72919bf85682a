// WindowBeneath: a plain window of one colour (0xRRGGBB) over the whole screen of a
// display, below every window mapped after it (the desktop behind the panels), that
// counts the button presses that reach it.
#pragma once

#include <cstdint>
#include <string>

struct _XDisplay;

namespace tidewell::testkit {

class WindowBeneath {
 public:
  static constexpr uint32_t slate = 0x3a4a5a;

  explicit WindowBeneath(const std::string& display, uint32_t colour = slate);
  ~WindowBeneath();
  WindowBeneath(const WindowBeneath&) = delete;
  WindowBeneath& operator=(const WindowBeneath&) = delete;

  int presses();

 private:
  _XDisplay* x_;
  unsigned long window_ = 0;
  int presses_ = 0;
};

}  // namespace tidewell::testkit
