#include "testkit/panel_reading.h"

#include <algorithm>

namespace tidewell::testkit {

namespace {

// The tray's lowest row may reach the panel window's first.
ScreenBox belowTheTray(const ScreenBox& window) {
  return {window.x, window.y + 2, window.w, window.h - 2};
}

// The share of the pixels of `box` that `a` and `b` show alike.
double sharedPart(const ScreenPicture& a, const ScreenPicture& b, const ScreenBox& box) {
  const double area = double(std::max(box.w, 0)) * std::max(box.h, 0);
  return area > 0 ? 1 - double(a.differing(b, box, 8)) / area : 0;
}

// Whether a pixel (0xRRGGBB) is of the pull line's red, on a light or a dark sheet.
bool red(uint32_t rgb) {
  const int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
  return r > 150 && r > g + 60 && r > b + 60;
}

// Whether `frame` shows something that `before` does not beside the column of `sheet`,
// with room for its edge and a shadow, from the screen's top to its foot.
bool drawnBeside(const ScreenPicture& frame, const ScreenPicture& before, const ScreenBox& sheet,
                 int scale) {
  const int left = sheet.x - 24 * scale, right = sheet.x + sheet.w + 24 * scale;
  return frame.differing(before, {0, 0, std::max(left, 0), frame.height()}, 24) > 0 ||
         frame.differing(before, {right, 0, frame.width() - right, frame.height()}, 24) > 0;
}

}  // namespace

DragSheet readDragSheet(const std::string& display, const ScreenBox& window, int scale) {
  return readDragSheet(ScreenPicture(display, belowTheTray(window)), window, scale);
}

DragSheet readDragSheet(const ScreenPicture& picture, const ScreenBox& window, int scale) {
  DragSheet sheet{picture.lit(belowTheTray(window))};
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

ScreenBox ReleaseFrames::line(const ScreenBox& dot, const ScreenBox& sheet, int depth, int scale) {
  // Clear of the sheet's top edge and of the knob at the pointer.
  const int s = scale, top = sheet.y + 16 * s;
  return {dot.cx() - 3 * s, top, 6 * s + 1, depth * s - 16 * s - top};
}

void ReleaseFrames::Counts::add(const Frame& f) {
  ++frames;
  noPanel += f.noPanel ? 1 : 0;
  pullsFrame += f.pullsFrame() ? 1 : 0;
  away += f.away ? 1 : 0;
  dayless += f.dayless ? 1 : 0;
}

ReleaseFrames::Frame ReleaseFrames::read(const ScreenPicture& frame) const {
  const int s = scale_;
  const ScreenBox& sheet = pull_.sheet;
  Frame f;
  // Clear of the rounded corners and the edge.
  const ScreenBox top{sheet.x + 24 * s, sheet.y + 4 * s, sheet.w - 48 * s, 24 * s};
  f.noPanel = sharedPart(frame, before_, top) > 0.5;
  // The line: red in most of its rows.
  const ScreenBox& line = pull_.line;
  int rows = 0;
  for (int y = line.y; y < line.y + line.h; ++y) {
    bool any = false;
    for (int x = line.x; x < line.x + line.w && !any; ++x) any = red(frame.at(x, y));
    rows += any ? 1 : 0;
  }
  f.line = line.h > 0 && rows * 2 > line.h;
  const ScreenBox& prompt = pull_.prompt;
  f.prompt = prompt.w > 0 && sharedPart(pulled_, before_, prompt) < 0.5 &&
             sharedPart(frame, pulled_, prompt) > 0.8;
  // The sheet's column holds the sheet, the pull's line and its prompt.
  f.away = drawnBeside(frame, before_, sheet, s);
  // "Today" at the left of the title row, then the day's summary ("10 open · 7 done
  // today · …"), which the glass alone shows neither of.
  const ScreenBox today{sheet.x + 16 * s, sheet.y + 8 * s, 60 * s, 32 * s};
  const ScreenBox summary{sheet.x + 90 * s, sheet.y + 8 * s, 150 * s, 32 * s};
  f.titled = frame.drawn(today);
  f.dayless = f.titled && !frame.drawn(summary);
  return f;
}

PullFrames::Frame PullFrames::read(const ScreenPicture& frame, int pointerY) const {
  const int s = scale_;
  Frame f;
  f.away = drawnBeside(frame, before_, sheet_, s);
  // Below the pointer, past the knob, the time and the prompt beside it and the sheet's
  // shadow, the column shows what it did before the press.
  const int left = sheet_.x - 24 * s, below = pointerY + 120 * s;
  f.deeper =
      frame.differing(before_, {left, below, sheet_.w + 48 * s, frame.height() - below}, 24) > 0;
  // More than a patch the size of the knob and the time beside it.
  f.sheet = frame.differing(before_, {sheet_.x, 0, sheet_.w, std::max(pointerY, 0)}, 24) >
            long(200 * s) * (60 * s);
  // The cards of the day opened before, to the right of its chart (the pull's sheet
  // shows none).
  if (earlier_.picture != nullptr) {
    const ScreenBox& e = earlier_.sheet;
    const ScreenBox cards{e.x + 290 * s, e.y + 70 * s, e.w - 306 * s,
                          std::min(300 * s, e.h - 78 * s)};
    f.earlierDay =
        earlier_.picture->drawn(cards) && sharedPart(frame, *earlier_.picture, cards) > 0.9;
  }
  return f;
}

}  // namespace tidewell::testkit
