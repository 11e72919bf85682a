#include "testkit/panel_reading.h"

#include "testkit/screen_picture.h"

namespace tidewell::testkit {

DragSheet readDragSheet(const std::string& display, const ScreenBox& window, int scale) {
  // The tray's lowest row may reach the panel window's first.
  const ScreenBox below{window.x, window.y + 2, window.w, window.h - 2};
  const ScreenPicture picture(display, below);
  DragSheet sheet{picture.lit(below)};
  const ScreenBox& b = sheet.box;
  const int s = scale;
  if (b.w < 600 * s || b.h < 300 * s) return sheet;
  const ScreenBox title{b.x + 16 * s, b.y + 8 * s, b.w - 32 * s, 32 * s};
  const ScreenBox cards{b.x + b.w * 2 / 5, b.y + b.h * 3 / 5, b.w * 3 / 5 - 16 * s, 40 * s};
  sheet.whole = picture.drawn(title) && picture.drawn(cards);
  return sheet;
}

bool commandBarDrawn(const std::string& display, const ScreenBox& bar, int scale) {
  // The field's words, clear of the island's rounded corners.
  const int s = scale;
  const ScreenBox field{bar.x + 24 * s, bar.y + 8 * s, bar.w - 48 * s, 48 * s};
  return bar.w > 48 * s && ScreenPicture(display, field).drawn(field);
}

}  // namespace tidewell::testkit
