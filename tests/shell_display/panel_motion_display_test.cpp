// The command bar's window on a virtual display: a resize eases to the new frame and
// keeps its top edge and centre, the islands move to a new split with a slight
// overshoot, the glass follows the desktop's dark or light look, and with animations
// turned off everything lands at once. The animations run on a time the tests step, so
// what they check of each frame does not hang on how fast frames come. Pictures of the
// states in motion-shots/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "shell/motion.h"
#include "shell/platform/glib_main_loop.h"
#include "shell/platform/gtk_look.h"
#include "shell/platform/gtk_panel.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"
#include "testkit/patience.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

void setting(const char* name, bool on) {
  g_object_set(gtk_settings_get_default(), name, on ? TRUE : FALSE, nullptr);
}

class PanelMotion : public ::testing::Test {
 protected:
  PanelMotion()
      : top_(gtk_window_new(GTK_WINDOW_TOPLEVEL)),
        panel(std::make_unique<GtkPanelWindow>(top_, rawInput)) {
    FrameTicks::steppedTime(top_, &time_);
    panel->setFrame(compact);
    panel->show(false);
    drawn();
  }
  ~PanelMotion() override {
    panel.reset();
    gtk_widget_destroy(top_);
    setting("gtk-enable-animations", true);
    setting("gtk-application-prefer-dark-theme", false);
  }

  // Waits for a frame that shows what changed.
  void drawn() const { testkit::drawnFrame(top_); }
  // The window's rectangle as the X server has it.
  Rect onScreen() const {
    int x = 0, y = 0, w = 0, h = 0;
    gdk_window_get_geometry(gtk_widget_get_window(top_), &x, &y, &w, &h);
    return {double(x), double(y), double(w), double(h)};
  }
  // What the screen shows of the window now (the caller unrefs it): the window where it
  // draws, the screen's black elsewhere (a window without a compositor is kept to what
  // it draws).
  GdkPixbuf* picture() const {
    GdkWindow* g = gtk_widget_get_window(top_);
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(g),
                                      gdk_window_get_height(g));
  }
  void shot(const std::string& name) const {
    std::filesystem::create_directories("motion-shots");
    GdkPixbuf* p = picture();
    ASSERT_NE(p, nullptr);
    gdk_pixbuf_save(p, ("motion-shots/" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(p);
  }
  // The red channel of one pixel of the window on the screen.
  int red(int x, int y) const {
    GdkPixbuf* p = picture();
    const int out = gdk_pixbuf_get_pixels(
        p)[y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p)];
    g_object_unref(p);
    return out;
  }
  // The bottom edge of the upper island (light glass on the black screen): the first
  // dark row below the top in the window's middle column.
  int upperIslandBottom() const {
    GdkPixbuf* p = picture();
    int x = gdk_pixbuf_get_width(p) / 2, y = 2;
    int stride = gdk_pixbuf_get_rowstride(p), n = gdk_pixbuf_get_n_channels(p);
    const guchar* px = gdk_pixbuf_get_pixels(p);
    while (y < gdk_pixbuf_get_height(p) && px[y * stride + x * n] > 40) ++y;
    g_object_unref(p);
    return y;
  }

  // Waits for the next frame of the window (drawn once the wait ends). It comes while
  // an animation runs; the limit only ends a test whose window stopped drawing.
  void nextFrame() const {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(top_);
    const gint64 counted = gdk_frame_clock_get_frame_counter(clock);
    EXPECT_TRUE(GlibMainLoop::runUntil(
        [&] { return gdk_frame_clock_get_frame_counter(clock) > counted; }, testkit::patience))
        << "no frame came";
  }
  // Moves the animations' time on by `by`, and waits for a frame drawn at that time.
  void step(std::chrono::milliseconds by) {
    time_ += std::chrono::microseconds(by).count();
    nextFrame();
  }
  // Steps the animation just started, of `transition`, from its first frame to its
  // end a fiftieth of a second at a time: what `read` gives of each frame drawn.
  template <class Read>
  auto along(const Transition& transition, Read read) {
    nextFrame();
    std::vector<decltype(read())> path{read()};
    for (auto t = 0ms; !transition.done(std::chrono::duration<double>(t).count());) {
      step(20ms);
      t += 20ms;
      path.push_back(read());
    }
    return path;
  }
  // Lays the islands out at once with the upper island's split at `at`.
  void splitAt(int at, bool animated) {
    Islands islands;
    islands.split(at, 10, expanded.h);
    panel->layoutIslands(islands, animated);
  }

  const Rect compact{260, 112, 760, 420};
  const Rect expanded{140, 112, 1000, 600};
  RawInput rawInput;
  GtkWidget* top_;
  gint64 time_ = 0;  // the animations' time, in microseconds: the tests step it
  std::unique_ptr<GtkPanelWindow> panel;
};

