/*
 * Works out panel positions from monitor and dot rectangles, holding no state. For a drag,
 * barBottom finds the line under the top bar, dragFrame hangs the panel from such a line, and
 * pulledSheet places the sheet inside it in page coordinates. For the command bar, commandBarFrame
 * gives a frame and resized changes its size in place.
 */
#include "shell/panel_geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tidewell::PanelGeometry {

std::optional<Monitor> monitorAt(const Monitors& monitors, Point p) {
  for (const Monitor& m : monitors) {
    if (m.frame.contains(p)) return m;
  }
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

double barBottom(const Monitor& monitor, const Rect& dot) {
  double bottom = std::max(monitor.workArea.y, monitor.frame.y);
  if (dot.h > 0 && dot.bottom() > bottom && dot.bottom() < monitor.frame.y + 80) {
    bottom = dot.bottom();
  }
  return std::ceil(bottom);
}

Rect dragFrame(const Monitor& monitor, const Rect& dot, double top) {
  const Rect& f = monitor.frame;
  double x = std::max(dot.centre().x - dragLeftOfDot, f.x);
  // The right limit is applied last and so wins: on a 1920 wide monitor at 0, a dot centred at
  // 1700 gives 924, then 700.
  x = std::min(x, f.right() - dragWidth);
  return {x, top, dragWidth, std::max(f.bottom() - top, 1.0)};
}

double roundAway(double v) { return std::round(v); }

double inset(const Rect& panel, double barBottom) {
  // Taking off 0.5 before ceil rounds to nearest with halves down: 24.5 gives 24 and 24.6 gives
  // 25.
  double v = std::ceil(barBottom - panel.y - 0.5);
  return v < 0 ? 0 : v;
}

Point unrollStep(Point from, double depth, int step, int steps) {
  double rest = 1 - static_cast<double>(step) / steps;
  // Halfway through, rest is 0.5 and the pointer is already 0.875 of the depth down; steps must
  // not be 0.
  return {from.x, from.y + depth * (1 - rest * rest * rest)};
}

Rect pulledSheet(const Rect& panel, double lineX, double inset, double y) {
  constexpr double width = 740, lead = 180, margin = 12, gap = 8;
  // As the page rounds: halves up.
  auto round = [](double v) { return std::floor(v + 0.5); };
  const double top = std::max(inset, 0.0) + gap;
  const double left =
      round(std::min(std::max(lineX - width + lead, margin), panel.w - width - margin));
  const double room = std::max(0.0, panel.h - top - margin);
  return {left, top, width, round(std::min(room, std::max(0.0, y - top)))};
}

Rect anchorRect(const Monitor& monitor) {
  return {monitor.frame.right() - 300 - 12, monitor.frame.y + 8, 24, 22};
}

Rect commandBarFrame(const Monitor& monitor, double w, double h) {
  const Rect& v = monitor.workArea;
  double top = v.y + std::round(0.14 * v.h);
  // A tall bar moves up: in a work area of height 1000 at 0, a bar 900 high gets 80, not 140.
  double y = std::min(top, v.bottom() - 20 - h);
  return {std::round(v.centre().x - w / 2), y, w, h};
}

Rect resized(const Rect& frame, double w, double h) {
  return {std::round(frame.centre().x - w / 2), frame.y, w, h};
}

Rect integral(const Rect& r) {
  double x = std::floor(r.x), y = std::floor(r.y);
  // The size is measured from the floored corner: x 10.6 with w 5 becomes 10 with 6.
  return {x, y, std::ceil(r.right()) - x, std::ceil(r.bottom()) - y};
}

std::string number(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string out(buffer, end);
  if (std::isfinite(v) && out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string text(const Rect& r) {
  return "(" + number(r.x) + ", " + number(r.y) + ", " + number(r.w) + ", " + number(r.h) + ")";
}

}  // namespace tidewell::PanelGeometry
