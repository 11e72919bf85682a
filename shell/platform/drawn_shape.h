// DrawnShape: keeps a toplevel window on X11 to the pixels drawn in it, where a pixel
// left as it is would not show what lies beneath: on a screen without a compositor (a
// clear pixel shows black), or behind a page WebKit draws opaque (without its compositor
// it cannot clear a pixel it drew, and fills what the page leaves with the view's
// background colour). The window is painted into a picture of its own, kept while the
// window keeps its size; the window's shape is what the painter asks to keep whole (the
// glass) and every pixel of the picture that is drawn: neither clear nor black, nor
// the opaque colour given. Only what was repainted is read again. Everything is
// worked out in the device's pixels, so at a scale of 2 the shape follows each of them.
// The shape is set on the X window itself: GDK, told of a shape, would clip each
// repaint to it and so never repaint what newly appears outside it.
// The X server keeps the pixels of a window with an alpha channel where its shape leaves
// them, draws nothing there meanwhile (what is drawn outside the shape is lost), and shows
// them again as they were once the shape takes them back. So each frame sets its shape
// as it is painted, before its pixels reach the window: a pixel the frame no longer
// draws leaves the shape before it could show clear (black without a compositor), and a
// pixel joins it only with a frame that paints it (one the shape would take in elsewhere
// is repainted first). Until that frame's pixels reach the server (a while on a busy
// machine: the screen may show that moment), what the shape took in would show what the
// window kept there, such as the pull's prompt a frame before; so the shape takes pixels
// in with the window's background set to a colour of the painter's (the glass's, or
// clear when shown whole), which the server paints there as it takes them in.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tidewell {

class DrawnShape {
 public:
  explicit DrawnShape(GtkWidget* window) : window_(window) {}
  ~DrawnShape();
  DrawnShape(const DrawnShape&) = delete;
  DrawnShape& operator=(const DrawnShape&) = delete;

  // Paints the window with `paint` into the picture, within the clip of `cr`, keeps the
  // window to `whole` (in device pixels) and to the pixels drawn (neither clear, black
  // nor `background`, 0xRRGGBB, when there is one), and copies the picture onto `cr`.
  // What the shape takes in shows `joining` (0xRRGGBB) until the picture reaches it.
  void paint(cairo_t* cr, const std::function<void(cairo_t*)>& paint, const cairo_region_t* whole,
             std::optional<uint32_t> background, uint32_t joining);
  // Shows the whole window again (a compositor shows a clear pixel as clear).
  void unshape();
  // Forgets the picture and shows nothing of the window until it is painted again
  // (unless it is shown whole).
  void reset();
  // The window's scale: device pixels per logical one.
  int scale() const;

 private:
  // Makes the picture the window's size, and the drawn region.
  void preparePicture();
  // The clip of `cr`, in whole device pixels.
  cairo_region_t* clipOf(cairo_t* cr) const;
  // Adds the pixels of `area` (device pixels) that the picture holds drawn.
  void read(const cairo_rectangle_int_t& area);
  // Drops the picture and what was read in it.
  void forget();
  // Whether `shape` (none when null) holds a pixel the window's shape leaves out now.
  bool takesIn(const cairo_region_t* shape) const;
  // Sets the window's shape to `shape` (device pixels; none when null), which it takes;
  // what it takes in shows the window's pixel `joining` until a frame reaches it.
  void apply(cairo_region_t* shape, unsigned long joining);
  // Leaves out of `shape` (device pixels) what it would take in outside `damage`, the
  // frame being painted, and repaints that.
  void keepToPainted(cairo_region_t* shape, const cairo_region_t* damage);

  GtkWidget* window_;
  cairo_surface_t* picture_ = nullptr;
  cairo_region_t* drawn_ = nullptr;    // the picture's drawn pixels
  cairo_region_t* applied_ = nullptr;  // the window's shape; none when null
  std::optional<uint32_t> background_;
  bool unshaped_ = false;  // shown whole, by choice
};

}  // namespace tidewell
