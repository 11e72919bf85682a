// What the screen shows of the application's panels, read straight from a display's X
// server (fast enough to follow a panel frame by frame). The screen's background is
// black, as Xvfb's is without a compositor.
#pragma once

#include <string>

#include "testkit/screen_picture.h"
#include "testkit/x_user.h"

namespace tidewell::testkit {

struct DragSheet {
  ScreenBox box;       // what is lit in the drag panel's window; empty before a frame
  bool whole = false;  // its title row and the cards at 60 % of its height are drawn
};

// The drag panel's sheet in `window` on `display` (":N"), drawn at GDK scale `scale`.
DragSheet readDragSheet(const std::string& display, const ScreenBox& window, int scale);
// The same, in a picture of the screen that holds `window`.
DragSheet readDragSheet(const ScreenPicture& picture, const ScreenBox& window, int scale);
// Whether the command bar `bar` on `display` shows its field's words.
bool commandBarDrawn(const std::string& display, const ScreenBox& bar, int scale);

// What a frame of the screen shows of the drag panel once a pull has been let go, read
// against two pictures of the whole screen: `before` the pull (the desktop, the tray)
// and `pulled`, as the pull was let go (its sheet, its line from the dot down to the
// pointer and, on the first pulls, its prompt "Keep pulling…" beside the pointer).
class ReleaseFrames {
 public:
  struct Pull {
    ScreenBox sheet;  // the pulled sheet: the opened one has its top, left and width
    ScreenBox line;   // the line's stretch below the sheet's top, and a pixel either side
    ScreenBox hint;   // the prompt; empty when the pull showed none
  };
  struct Frame {
    bool noPanel = false;     // the sheet's top row shows the desktop
    bool pullsFrame = false;  // the pull's line or its prompt shows
    bool away = false;        // something of the panel is drawn beside the sheet's column
    bool wrong() const { return noPanel || pullsFrame || away; }
  };
  struct Counts {
    int frames = 0, noPanel = 0, pullsFrame = 0, away = 0;
    void add(const Frame& f);
  };

  // Where the line of a pull from `dot` down to `depth` (unscaled pixels from the
  // screen's top) runs below the top of `sheet`.
  static ScreenBox line(const ScreenBox& dot, const ScreenBox& sheet, int depth, int scale);

  ReleaseFrames(const ScreenPicture& before, const ScreenPicture& pulled, const Pull& pull,
                int scale)
      : before_(before), pulled_(pulled), pull_(pull), scale_(scale) {}
  // What `frame`, a picture of the whole screen, shows.
  Frame read(const ScreenPicture& frame) const;

 private:
  const ScreenPicture& before_;
  const ScreenPicture& pulled_;
  Pull pull_;
  int scale_;
};

}  // namespace tidewell::testkit
