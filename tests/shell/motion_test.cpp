/*
 * Checks animation arithmetic with no window or clock, since each time is passed in as a number. A
 * curve maps a fraction of progress to a value, and a transition applies a curve over a duration.
 * Such a value can then drive a blend between two frames.
 */
#include "shell/motion.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tidewell {
namespace {

TEST(TimingCurve, StartsAtZeroEndsAtOneAndFollowsItsControlPoints) {
  struct Case {
    const char* name;
    TimingCurve curve;
    double t, value;
  };
  const Case cases[] = {
      {"ease in and out, half way", Motion::easeInOut, 0.5, 0.5},
      {"ease in and out, slow start", Motion::easeInOut, 0.1, 0.0198},
      {"ease in and out, slow end", Motion::easeInOut, 0.9, 0.9802},
      {"linear", {0, 0, 1, 1}, 0.3, 0.3},
      {"bar resize, quick start", Motion::barResize.curve, 0.25, 0.7791},
      {"before the start", Motion::easeInOut, -2, 0},
      {"after the end", Motion::islandSplit.curve, 7, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.curve.at(c.t), c.value, 1e-3) << c.name;
}

TEST(TimingCurve, TheIslandSplitOvershootsAndSettles) {
  double peak = 0;
  for (int i = 0; i <= 100; ++i) peak = std::max(peak, Motion::islandSplit.curve.at(i / 100.0));
  // Only the curve's input is clamped to 0..1; clamping its output too would fail this bound.
  EXPECT_GT(peak, 1.02);
  EXPECT_LT(peak, 1.2);
  // A transition takes elapsed time, not a fraction: 0.26 is this one's full length.
  EXPECT_DOUBLE_EQ(Motion::islandSplit.at(0.26), 1);
  EXPECT_DOUBLE_EQ(Motion::islandSplit.at(0), 0);
  EXPECT_FALSE(Motion::islandSplit.done(0.25));
  EXPECT_TRUE(Motion::islandSplit.done(0.26));
  EXPECT_DOUBLE_EQ((Transition{0, Motion::easeInOut}.at(0)), 1);  // no time: at the end
}

TEST(Motion, ABlendOfTwoFramesWithTheSameTopAndCentreKeepsBoth) {
  Rect compact{260, 112, 760, 420}, expanded{140, 112, 1000, 600};
  // 1.03 is an overshoot: x becomes 260 - 120 * 1.03 = 136.4 and the width 1007.2, so the centre
  // stays at 640.
  for (double t : {0.0, 0.3, 0.7791, 1.0, 1.03}) {
    Rect r = Motion::blend(compact, expanded, t);
    EXPECT_DOUBLE_EQ(r.y, 112) << t;
    EXPECT_DOUBLE_EQ(r.centre().x, 640) << t;
  }
  EXPECT_EQ(Motion::blend(compact, expanded, 0), compact);
  EXPECT_EQ(Motion::blend(compact, expanded, 1), expanded);
  EXPECT_DOUBLE_EQ(Motion::blend(compact, expanded, 0.5).w, 880);
}

TEST(Motion, ThePullWaitsThenGoesDownAndBackWithoutEnd) {
  struct Case {
    double elapsed, pulled;
  };
  // The 0.3 wait happens once, then each way takes 1.3: 26.3 is 0.3 plus ten cycles of 2.6.
  const Case cases[] = {
      {0, 0},   {0.3, 0},    {0.95, 0.5}, {1.6, 1},  {2.25, 0.5},
      {2.9, 0}, {3.55, 0.5}, {4.2, 1},    {26.3, 0}, {27.6, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(Motion::pull(c.elapsed), c.pulled, 1e-6) << c.elapsed;
}

}  // namespace
}  // namespace tidewell
