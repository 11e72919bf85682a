#include "shell/status_dot.h"

#include <gtest/gtest.h>

#include "manual_loop.h"
#include "shell/notch_hint.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testing::ManualLoop;

struct Pixel {
  int r, g, b, a;
};

// The un-premultiplied colour at (x, y) of an ARGB32 surface.
Pixel pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* row =
      cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
  int a = v >> 24;
  auto channel = [&](int shift) {
    return a == 0 ? 0 : static_cast<int>(((v >> shift) & 255) * 255 / a);
  };
  return {channel(16), channel(8), channel(0), a};
}

bool blue(Pixel p) { return p.a > 128 && p.b > 200 && p.r < 60; }

TEST(DotImage, InkIsTheTraysTextColourElseContrastsWithThePanelElseTheThemes) {
  using DotImage::Ink;
  const Ink trayText{0.9, 0.8, 0.7}, theme{0.3, 0.3, 0.3};
  const Ink darkPanel{0.17, 0.17, 0.17}, lightPanel{0.86, 0.85, 0.84};
  struct Case {
    std::optional<Ink> tray, behind;
    Ink ink;
  };
  const Case cases[] = {
      {trayText, darkPanel, trayText},
      {std::nullopt, darkPanel, DotImage::lightInk},
      {std::nullopt, lightPanel, DotImage::darkInk},
      {std::nullopt, Ink{0, 0, 1}, DotImage::lightInk},  // saturated blue is dark
      {std::nullopt, Ink{1, 1, 0}, DotImage::darkInk},   // yellow is light
      {std::nullopt, std::nullopt, theme},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DotImage::inkFor(c.tray, c.behind, theme), c.ink) << c.ink.hex();
  EXPECT_EQ((Ink{1, 0.271, 0}.hex()), "#ff4500");

  // The paused centre and the ring take the ink.
  cairo_surface_t* light = DotImage::surface({false, 0, std::nullopt}, 36, DotImage::lightInk);
  EXPECT_GT(pixel(light, 18, 18).r, 200);
  EXPECT_GT(pixel(light, 31, 18).r, 200);
  cairo_surface_destroy(light);
}

TEST(DotImage, CentreShowsRecordingAndTheArcShowsProgress) {
  // 36 pixels: two per unit; the centre disc covers (18, 18).
  cairo_surface_t* on = DotImage::surface({true, 0, std::nullopt}, 36);
  Pixel c = pixel(on, 18, 18);
  EXPECT_EQ(c.a, 255);
  EXPECT_EQ(c.r, 255);
  EXPECT_NEAR(c.g, 69, 2);
  EXPECT_NEAR(c.b, 58, 2);
  EXPECT_EQ(pixel(on, 1, 1).a, 0);  // outside the ring: transparent
  cairo_surface_destroy(on);

  cairo_surface_t* off = DotImage::surface({false, 0, std::nullopt}, 36);
  Pixel g = pixel(off, 18, 18);
  EXPECT_LT(std::abs(g.r - g.g) + std::abs(g.g - g.b), 6);  // grey
  EXPECT_LT(g.a, 200);
  cairo_surface_destroy(off);

  // Half done: the arc runs clockwise from the top over the right half only. Arc
  // points at radius 6.8 units (13.6 pixels): right (31.6, 18), lower right (27.6,
  // 27.6), lower left (8.4, 27.6), left (4.4, 18).
  cairo_surface_t* half = DotImage::surface({true, 2, 0.5}, 36);
  EXPECT_TRUE(blue(pixel(half, 31, 18)));
  EXPECT_TRUE(blue(pixel(half, 27, 27)));
  EXPECT_FALSE(blue(pixel(half, 8, 27)));
  EXPECT_FALSE(blue(pixel(half, 4, 18)));
  cairo_surface_destroy(half);
  cairo_surface_t* none = DotImage::surface({true, 0, 0.5}, 36);  // no runs: no arc
  EXPECT_FALSE(blue(pixel(none, 31, 18)));
  cairo_surface_destroy(none);
}

TEST(DotImage, SweepAndToolTip) {
  EXPECT_DOUBLE_EQ(DotImage::sweep(std::nullopt), 28.8);
  EXPECT_DOUBLE_EQ(DotImage::sweep(0.01), 28.8);
  EXPECT_DOUBLE_EQ(DotImage::sweep(0.5), 180);
  EXPECT_DOUBLE_EQ(DotImage::sweep(1.4), 360);
  EXPECT_EQ(DotImage::toolTip(0), "Pull down to go back in time");
  EXPECT_EQ(DotImage::toolTip(2), "Tidewell: 2 running. Click to watch.");
}

TEST(DotPresses, PullThresholds) {
  struct Case {
    Point to;
    bool pulls;
  } cases[] = {
      {{5, 2}, true},                         // 2 down + 5 sideways > 6
      {{0, 3}, false},                        // 3 straight down is not more than 3
      {{0, 4}, true},      {{40, 0}, false},  // sideways only
      {{-40, -30}, false},                    // up
      {{4, 1}, false},                        // 1 + 4 is not more than 6
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DotPresses::pulls({0, 0}, c.to), c.pulls) << c.to.x << "," << c.to.y;
  }
}

