/*
 * Compares each requested placement with the last one applied; hiding through update keeps that
 * record, while reset drops it.
 */
#include "shell/glass_backdrop.h"

#include <algorithm>

namespace tidewell {

void GlassBackdrop::update(const Rect& region, double alpha) {
  Rect frame = PanelGeometry::integral(region);
  double a = std::clamp(alpha, 0.0, 1.0);
  if (a < 0.01 || frame.w < 2) {
    if (visible_) surface_.setVisible(visible_ = false);
    return;
  }
  bool show = frame.h >= 2;
  if (show != visible_) surface_.setVisible(visible_ = show);
  if (!show) return;
  if (frame != last_) surface_.setFrame(last_ = frame);
  if (a != lastAlpha_) surface_.setAlpha(lastAlpha_ = a);
}

void GlassBackdrop::reset() {
  if (visible_) surface_.setVisible(visible_ = false);
  last_ = {};
  // Lies outside the clamped range of 0 to 1, so the next opacity differs and is sent.
  lastAlpha_ = -1;
}

}  // namespace tidewell