TEST_F(PanelMotion, AResizeEasesToTheNewFrameKeepingTopAndCentre) {
  Islands islands;
  islands.split(63, 10, compact.h);
  panel->layoutIslands(islands, false);
  drawn();
  shot("bar-resize-0-compact");
  panel->animateFrame(expanded);
  EXPECT_EQ(panel->frame(), expanded);  // where it goes
  // The frames the window takes on its way.
  bool midShot = false;
  const std::vector<Rect> seen = along(Motion::barResize, [&] {
    Rect r = onScreen();
    if (!midShot && r.w > 820 && r.w < 940) {
      shot("bar-resize-1-midway");
      midShot = true;
    }
    return r;
  });
  std::vector<double> between;
  for (const Rect& r : seen) {
    if (r.w > compact.w && r.w < expanded.w) between.push_back(r.w);
    EXPECT_EQ(r.y, 112) << r.w;
    EXPECT_NEAR(r.centre().x, 640, 1) << r.w;
  }
  EXPECT_GE(between.size(), 3u) << "too few frames between the two sizes";
  EXPECT_TRUE(std::is_sorted(between.begin(), between.end()));
  EXPECT_EQ(seen.back(), expanded);
  shot("bar-resize-2-expanded");
}

TEST_F(PanelMotion, IslandsMoveWithASlightOvershootAndComeAtOnce) {
  panel->setFrame(expanded);
  splitAt(63, false);  // the upper island comes: at once
  drawn();
  EXPECT_NEAR(upperIslandBottom(), 63, 1);
  shot("islands-0-small-top");
  splitAt(380, true);
  bool midShot = false;
  const std::vector<int> bottoms = along(Motion::islandSplit, [&] {
    const int bottom = upperIslandBottom();
    if (!midShot && bottom > 150 && bottom < 300) {
      shot("islands-1-moving");
      midShot = true;
    }
    return bottom;
  });
  const int furthest = *std::max_element(bottoms.begin(), bottoms.end());
  EXPECT_GT(furthest, 381) << "no overshoot seen";
  EXPECT_LT(furthest, 380 + 40);
  EXPECT_NEAR(bottoms.back(), 380, 1);
  shot("islands-2-large-top");
}

TEST_F(PanelMotion, AMoveDuringAMoveGoesOnFromWhereTheIslandsAre) {
  panel->setFrame(expanded);
  splitAt(63, false);
  drawn();
  splitAt(380, true);
  nextFrame();
  step(40ms);  // of the move's 260: about half way, as it starts quickly
  const int midway = upperIslandBottom();
  ASSERT_GT(midway, 100);
  ASSERT_LT(midway, 340);
  // Back up again before the first move ends: the island turns where it is, and never
  // shows nearer the split it no longer goes to.
  splitAt(63, true);
  const std::vector<int> bottoms = along(Motion::islandSplit, [&] { return upperIslandBottom(); });
  EXPECT_LE(*std::max_element(bottoms.begin(), bottoms.end()), midway + 20)
      << "turned at " << midway;
  EXPECT_NEAR(bottoms.back(), 63, 1);
}

TEST_F(PanelMotion, WithAnimationsOffResizesAndIslandsLandAtOnce) {
  setting("gtk-enable-animations", false);
  Islands islands;
  islands.split(63, 10, compact.h);
  panel->layoutIslands(islands, false);
  panel->animateFrame(expanded);
  EXPECT_EQ(onScreen(), expanded);
  islands.split(380, 10, expanded.h);
  panel->layoutIslands(islands, true);
  drawn();
  EXPECT_NEAR(upperIslandBottom(), 380, 1);
}

TEST_F(PanelMotion, TheGlassIsDarkInTheDarkLookAndLightInTheLight) {
  Islands islands;
  panel->layoutIslands(islands, false);  // one island over the whole bar
  for (bool dark : {true, false}) {
    setting("gtk-application-prefer-dark-theme", dark);
    drawn();
    shot(dark ? "glass-dark" : "glass-light");
    // Drawn (not the screen's black) and dark, or light.
    const int r = red(380, 210);
    if (dark) {
      EXPECT_GT(r, 12);
      EXPECT_LT(r, 60);
    } else {
      EXPECT_GT(r, 200);
    }
  }
}

}  // namespace
}  // namespace tidewell
