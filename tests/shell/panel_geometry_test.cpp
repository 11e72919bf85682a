#include "shell/panel_geometry.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

using namespace PanelGeometry;

// A 2560 x 1440 monitor at (0, 0) with a 28-pixel top bar.
const Monitor wide{{0, 0, 2560, 1440}, {0, 28, 2560, 1412}};

TEST(PanelGeometry, DragPanelLeftEdgeStaysOnTheMonitor) {
  struct Case {
    double dotCentreX;
    double left;
  } cases[] = {
      {300, 0},             // near the left edge: the monitor's edge
      {2500, 2560 - 1220},  // near the right edge: flush with the right edge
      {1500, 1500 - 776},   // elsewhere: 776 to the left of the dot
  };
  for (const Case& c : cases) {
    Rect dot{c.dotCentreX - 12, 3, 24, 22};
    Rect frame = dragFrame(wide, dot, barBottom(wide, dot));
    EXPECT_EQ(frame.x, c.left) << c.dotCentreX;
    EXPECT_EQ(frame.w, 1220);
  }
}

TEST(PanelGeometry, DragPanelReachesFromTheBarToTheMonitorBottom) {
  // A dot inside the bar: the work area's top.
  EXPECT_EQ(barBottom(wide, {1000, 3, 24, 22}), 28);
  // A dot hanging lower than the bar but within 80 pixels of the top: its bottom.
  EXPECT_EQ(barBottom(wide, {1000, 20, 24, 22.4}), 43);
  // Too far down (a tray at the bottom of the screen): the work area's top.
  EXPECT_EQ(barBottom(wide, {1000, 1400, 24, 22}), 28);
  // No work area above the monitor's top (no bar at all): the dot's bottom.
  Monitor bare{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
  EXPECT_EQ(barBottom(bare, {1000, 0, 24, 24}), 24);
  EXPECT_EQ(barBottom(bare, {}), 0);

  Rect frame = dragFrame(wide, {1000, 3, 24, 22}, 28);
  EXPECT_EQ(frame, (Rect{1012 - 776, 28, 1220, 1412}));
  // A second monitor to the right and lower.
  Monitor second{{2560, 200, 1920, 1080}, {2560, 230, 1920, 1050}};
  EXPECT_EQ(monitorAt({wide, second}, {3000, 210})->frame.x, 2560);
  EXPECT_EQ(monitorAt({wide, second}, {-50, -50})->frame.x, 0);  // nowhere: the primary
  EXPECT_FALSE(monitorAt({}, {0, 0}));
  EXPECT_EQ(dragFrame(second, {4400, 205, 24, 22}, 230), (Rect{4480 - 1220, 230, 1220, 1050}));
}

TEST(PanelGeometry, LineAndInsetRounding) {
  EXPECT_EQ(roundAway(2.5), 3);
  EXPECT_EQ(roundAway(-13.5), -14);
  EXPECT_EQ(roundAway(-13.4), -13);
  // The panel's top at the bar: no inset; above it: the distance, rounded up from .5.
  EXPECT_EQ(inset({0, 28, 10, 10}, 28), 0);
  EXPECT_EQ(inset({0, 20, 10, 10}, 28), 8);
  EXPECT_EQ(inset({0, 27.2, 10, 10}, 28), 1);
  EXPECT_EQ(inset({0, 40, 10, 10}, 28), 0);
}

TEST(PanelGeometry, UnrollEasesOutToItsDepth) {
  Point from{100, 10};
  double last = from.y;
  for (int i = 1; i <= 10; ++i) {
    Point p = unrollStep(from, 400, i, 10);
    EXPECT_EQ(p.x, 100);
    EXPECT_GT(p.y, last);
    last = p.y;
  }
  EXPECT_DOUBLE_EQ(unrollStep(from, 400, 10, 10).y, 410);
  EXPECT_NEAR(unrollStep(from, 400, 1, 10).y, 10 + 400 * (1 - 0.729), 1e-9);
}

TEST(PanelGeometry, PulledSheetHangsBelowTheDotAsDeepAsThePull) {
  const Rect panel{700, 23, 1220, 1057};
  struct Case {
    const char* what;
    double lineX, inset, y;
    Rect sheet;
  } cases[] = {
      {"560 left of the dot", 776, 0, 460, {216, 8, 740, 452}},
      {"12 clear of the panel's right side", 1200, 0, 460, {468, 8, 740, 452}},
      {"12 clear of its left side", 300, 0, 460, {12, 8, 740, 452}},
      {"below an inset", 776, 10.5, 460, {216, 18.5, 740, 442}},
      {"within 12 of the panel's bottom", 776, 0, 2000, {216, 8, 740, 1037}},
      {"nothing above its top", 776, 0, -13, {216, 8, 740, 0}},
      {"halves rounded up", 776.5, 0, 100.5, {217, 8, 740, 93}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pulledSheet(panel, c.lineX, c.inset, c.y), c.sheet) << c.what;
}

TEST(PanelGeometry, CommandBarFrames) {
  // 14 % of the work area's height below its top, centred.
  EXPECT_EQ(commandBarFrame(wide, 1000, 600), (Rect{780, 28 + 198, 1000, 600}));
  // A low work area: kept 20 pixels above its bottom, but never above its top edge rule.
  Monitor low{{0, 0, 1024, 700}, {0, 0, 1024, 700}};
  EXPECT_EQ(commandBarFrame(low, 760, 620), (Rect{132, 60, 760, 620}));
  // Resizing keeps the centre and the top edge.
  EXPECT_EQ(resized({780, 226, 1000, 600}, 760, 420), (Rect{900, 226, 760, 420}));
}

TEST(PanelGeometry, IntegralRoundsOutwardsAndTextWritesDoubles) {
  EXPECT_EQ(integral({10.4, 20.6, 100, 50}), (Rect{10, 20, 101, 51}));
  EXPECT_EQ(integral({-0.5, 3, 2, 2}), (Rect{-1, 3, 3, 2}));
  EXPECT_EQ(text({1188, 0, 24, 22.5}), "(1188.0, 0.0, 24.0, 22.5)");
  EXPECT_EQ(text(anchorRect(wide)), "(2248.0, 8.0, 24.0, 22.0)");
}

}  // namespace
}  // namespace tidewell
