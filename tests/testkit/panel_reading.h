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
// pointer and, beside the pointer, the time there and on the first pulls the prompt
// "Keep pulling…").
class ReleaseFrames {
 public:
  struct Pull {
    ScreenBox sheet;   // the pulled sheet: the opened one has its top, left and width
    ScreenBox line;    // the line's stretch below the sheet's top, and a pixel either side
    ScreenBox prompt;  // the prompt and the time beside the pointer; empty when not shown
  };
  struct Frame {
    bool noPanel = false;  // the sheet's top row shows the desktop
    bool line = false;     // the pull's line from the dot shows
    bool prompt = false;   // the pull's prompt shows
    bool away = false;     // something of the panel is drawn beside the sheet's column
    bool titled = false;   // the sheet's title row shows "Today": the page, not the glass alone
    // It shows no summary of the day beside it: a page that has not taken the day
    // ("Nothing left open in this window.").
    bool dayless = false;
    bool pullsFrame() const { return line || prompt; }
    bool wrong() const { return noPanel || pullsFrame() || away || dayless; }
  };
  struct Counts {
    int frames = 0, noPanel = 0, pullsFrame = 0, away = 0, dayless = 0;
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

// What a frame of the screen shows of the drag panel while a pull is under way, from
// before its press until its release has been answered, read against a picture of the
// screen `before` the press and, for a later pull, one of the day the pull before it
// opened (`earlier`, with the box of its sheet). The pull's sheet hangs in the column of
// `sheet` (its left and width), no deeper than the pointer.
class PullFrames {
 public:
  struct Frame {
    bool away = false;        // something of the panel is drawn beside the sheet's column
    bool deeper = false;      // something is drawn in the column well below the pointer
    bool earlierDay = false;  // the cards of the day opened before show
    bool sheet = false;       // the column shows a sheet (or its glass) above the pointer
    bool wrong() const { return away || deeper || earlierDay; }
  };
  struct Earlier {
    const ScreenPicture* picture = nullptr;  // none before a first pull
    ScreenBox sheet;
  };

  PullFrames(const ScreenPicture& before, const ScreenBox& sheet, int scale, Earlier earlier)
      : before_(before), sheet_(sheet), scale_(scale), earlier_(earlier) {}
  // What `frame`, a picture of the whole screen, shows with the pointer `pointerY` down
  // the screen (read after the frame: the pull only goes down).
  Frame read(const ScreenPicture& frame, int pointerY) const;

 private:
  const ScreenPicture& before_;
  ScreenBox sheet_;
  int scale_;
  Earlier earlier_;
};

}  // namespace tidewell::testkit
