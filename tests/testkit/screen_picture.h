// ScreenPicture: the pixels of a screenshot (a PNG file, or a part of a display read
// from its X server as it is now), and what a test reads in them: where a panel's
// pixels are, whether a part of a panel is drawn or one flat colour, and how it differs
// from another picture. Places are in screen coordinates either way. ScreenReader reads
// the same part of a display again and again, through memory shared with the server
// where it offers that: fast enough to follow a panel frame by frame, also on a loaded
// machine (where sending a full screen through the server's socket takes a second).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>

#include "testkit/x_user.h"

struct _XDisplay;
struct _XImage;

namespace tidewell::testkit {

class ScreenReader {
 public:
  // `box` of the screen of `display` (":N").
  ScreenReader(const std::string& display, const ScreenBox& box);
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  const ScreenBox& box() const { return box_; }
  // Reads the box as it is now into `image` (RGB24, the box's size); whether it could.
  bool read(cairo_surface_t* image);
  // Where the pointer is on the screen now (an empty box at its place; none when the
  // display cannot be asked).
  std::optional<ScreenBox> pointer();

 private:
  ScreenBox box_;
  _XDisplay* x_ = nullptr;
  _XImage* shared_ = nullptr;  // the box in shared memory; none without the extension
  void* segment_ = nullptr;    // its XShmSegmentInfo
};

class ScreenPicture {
 public:
  using Box = ScreenBox;

  // An empty picture (0 x 0) when `png` cannot be read.
  explicit ScreenPicture(const std::string& png);
  // `box` of the screen of `display` (":N"); empty when it cannot be read.
  ScreenPicture(const std::string& display, const Box& box);
  // The reader's box as it is now; empty when it cannot be read.
  explicit ScreenPicture(ScreenReader& reader);
  // Reads the box of `reader` (the one the picture was made from) again, into the same
  // pixels; whether it could.
  bool readAgain(ScreenReader& reader);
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
  // How many pixels of `box` differ from those of `other` by more than `tolerance` in
  // one of their channels (a pixel outside either picture counts as black).
  long differing(const ScreenPicture& other, const Box& box, int tolerance) const;
  // How many pixels of `box` are near black (every channel below 10) where `before` is not:
  // a clear pixel of a window as the screen shows it without a compositor.
  long blackened(const ScreenPicture& before, const Box& box) const;
  // Writes the picture to `png`.
  void write(const std::string& png) const;

 private:
  // A picture of `box`'s size, not read yet.
  static cairo_surface_t* blank(const Box& box);
  // Row `y` of the screen in the picture; none outside it.
  const uint32_t* row(int y) const;

  cairo_surface_t* image_ = nullptr;
  int left_ = 0, top_ = 0;  // where the picture's first pixel is on the screen
  int width_ = 0, height_ = 0;
};

}  // namespace tidewell::testkit
