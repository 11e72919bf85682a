// The command bar's window on a virtual display: a resize eases to the new frame and
// keeps its top edge and centre, the islands move to a new split with a slight
// overshoot, the glass follows the desktop's dark or light look, and with animations
// turned off everything lands at once. Pictures of the states in motion-shots/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "shell/platform/glib_main_loop.h"
#include "shell/platform/gtk_panel.h"
#include "shell_display/display_environment.h"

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
    panel->setFrame(compact);
    panel->show(false);
    settle();
  }
  ~PanelMotion() override {
    panel.reset();
    gtk_widget_destroy(top_);
    setting("gtk-enable-animations", true);
    setting("gtk-application-prefer-dark-theme", false);
  }

  static void settle(std::chrono::milliseconds wait = 300ms) {
    GlibMainLoop::runUntil([] { return false; }, wait);
  }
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

  // Moves the upper island from a split at `from` down or up to one at `to`, reading
  // its bottom edge until `seen` holds of a reading, which it returns. A busy machine
  // may draw a whole move in a frame or two: then the move starts again, up to ten times.
  std::optional<int> catchMove(int from, int to, const std::function<bool(int)>& seen) {
    Islands islands;
    for (int attempt = 0; attempt < 10; ++attempt) {
      islands.split(from, 10, expanded.h);
      panel->layoutIslands(islands, false);
      settle();
      islands.split(to, 10, expanded.h);
      panel->layoutIslands(islands, true);
      int bottom = from;
      if (GlibMainLoop::runUntil([&] { return seen(bottom = upperIslandBottom()); }, 1s)) {
        return bottom;
      }
    }
    return std::nullopt;
  }

  const Rect compact{260, 112, 760, 420};
  const Rect expanded{140, 112, 1000, 600};
  RawInput rawInput;
  GtkWidget* top_;
  std::unique_ptr<GtkPanelWindow> panel;
};

TEST_F(PanelMotion, AResizeEasesToTheNewFrameKeepingTopAndCentre) {
  Islands islands;
  islands.split(63, 10, compact.h);
  panel->layoutIslands(islands, false);
  settle();
  shot("bar-resize-0-compact");
  // The frames the window takes on its way. A busy machine may draw a whole resize in
  // a frame or two: then, with no frame between the two sizes, it starts again.
  std::vector<Rect> seen;
  std::vector<double> between;
  bool midShot = false;
  for (int attempt = 0; attempt < 10 && between.empty(); ++attempt) {
    panel->setFrame(compact);
    settle();
    seen.clear();
    panel->animateFrame(expanded);
    EXPECT_EQ(panel->frame(), expanded);  // where it goes
    ASSERT_TRUE(GlibMainLoop::runUntil(
        [&] {
          Rect r = onScreen();
          if (seen.empty() || !(seen.back() == r)) seen.push_back(r);
          if (!midShot && r.w > 820 && r.w < 940) {
            shot("bar-resize-1-midway");
            midShot = true;
          }
          return r == expanded;
        },
        5s));
    for (const Rect& r : seen) {
      if (r.w > compact.w && r.w < expanded.w) between.push_back(r.w);
    }
  }
  EXPECT_FALSE(between.empty()) << "no frame between the two sizes";
  EXPECT_TRUE(std::is_sorted(between.begin(), between.end()));
  for (const Rect& r : seen) {
    EXPECT_EQ(r.y, 112) << r.w;
    EXPECT_NEAR(r.centre().x, 640, 1) << r.w;
  }
  settle();
  shot("bar-resize-2-expanded");
}

TEST_F(PanelMotion, IslandsMoveWithASlightOvershootAndComeAtOnce) {
  panel->setFrame(expanded);
  Islands islands;
  islands.split(63, 10, expanded.h);
  panel->layoutIslands(islands, false);  // the upper island comes: at once
  settle();
  EXPECT_NEAR(upperIslandBottom(), 63, 1);
  shot("islands-0-small-top");
  bool midShot = false;
  std::optional<int> beyond = catchMove(63, 380, [&](int bottom) {
    if (!midShot && bottom > 150 && bottom < 300) {
      shot("islands-1-moving");
      midShot = true;
    }
    return bottom > 381;
  });
  ASSERT_TRUE(beyond) << "no overshoot seen";
  EXPECT_LT(*beyond, 380 + 40);
  settle();
  EXPECT_NEAR(upperIslandBottom(), 380, 1);
  shot("islands-2-large-top");
}

TEST_F(PanelMotion, AMoveDuringAMoveGoesOnFromWhereTheIslandsAre) {
  panel->setFrame(expanded);
  std::optional<int> midway =
      catchMove(63, 380, [](int bottom) { return bottom > 100 && bottom < 340; });
  ASSERT_TRUE(midway) << "never seen on its way";
  // Back up again before the first move ends: the island turns where it is, and never
  // shows nearer the split it no longer goes to.
  Islands islands;
  islands.split(63, 10, expanded.h);
  panel->layoutIslands(islands, true);
  int highest = 0, last = -1;
  ASSERT_TRUE(GlibMainLoop::runUntil(
      [&] {
        last = upperIslandBottom();
        highest = std::max(highest, last);
        return std::abs(last - 63) <= 1;
      },
      5s))
      << "now " << last;
  EXPECT_LE(highest, *midway + 20) << "turned at " << *midway;
  settle();
  EXPECT_NEAR(upperIslandBottom(), 63, 1);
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
  settle(100ms);
  EXPECT_NEAR(upperIslandBottom(), 380, 1);
}

TEST_F(PanelMotion, TheGlassIsDarkInTheDarkLookAndLightInTheLight) {
  Islands islands;
  panel->layoutIslands(islands, false);  // one island over the whole bar
  for (bool dark : {true, false}) {
    setting("gtk-application-prefer-dark-theme", dark);
    settle();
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
