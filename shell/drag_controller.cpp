#include "shell/drag_controller.h"

#include <cmath>
#include <string_view>

#include "shell/shell_log.h"

namespace tidewell {

using namespace std::chrono_literals;

DragController::DragController(Parts parts)
    : p_(std::move(parts)), panel_(p_.window, "pull"), glass_(p_.glass) {
  p_.window.setInputArea(Rect{});
  p_.window.onEscape = [this] { hide(); };
  p_.host.onNewDocument = [this] { tellAgain(); };
  p_.window.onPageShown = [this] { pageShown(); };
}

DragController::~DragController() {
  *alive_ = false;
  p_.window.onEscape = nullptr;
  p_.window.onPageShown = nullptr;
  p_.host.onNewDocument = nullptr;
  p_.host.holdData(false);
  stopPresses();
}

void DragController::begin(const Rect& dot, Point p) {
  Point mid = dot.centre();
  std::optional<Monitor> monitor = PanelGeometry::monitorAt(p_.monitors(), mid);
  if (!monitor) return;  // no monitor: nowhere to unroll
  double top = PanelGeometry::barBottom(*monitor, dot);
  Rect frame = PanelGeometry::dragFrame(*monitor, dot, top);
  resized_ = frame != p_.window.frame();
  p_.window.setFrame(frame);
  safeTop_ = top;
  lineX_ = PanelGeometry::roundAway(mid.x - frame.x);
  lineY_ = PanelGeometry::roundAway(mid.y - top);
  dot_ = dot;
  stopPresses();
  dragging_ = true;
  pageGlass_ = nullptr;
  p_.window.setInputArea(Rect{});
  if (!panel_.visible()) glass_.reset();
  glass_.update(sheetAt(p), 1);
  tell("start", p);  // held before it shows: nothing of what the page drew before
  panel_.show(false);
}

void DragController::move(Point p) {
  if (!dragging_) return;
  pointer_ = p;
  glass_.update(sheetAt(p), 1);
  send("move", p, Json::object());
}

void DragController::end(Point p) {
  if (!dragging_) return;
  dragging_ = false;
  // The sheet as the page lays it out for where the pull ended, at once (the page may
  // not have drawn this pull yet, or only a part of it).
  glass_.update(sheetAt(p), 1);
  tell("end", p);
  p_.window.setInputArea(glass_.region());
  panel_.show(true);
  watching_ = true;
  plog("Tidewell: drag panel open");
  std::weak_ptr<bool> alive = alive_;
  p_.window.watchPresses([this, alive](Point at) {
    if (alive.lock()) pressed(at);
  });
}

void DragController::tell(const char* phase, Point p) {
  pointer_ = p;
  const uint64_t hold = ++holds_;
  holding_ = hold;
  p_.window.holdPage(hold);
  p_.host.holdData(true);
  Json extra = {{"hold", hold}};
  if (std::string_view(phase) == "start") {
    const Rect f = p_.window.frame();
    extra.update({{"lineX", lineX_},
                  {"lineY", lineY_},
                  {"hint", !p_.defaults.boolean("pullHintSeen")},
                  {"w", std::lround(f.w)},
                  {"h", std::lround(f.h)},
                  {"resized", resized_}});
  }
  // Once the page has taken it, it has a while to answer (it answers as it takes it).
  // Answered, the window waits for the frame that carries the answer, however late
  // WebKit draws it (seconds for its first composited frame on a busy machine). A page
  // whose web process died (the call fails with it) leaves the hold to the page loaded
  // in its place, which is told the pull again as its document starts and has a limit of
  // its own: however long it takes to come, the one that died is never shown.
  std::weak_ptr<bool> alive = alive_;
  send(phase, p, extra, [this, alive, hold] {
    if (!alive.lock() || holding_ != hold) return;
    p_.loop.after(answerLimit, [this, alive, hold] {
      if (alive.lock() && holding_ == hold && p_.host.loaded()) showLate();
    });
  });
}

void DragController::showLate() {
  plog("Tidewell: the drag page did not answer in time; shown as it is");
  p_.window.holdPage(std::nullopt);
  pageShown();
}

void DragController::pageShown() {
  holding_.reset();
  // The day that waited follows the frame the window shows now (handing it to the page
  // takes the main thread a while), unless a new hold began meanwhile.
  std::weak_ptr<bool> alive = alive_;
  p_.loop.post([this, alive] {
    if (alive.lock() && !p_.window.pageHeld()) p_.host.holdData(dragging_);
  });
  if (!dragging_ && !pageGlass_.is_null()) placeGlass(pageGlass_);
}

void DragController::tellAgain() {
  if (!panel_.visible()) return;
  plog("Tidewell: the drag page is new; told the pull again");
  resized_ = false;  // a new document has the panel's size from its start
  const Point at = pointer_;
  tell("start", at);
  if (!dragging_) tell("end", at);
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
  stopHolding();
  p_.window.holdPage(std::nullopt);
  pageGlass_ = nullptr;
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
  if (!panel_.visible()) return;
  // The answer to the latest hold: the page has laid out what it was told, and is no
  // longer late. What waits for the page (a day) reaches it once the window shows the
  // answering frame. An answer to an earlier hold comes after a new one or a hide.
  auto drawn = message.is_object() ? message.find("drawn") : message.end();
  if (drawn != message.end() && drawn->is_number() && holding_ &&
      drawn->get<double>() == double(*holding_))
    holding_.reset();
  // During the pull the glass follows the pointer; released, it is the sheet where the
  // pull ended until the window shows the page's frame that answers the release.
  pageGlass_ = message;
  if (!dragging_ && !p_.window.pageHeld()) placeGlass(message);
}

void DragController::placeGlass(const Json& message) {
  auto field = [&](const char* name) {
    auto it = message.is_object() ? message.find(name) : message.end();
    return it != message.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  const Rect before = glass_.region();
  glass_.update({field("x"), field("y"), field("w"), field("h")}, field("a"));
  // The page sends its glass on every frame: the window's input shape follows changes.
  if (watching_ && glass_.region() != before) p_.window.setInputArea(glass_.region());
}

Rect DragController::sheetAt(Point p) const {
  const Rect f = p_.window.frame();
  return PanelGeometry::pulledSheet(f, lineX_, PanelGeometry::inset(f, safeTop_),
                                    PanelGeometry::roundAway(p.y - f.y));
}

void DragController::send(const char* phase, Point p, Json extra, std::function<void()> taken) {
  Rect f = p_.window.frame();
  Json event = {{"phase", phase},
                {"x", PanelGeometry::roundAway(p.x - f.x)},
                {"y", PanelGeometry::roundAway(p.y - f.y)},
                {"inset", PanelGeometry::inset(f, safeTop_)}};
  event.update(extra);
  p_.host.call("drag", {WebHost::json(event)}, std::move(taken));
}

void DragController::stopHolding() {
  holding_.reset();
  p_.host.holdData(dragging_);
}

void DragController::stopPresses() {
  if (!watching_) return;
  watching_ = false;
  p_.window.stopPresses();
}

}  // namespace tidewell
