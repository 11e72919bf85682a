// PanelGeometry: where the floating panels go, in X11 screen coordinates (origin at
// the top left, y downwards, pixels). The drag panel hangs below the dot from the top
// of the monitor's work area to the monitor's bottom; the command bar sits centred in
// the work area. Pure functions of the monitors and the dot's rectangle.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tidewell {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  double right() const { return x + w; }
  double bottom() const { return y + h; }
  Point centre() const { return {x + w / 2, y + h / 2}; }
  bool contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
  bool operator==(const Rect&) const = default;
};

// One monitor: its whole area and its work area (less panels and docks).
struct Monitor {
  Rect frame;
  Rect workArea;
};

// The monitors, the primary first.
using Monitors = std::vector<Monitor>;

namespace PanelGeometry {

inline constexpr double dragWidth = 1220;
inline constexpr double dragLeftOfDot = 776;

// The monitor holding `p`, else the primary, else none.
std::optional<Monitor> monitorAt(const Monitors& monitors, Point p);
// The top edge of the space below the top bar: the work area's top, or the dot's own
// bottom edge when the dot hangs lower but within 80 pixels of the monitor's top.
double barBottom(const Monitor& monitor, const Rect& dot);
// The drag panel's frame for a pull from `dot` whose bar bottom is `top`.
Rect dragFrame(const Monitor& monitor, const Rect& dot, double top);
// Rounds half away from zero.
double roundAway(double v);
// The inset of the panel's top above the bar's bottom (0 when not above it).
double inset(const Rect& panel, double barBottom);
// The pointer's position after `step` of `steps` of a scripted pull `depth` deep
// from `from` (an ease-out cubic).
Point unrollStep(Point from, double depth, int step, int steps);
// The drag page's sheet as it lays it out while pulled (web/drag: its width,
// --sheet-w, and layoutSheet), in page coordinates, for a pull to `y` (page coordinates)
// in a panel of `panel`'s size whose dot lies at `lineX`, `inset` above the bar's bottom:
// 740 wide with its left edge 560 left of the dot, 12 clear of the panel's sides; its top
// 8 below the bar; as deep as the pull, within 12 of the panel's bottom.
Rect pulledSheet(const Rect& panel, double lineX, double inset, double y);
// A dot-sized place at the top right of `monitor` for when the dot cannot be seen.
Rect anchorRect(const Monitor& monitor);

// The command bar's frame of size (w, h) on `monitor`: its top 14 % of the work
// area's height below the work area's top, at least 20 pixels above its bottom.
Rect commandBarFrame(const Monitor& monitor, double w, double h);
// `frame` resized to (w, h) about its horizontal centre, keeping its top edge.
Rect resized(const Rect& frame, double w, double h);

// The rounded-out whole-pixel rectangle covering `r`.
Rect integral(const Rect& r);

// "(x, y, w, h)" with every number as a double (for example "(1188.0, 0.0, 24.0, 22.0)").
std::string text(const Rect& r);
// A number in its shortest round-trip form, with ".0" for whole values.
std::string number(double v);

}  // namespace PanelGeometry
}  // namespace tidewell
