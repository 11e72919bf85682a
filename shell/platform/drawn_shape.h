// DrawnShape: keeps a toplevel window on X11 to the pixels drawn in it, where a pixel
// left clear would show black: on a screen without a compositor, or behind a page
// WebKit draws opaque black (without its compositor it cannot clear a pixel it drew).
// The window is painted into a picture of its own, kept while the window keeps its
// size; the window's shape is what the painter asks to keep whole (the glass) and
// every pixel of the picture that is not black. Only what was repainted is read again.
// The shape is set on the X window itself: GDK, told of a shape, would clip each
// repaint to it and so never repaint what newly appears outside it.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace tidewell {

class DrawnShape {
 public:
  explicit DrawnShape(GtkWidget* window) : window_(window) {}
  ~DrawnShape();
  DrawnShape(const DrawnShape&) = delete;
  DrawnShape& operator=(const DrawnShape&) = delete;

  // Paints the window with `paint` into the picture, within the clip of `cr`, keeps the
  // window to `whole` and to the pixels drawn, and copies the picture onto `cr`.
  void paint(cairo_t* cr, const std::function<void(cairo_t*)>& paint, const cairo_region_t* whole);
  // Shows the whole window again (a compositor shows a clear pixel as clear).
  void unshape();
  // Forgets the picture and shows nothing of the window until it is painted again.
  void reset();

 private:
  // Makes the picture the window's size, and the drawn region.
  void preparePicture();
  // The clip of `cr`, in whole pixels.
  static cairo_region_t* clipOf(cairo_t* cr);
  // Adds the pixels of `area` (window coordinates) that the picture holds drawn.
  void read(const cairo_rectangle_int_t& area);
  // Drops the picture and what was read in it.
  void forget();
  // Sets the window's shape to `shape` (none when null).
  void apply(cairo_region_t* shape);

  GtkWidget* window_;
  cairo_surface_t* picture_ = nullptr;
  cairo_region_t* drawn_ = nullptr;    // the picture's drawn pixels
  cairo_region_t* applied_ = nullptr;  // the window's shape; none when null
};

}  // namespace tidewell
