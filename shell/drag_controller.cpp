#include "shell/drag_controller.h"

#include <cmath>

#include "shell/shell_log.h"

namespace tidewell {

using namespace std::chrono_literals;

DragController::DragController(Parts parts)
    : p_(std::move(parts)), panel_(p_.window, "pull"), glass_(p_.glass) {
  p_.window.setInputArea(Rect{});
  p_.window.onEscape = [this] { hide(); };
}

DragController::~DragController() {
  *alive_ = false;
  p_.window.onEscape = nullptr;
  stopPresses();
}

void DragController::begin(const Rect& dot, Point p) {
  Point mid = dot.centre();
  std::optional<Monitor> monitor = PanelGeometry::monitorAt(p_.monitors(), mid);
  if (!monitor) return;  // no monitor: nowhere to unroll
  double top = PanelGeometry::barBottom(*monitor, dot);
  Rect frame = PanelGeometry::dragFrame(*monitor, dot, top);
  p_.window.setFrame(frame);
  safeTop_ = top;
  lineX_ = PanelGeometry::roundAway(mid.x - frame.x);
  lineY_ = PanelGeometry::roundAway(mid.y - top);
  dot_ = dot;
  stopPresses();
  stopOpening();
  dragging_ = true;
  p_.window.setInputArea(Rect{});
  if (!panel_.visible()) glass_.reset();
  panel_.show(false);
  send("start", p,
       {{"lineX", lineX_}, {"lineY", lineY_}, {"hint", !p_.defaults.boolean("pullHintSeen")}});
}

void DragController::move(Point p) {
  if (dragging_) send("move", p, Json::object());
}

void DragController::end(Point p) {
  if (!dragging_) return;
  dragging_ = false;
  // The sheet as the page lays it out for where the pull ended, at once (the page may
  // not have drawn this pull yet, or only a part of it).
  const Rect f = p_.window.frame();
  glass_.update(PanelGeometry::pulledSheet(f, lineX_, PanelGeometry::inset(f, safeTop_),
                                           PanelGeometry::roundAway(p.y - f.y)),
                1);
  opening_ = ++ends_;
  p_.window.holdPage(true);
  send("end", p, {{"opening", *opening_}});
  p_.window.setInputArea(glass_.region());
  panel_.show(true);
  watching_ = true;
  plog("Tidewell: drag panel open");
  std::weak_ptr<bool> alive = alive_;
  p_.window.watchPresses([this, alive](Point at) {
    if (alive.lock()) pressed(at);
  });
}

void DragController::pressed(Point at) {
  // The dot's own click closes the panel (and opens no menu).
  if ((dotNow_ ? dotNow_() : dot_).contains(at)) return;
  Rect f = p_.window.frame();
  Rect sheet = glass_.region();
  if (Rect{f.x + sheet.x, f.y + sheet.y, sheet.w, sheet.h}.contains(at)) return;
  hide();
}

void DragController::hide() {
  dragging_ = false;
  stopPresses();
  stopOpening();
  p_.window.setInputArea(Rect{});
  panel_.hide();
  glass_.reset();
  p_.host.call("hidden", {});
}

void DragController::unroll(const Rect& dot, double depth) {
  Point from = dot.centre();
  begin(dot, from);
  constexpr int steps = 10;
  for (int i = 1; i <= steps; ++i) {
    std::weak_ptr<bool> alive = alive_;
    p_.loop.after(30ms * i, [this, alive, from, depth, i] {
      if (!alive.lock()) return;
      Point at = PanelGeometry::unrollStep(from, depth, i, steps);
      move(at);
      if (i == steps) end(at);
    });
  }
}

void DragController::setGlass(const Json& message) {
  auto field = [&](const char* name) {
    auto it = message.is_object() ? message.find(name) : message.end();
    return it != message.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  // Until the page has drawn the opened sheet its glass may be the pull's; an answer to
  // an earlier end comes after a new pull or a hide, and is left aside too.
  auto opened = message.is_object() ? message.find("opened") : message.end();
  const bool answers = opened != message.end() && opened->is_number() && opening_ &&
                       opened->get<double>() == double(*opening_);
  if (!answers && (opening_ || opened != message.end())) return;
  stopOpening();
  const Rect before = glass_.region();
  glass_.update({field("x"), field("y"), field("w"), field("h")}, field("a"));
  // The page sends its glass on every frame: the window's input shape follows changes.
  if (watching_ && glass_.region() != before) p_.window.setInputArea(glass_.region());
}

void DragController::send(const char* phase, Point p, Json extra) {
  Rect f = p_.window.frame();
  Json event = {{"phase", phase},
                {"x", PanelGeometry::roundAway(p.x - f.x)},
                {"y", PanelGeometry::roundAway(p.y - f.y)},
                {"inset", PanelGeometry::inset(f, safeTop_)}};
  event.update(extra);
  p_.host.call("drag", {WebHost::json(event)});
}

void DragController::stopOpening() {
  if (!opening_) return;
  opening_.reset();
  p_.window.holdPage(false);
}

void DragController::stopPresses() {
  if (!watching_) return;
  watching_ = false;
  p_.window.stopPresses();
}

}  // namespace tidewell
