/*
 * Decides where the command bar appears, how large it is and when it closes. The constructor hooks
 * the window's escape and focus events; show() places the bar on the pointer's monitor and calls
 * the page, and escape or lost focus can lead back to hide(). Mode and run flag together give the
 * size, so both must be set before size() is read. One flag ties showing to logging: show() raises
 * it and the next logShown() lowers it, so each showing is logged at most once.
 */
#include "shell/command_bar.h"

#include <algorithm>
#include <cmath>

#include "shell/shell_log.h"

namespace tidewell {

bool Islands::split(double requestedTop, double requestedGap, double height) {
  // Leaves at least 40 below the upper island: in a view 420 high, a request for 500 becomes 380.
  // A view under 40 high gives a negative limit, which the next line raises to 0.
  double t = std::min(requestedTop, height - 40);
  t = t < 0 ? 0 : std::round(t);
  double g = std::clamp(requestedGap, 0.0, 40.0);
  if (t == top && g == gap) return false;
  top = t;
  gap = g;
  return true;
}

Rect Islands::upper(double w) const { return top < 1 ? Rect{} : Rect{0, 0, w, top}; }

Rect Islands::lower(double w, double h) const {
  if (top < 1) return {0, 0, w, h};
  // Can reach 0 high: top 380 and gap 40 fill a view of 420.
  return {0, top + gap, w, std::max(h - top - gap, 0.0)};
}

namespace {

// A missing or unknown stored value counts as expanded.
CommandBarController::Mode storedMode(const UserDefaults& defaults) {
  std::optional<std::string> stored = defaults.string("cmdMode");
  return stored && *stored == "compact" ? CommandBarController::Mode::compact
                                        : CommandBarController::Mode::expanded;
}

}  // namespace

CommandBarController::CommandBarController(Parts parts)
    : p_(std::move(parts)), panel_(p_.window, "cmd"), mode_(storedMode(p_.defaults)) {
  Size s = size(Mode::expanded, false);
  p_.window.setFrame({0, 0, s.w, s.h});
  p_.window.onEscape = [this] { hide(); };
  p_.window.onFocusIn = [this] { logShown(true); };
  p_.window.onFocusOut = [this](bool keyWindow, unsigned buttons) {
    lostFocus(keyWindow, buttons);
  };
}

CommandBarController::~CommandBarController() {
  // The handlers capture this, and the window is only referenced here, so it must not keep them
  // once the controller is gone.
  p_.window.onEscape = nullptr;
  p_.window.onFocusIn = nullptr;
  p_.window.onFocusOut = nullptr;
}

Size CommandBarController::size(Mode mode, bool runView) {
  if (runView) return {760, 620};
  return mode == Mode::compact ? Size{760, 420} : Size{1000, 600};
}

Size CommandBarController::size() const { return size(mode_, runView_); }

const char* CommandBarController::name(Mode mode) {
  return mode == Mode::compact ? "compact" : "expanded";
}

void CommandBarController::show(const std::optional<std::string>& id, bool run) {
  runView_ = run;
  std::optional<Monitor> monitor = PanelGeometry::monitorAt(p_.monitors(), p_.pointer());
  if (!monitor) return;  // no monitor: nowhere to show the bar
  Size s = size();
  p_.window.setFrame(PanelGeometry::commandBarFrame(*monitor, s.w, s.h));
  panel_.show(true);
  shownUnlogged_ = true;
  // Focus may already have come inside panel_.show(), while the flag was still down and onFocusIn
  // logged nothing.
  if (p_.window.focused()) logShown(true);
  Json literal = {{"mode", name(mode_)}};
  if (id) literal["id"] = *id;
  if (run) literal["run"] = true;
  p_.host.call("show", {WebHost::json(literal)});
}

void CommandBarController::logShown(bool key) {
  if (!shownUnlogged_) return;
  shownUnlogged_ = false;
  plog(std::string("Tidewell: command bar shown (") + name(mode_) +
       ", key: " + (key ? "true" : "false") + ")");
}

void CommandBarController::hide() {
  if (!panel_.visible()) return;
  // Logs only if the keyboard never came; otherwise the flag is already down.
  logShown(false);
  runView_ = false;
  panel_.hide();
  p_.host.call("hidden", {});
}

std::optional<std::string> CommandBarController::setMode(const std::string& text) {
  std::optional<Mode> mode;
  if (text == "compact") mode = Mode::compact;
  if (text == "expanded") mode = Mode::expanded;
  if (!mode || *mode == mode_) return std::nullopt;
  mode_ = *mode;
  // The new size applies before it is stored, so a failed write costs only the memory of it, which
  // the returned text reports.
  resize();
  const std::optional<std::string> why = p_.defaults.setString("cmdMode", text);
  if (!why) return std::nullopt;
  return "This size is not remembered for next time: " + *why;
}

void CommandBarController::setIslands(double top, double gap) {
  double before = islands_.top;
  if (!islands_.split(top, gap, p_.window.frame().h)) return;
  // An upper island that comes or goes does so at once; one that moves is animated.
  p_.window.layoutIslands(islands_, before >= 1 && islands_.top >= 1);
}

void CommandBarController::resize() {
  if (!panel_.visible()) return;
  Size s = size();
  p_.window.animateFrame(PanelGeometry::resized(p_.window.frame(), s.w, s.h));
}

void CommandBarController::lostFocus(bool keyWindow, unsigned buttons) {
  plog(std::string("Tidewell: command bar lost focus (key window: ") +
       (keyWindow ? "true" : "false") + ", buttons: " + std::to_string(buttons) + ")");
  if (!runView_) hide();
}

}  // namespace tidewell
