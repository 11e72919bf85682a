// What the screen shows of the application's panels, read straight from a display's X
// server (fast enough to follow a panel frame by frame). The screen's background is
// black, as Xvfb's is without a compositor.
#pragma once

#include <string>

#include "testkit/x_user.h"

namespace tidewell::testkit {

struct DragSheet {
  ScreenBox box;       // what is lit in the drag panel's window; empty before a frame
  bool whole = false;  // its title row and the cards at 60 % of its height are drawn
};

// The drag panel's sheet in `window` on `display` (":N"), drawn at GDK scale `scale`.
DragSheet readDragSheet(const std::string& display, const ScreenBox& window, int scale);
// Whether the command bar `bar` on `display` shows its field's words.
bool commandBarDrawn(const std::string& display, const ScreenBox& bar, int scale);

}  // namespace tidewell::testkit
