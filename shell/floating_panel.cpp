/*
 * Shows and hides a window, reading its visibility before each call so that a repeated show or
 * hide logs nothing.
 */
#include "shell/floating_panel.h"

#include "day/clock.h"
#include "privacy/panel_log.h"

namespace tidewell {

void FloatingPanel::show(bool focus) {
  bool was = window_.visible();
  window_.show(focus);
  if (!was) PanelLog::shown(logName_, Clock::now());
}

void FloatingPanel::hide() {
  bool was = window_.visible();
  window_.hide();
  if (was) PanelLog::hidden(logName_, Clock::now());
}

}  // namespace tidewell
