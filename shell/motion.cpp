#include "shell/motion.h"

#include <cmath>

namespace tidewell {
namespace {

// One coordinate of the cubic Bézier from 0 to 1 with control values a and b.
double bezier(double a, double b, double s) {
  double r = 1 - s;
  return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

}  // namespace

double TimingCurve::at(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // The curve's x grows with s (both control x lie in 0…1): find the s whose x is t.
  double lo = 0, hi = 1;
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    (bezier(x1, x2, mid) < t ? lo : hi) = mid;
  }
  return bezier(y1, y2, (lo + hi) / 2);
}

double Transition::at(double elapsed) const {
  if (seconds <= 0 || done(elapsed)) return 1;
  return curve.at(elapsed / seconds);
}

namespace Motion {

Rect blend(const Rect& from, const Rect& to, double t) {
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(from.x, to.x), mix(from.y, to.y), mix(from.w, to.w), mix(from.h, to.h)};
}

double pull(double elapsed) {
  constexpr double delay = 0.3, leg = 1.3;
  if (elapsed <= delay) return 0;
  double legs = (elapsed - delay) / leg;
  double within = legs - std::floor(legs);
  bool down = static_cast<long long>(std::floor(legs)) % 2 == 0;
  return easeInOut.at(down ? within : 1 - within);
}

}  // namespace Motion
}  // namespace tidewell