class Presses : public ::testing::Test {
 protected:
  Presses() {
    presses.on.dragBegin = [this](const Rect& r, Point p) {
      events.push_back("begin " + PanelGeometry::text(r) + " " + std::to_string(int(p.y)));
    };
    presses.on.dragMove = [this](Point p) { events.push_back("move " + std::to_string(int(p.y))); };
    presses.on.dragEnd = [this](Point p) { events.push_back("end " + std::to_string(int(p.y))); };
    presses.on.click = [this] {
      events.push_back("click");
      return clickUsed;
    };
    presses.on.showMenu = [this] { events.push_back("menu"); };
  }
  void at(double x, double y, bool down) { pointer = {{x, y}, down}; }

  ManualLoop loop;
  PointerState pointer{{100, 10}, true};
  DotPresses presses{loop, [this] { return pointer; }, [] { return Rect{88, 0, 24, 22}; }};
  std::vector<std::string> events;
  bool clickUsed = false;
};

TEST_F(Presses, PressPulledDownIsAPullSampledEveryTick) {
  presses.press();
  loop.advance(11ms);
  EXPECT_TRUE(events.empty());
  at(101, 15, true);
  presses.press();  // a second press while tracking is ignored
  loop.advance(11ms);
  loop.advance(11ms);  // not moved: still reported
  at(101, 40, false);
  loop.advance(11ms);
  EXPECT_EQ(events,
            (std::vector<std::string>{"begin (88.0, 0.0, 24.0, 22.0) 15", "move 15", "end 40"}));
  EXPECT_FALSE(presses.tracking());
  events.clear();
  loop.advance(100ms);  // no timer runs while idle
  EXPECT_TRUE(events.empty());
}

TEST_F(Presses, ReleaseWithoutPullIsAClickThatMayOpenTheMenu) {
  presses.press();
  at(100, 5, false);  // moved up, released
  loop.advance(11ms);
  EXPECT_EQ(events, (std::vector<std::string>{"click", "menu"}));
  events.clear();
  clickUsed = true;  // the open drag panel takes the click
  at(100, 10, true);
  presses.press();
  at(100, 10, false);
  loop.advance(11ms);
  EXPECT_EQ(events, (std::vector<std::string>{"click"}));
}

struct FakeDotNote : HintNote {
  void show(const std::string& t, std::function<void()> input) override {
    log.push_back("show " + t);
    onInput = std::move(input);
  }
  void fadeOut() override {
    log.push_back("fade");
    onInput = nullptr;
  }
  std::vector<std::string> log;
  std::function<void()> onInput;  // the user's clicks and keys elsewhere
};

TEST(NotchHint, ShownOnceEverAndFadesByItselfOrAfterInput) {
  ManualLoop loop;
  MemoryDefaults defaults;
  FakeDotNote note;
  {
    NotchHint hint(loop, defaults, note);
    hint.showOnce("the note");
    hint.showOnce("the note");  // already showing
    EXPECT_EQ(note.log, (std::vector<std::string>{"show the note"}));
    EXPECT_TRUE(defaults.boolean("notchHintShown"));
    loop.advance(2000ms);
    ASSERT_TRUE(note.onInput);
    note.onInput();  // a click in another application
    size_t pending = loop.timers();
    for (int i = 0; i < 20; ++i) note.onInput();  // typing on: one fade stays set
    EXPECT_EQ(loop.timers(), pending);
    loop.advance(1499ms);
    EXPECT_EQ(note.log.size(), 1u);
    loop.advance(1ms);  // 3.5 s after showing
    EXPECT_EQ(note.log.back(), "fade");
    loop.advance(10s);  // the 9-second fade finds nothing left
    EXPECT_EQ(note.log.size(), 2u);
  }
  NotchHint later(loop, defaults, note);  // a later launch
  later.showOnce("the note");
  EXPECT_EQ(note.log.size(), 2u);

  MemoryDefaults fresh;
  FakeDotNote quiet;
  NotchHint alone(loop, fresh, quiet);
  alone.showOnce("the note");
  loop.advance(8999ms);
  EXPECT_EQ(quiet.log.size(), 1u);
  loop.advance(1ms);
  EXPECT_EQ(quiet.log.back(), "fade");
}

// Two lines: why the dot is not there and how to make room for it, and the way in this
// machine offers meanwhile.
TEST(NotchHint, SaysWhyTheDotIsMissingHowToGetItBackAndHowToOpenTidewellHere) {
  struct Case {
    bool trayHost;
    const char* shortcut;  // none where the shortcut opens nothing from other windows
    std::string text;
  };
  const Case cases[] = {
      {false, "Ctrl+Alt+P",
       "No tray: add a status-icon area or extension.\nPress Ctrl+Alt+P to open Tidewell."},
      {true, "Ctrl+Alt+A",
       "The tray hid the dot: make room in the panel.\nPress Ctrl+Alt+A to open Tidewell."},
      {false, nullptr,
       "No tray: add a status-icon area or extension.\nBind a key to tidewell "
       "--toggle-command-bar."},
      {true, nullptr,
       "The tray hid the dot: make room in the panel.\nBind a key to tidewell "
       "--toggle-command-bar."},
  };
  for (const Case& c : cases) {
    NotchHint::Machine machine{c.trayHost};
    if (c.shortcut) machine.shortcut = c.shortcut;
    EXPECT_EQ(NotchHint::text(machine), c.text);
  }
}

}  // namespace
}  // namespace tidewell
