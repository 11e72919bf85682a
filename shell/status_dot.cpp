/*
 * Paints the tray dot with cairo and turns a press on it into a pull or a click. The drawing half
 * has no state: surface() scales and calls draw(), which asks sweep() for the length of the arc.
 * The press half is driven by a timer: press() starts it, tick() samples the pointer until the
 * button is up, and stop() ends it.
 */
#include "shell/status_dot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "shell/shell_log.h"

namespace tidewell {
namespace DotImage {

std::string Ink::hex() const {
  // Clamping keeps each channel within two hex digits, so the text fits the eight bytes with its
  // final zero. 0.93 gives 237, or "ed".
  auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(r), byte(g), byte(b));
  return text;
}

Ink inkFor(const std::optional<Ink>& trayText, const std::optional<Ink>& behind,
           const Ink& themeText) {
  if (trayText) return *trayText;
  if (behind) {
    // Green weighs most: pure green has luminance 0.7152 and gets dark ink, pure red has 0.2126
    // and gets light ink.
    double luminance = 0.2126 * behind->r + 0.7152 * behind->g + 0.0722 * behind->b;
    return luminance < 0.5 ? lightInk : darkInk;
  }
  return themeText;
}

double sweep(std::optional<double> progress) {
  // Equals 8% of the circle, the same as the floor below, so unknown progress and a run that has
  // just begun look alike.
  if (!progress) return 28.8;
  if (*progress >= 1) return 360;
  return 360 * std::max(*progress, 0.08);
}

void draw(cairo_t* cr, const DotLook& look, Ink ink) {
  constexpr double pi = std::numbers::pi;
  bool badge = look.runningAgents >= 1;
  cairo_save(cr);
  // Drops a path the caller may have left, which cairo_arc would otherwise join to the ring with a
  // line.
  cairo_new_path(cr);
  cairo_arc(cr, 9, 9, 6.5, 0, 2 * pi);
  cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, badge ? 0.22 : 0.45);
  cairo_set_line_width(cr, 1.4);
  cairo_stroke(cr);
  cairo_arc(cr, 9, 9, 3.6, 0, 2 * pi);
  if (look.recording) {
    cairo_set_source_rgba(cr, 1.0, 0.271, 0.227, 1);
  } else {
    cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, 0.5);
  }
  cairo_fill(cr);
  if (badge) {
    // From the top, clockwise (cairo's angles grow clockwise with y downwards).
    double from = -pi / 2;
    cairo_arc(cr, 9, 9, 6.8, from, from + sweep(look.progress) * pi / 180);
    cairo_set_source_rgba(cr, 0.04, 0.52, 1.0, 1);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

cairo_surface_t* surface(const DotLook& look, int pixels, Ink ink) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, pixels / 18.0, pixels / 18.0);
  draw(cr, look, ink);
  cairo_destroy(cr);
  // Finishes pending drawing so the pixels can be read directly from the image data.
  cairo_surface_flush(s);
  return s;
}

std::string toolTip(int runningAgents) {
  if (runningAgents < 1) return "Pull down to go back in time";
  return "Tidewell: " + std::to_string(runningAgents) + " running. Click to watch.";
}

}  // namespace DotImage

using namespace std::chrono_literals;

DotPresses::DotPresses(MainLoop& loop, std::function<PointerState()> pointer,
                       std::function<Rect()> dotRect)
    : loop_(loop), pointer_(std::move(pointer)), dotRect_(std::move(dotRect)) {}

DotPresses::~DotPresses() { stop(); }

bool DotPresses::pulls(Point start, Point now) {
  double down = now.y - start.y;
  // More than 3 down is enough alone; a slanted move counts sooner, so 2 down and 5 sideways (7 >
  // 6) is a pull. A purely sideways or upward move never is.
  return down > 3 || (down > 0 && down + std::abs(now.x - start.x) > 6);
}

void DotPresses::press() {
  if (timer_) return;
  start_ = pointer_().at;
  dragging_ = false;
  plog("pressed dot");
  timer_ = loop_.every(11ms, [this] { tick(); });
}

void DotPresses::tick() {
  PointerState now = pointer_();
  if (now.leftDown) {
    if (dragging_) {
      if (on.dragMove) on.dragMove(now.at);
    } else if (pulls(start_, now.at)) {
      // Stays set until the next press, so moving back up does not turn a pull into a click.
      dragging_ = true;
      Rect dot = dotRect_();
      plog("beginDrag dot=" + PanelGeometry::text(dot));
      if (on.dragBegin) on.dragBegin(dot, now.at);
    }
    return;
  }
  // Tracking ends before the callbacks run, so one of them can start a new press().
  stop();
  plog(std::string("released dragging=") + (dragging_ ? "true" : "false"));
  if (dragging_) {
    if (on.dragEnd) on.dragEnd(now.at);
  } else if (!(on.click && on.click()) && on.showMenu) {
    on.showMenu();
  }
}

void DotPresses::stop() {
  // The timer's callback holds `this`, so the destructor relies on this cancel.
  if (timer_) loop_.cancel(*timer_);
  timer_.reset();
}

}  // namespace tidewell
