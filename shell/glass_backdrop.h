// GlassBackdrop: the translucent rounded surface behind the drag page, placed where
// the page asks with "glass" messages (a rectangle in page coordinates and an
// opacity). Only changes reach the surface: the page may send the same region on
// every frame of its animations.
#pragma once

#include "shell/panel_geometry.h"

namespace tidewell {

// The surface the backdrop places (a cairo-drawn rounded fill on the platform).
class GlassSurface {
 public:
  virtual ~GlassSurface() = default;
  virtual void setVisible(bool visible) = 0;
  virtual void setFrame(const Rect& frame) = 0;
  virtual void setAlpha(double alpha) = 0;
};

class GlassBackdrop {
 public:
  static constexpr double radius = 18;

  explicit GlassBackdrop(GlassSurface& surface) : surface_(surface) {}

  // Places the surface at `region` (page coordinates) with `alpha`; a transparent,
  // narrow or flat region hides it.
  void update(const Rect& region, double alpha);
  // Hides the surface and forgets what was applied, so the next update applies fully.
  void reset();
  bool visible() const { return visible_; }
  // Where the surface is (page coordinates); empty while it is hidden.
  Rect region() const { return visible_ ? last_ : Rect{}; }

 private:
  GlassSurface& surface_;
  bool visible_ = false;
  Rect last_;
  double lastAlpha_ = -1;
};

}  // namespace tidewell
