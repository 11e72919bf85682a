// Motion: the shell's animations as plain functions of the time since they began,
// which the platform samples on every frame: cubic timing curves (as CSS's
// cubic-bezier()), a transition of fixed length along one, blends of rectangles, and
// the welcome window's endless pull of the dot.
#pragma once

#include "shell/panel_geometry.h"

namespace tidewell {

// A timing curve from (0, 0) to (1, 1) through the control points (x1, y1), (x2, y2).
struct TimingCurve {
  double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
  // The curve's value at the time fraction `t` (clamped to 0…1); it may pass 1 on the
  // way when a control point lies above 1.
  double at(double t) const;
};

// A change over `seconds` along `curve`.
struct Transition {
  double seconds = 0;
  TimingCurve curve;
  // The eased progress `elapsed` seconds in: 0 at the start, 1 from the end on.
  double at(double elapsed) const;
  bool done(double elapsed) const { return elapsed >= seconds; }
};

namespace Motion {

inline constexpr TimingCurve easeInOut{0.42, 0, 0.58, 1};
// The command bar growing or shrinking to a new size: quick, then settling.
inline constexpr Transition barResize{0.22, {0.32, 0.72, 0, 1}};
// The command bar's two islands moving to a new split, with a slight overshoot.
inline constexpr Transition islandSplit{0.26, {0.34, 1.3, 0.64, 1.0}};

// `from` moved the fraction `t` of the way to `to` (past it when `t` exceeds 1).
Rect blend(const Rect& from, const Rect& to, double t);

// How far the welcome window's dot is pulled down (0 up, 1 all the way), `elapsed`
// seconds after the picture came on screen: still for 0.3 s, then down and back up,
// 1.3 s each way, eased in and out, without end.
double pull(double elapsed);

}  // namespace Motion
}  // namespace tidewell
