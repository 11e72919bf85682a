// ScreenPicture: the pixels of a screenshot (a PNG file, or a part of a display read
// from its X server as it is now), and what a test reads in them: where a panel's
// pixels are, and whether a part of a panel is drawn or one flat colour. Places are in
// screen coordinates either way.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "testkit/x_user.h"

namespace tidewell::testkit {

class ScreenPicture {
 public:
  using Box = ScreenBox;

  // An empty picture (0 x 0) when `png` cannot be read.
  explicit ScreenPicture(const std::string& png);
  // `box` of the screen of `display` (":N"); empty when it cannot be read.
  ScreenPicture(const std::string& display, const Box& box);
  ~ScreenPicture();
  ScreenPicture(const ScreenPicture&) = delete;
  ScreenPicture& operator=(const ScreenPicture&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // The colour at (x, y) as 0xRRGGBB.
  uint32_t at(int x, int y) const;
  // The smallest box that holds every pixel of `within` that is not black (an empty
  // box when there is none).
  Box lit(const Box& within) const;
  // How many pixels of `box` differ from the box's most common colour by more than
  // `tolerance` in one of their channels: none in a flat box.
  int unlike(const Box& box, int tolerance) const;
  // Whether `box` shows something drawn on its background (text, a button, a line):
  // more than a few dozen pixels far from the box's most common colour.
  bool drawn(const Box& box) const { return unlike(box, 48) > 40; }
  // Whether `box` is one colour, give or take a rounding.
  bool flat(const Box& box) const { return unlike(box, 3) == 0; }
  // How many pixels of `box` are `colour` (0xRRGGBB) exactly.
  int count(const Box& box, uint32_t colour) const;

 private:
  cairo_surface_t* image_ = nullptr;
  int left_ = 0, top_ = 0;  // where the picture's first pixel is on the screen
  int width_ = 0, height_ = 0;
};

}  // namespace tidewell::testkit
