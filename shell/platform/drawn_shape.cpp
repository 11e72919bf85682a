/*
 * Each frame goes through paint(): the painter draws the damaged part into picture_, read()
 * collects its drawn pixels into drawn_, keepToPainted() holds back what this frame does not
 * cover, and apply() sets the result as the X shape before the frame is shown. applied_ remembers
 * the shape last set, and the decision on what joins is made against it. It therefore survives
 * forget(), which drops only the picture and drawn_. A null applied_ means the whole window shows,
 * while an empty region means none of it does.
 */
#include "shell/platform/drawn_shape.h"

#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tidewell {

namespace {

// Whether a pixel of the picture (premultiplied 0xAARRGGBB) is drawn: neither clear nor
// black (as a clear pixel shows without a compositor), nor the opaque `background`
// (give or take a rounding) where there is one.
bool drawn(uint32_t argb, const std::optional<uint32_t>& background) {
  // Alpha is not looked at, and a channel below 16 counts as black: 0xff0f0f0f is not drawn,
  // 0xff100000 is.
  if ((argb & 0xf0f0f0) == 0) return false;
  if (!background) return true;
  for (int shift : {0, 8, 16}) {
    // A difference of 1 in a channel is still background: against 0x202020, 0xff212121 is left out
    // and 0xff222020 is drawn.
    if (std::abs(int((argb >> shift) & 255) - int((*background >> shift) & 255)) > 1) return true;
  }
  return false;
}

}  // namespace

DrawnShape::~DrawnShape() {
  if (picture_ != nullptr) cairo_surface_destroy(picture_);
  if (drawn_ != nullptr) cairo_region_destroy(drawn_);
  if (applied_ != nullptr) cairo_region_destroy(applied_);
}

int DrawnShape::scale() const {
  return gdk_window_get_scale_factor(gtk_widget_get_window(window_));
}

void DrawnShape::paint(cairo_t* cr, const std::function<void(cairo_t*)>& paint,
                       const cairo_region_t* whole, std::optional<uint32_t> background,
                       uint32_t joining) {
  unshaped_ = false;
  // What was read against another background is read again.
  if (background != background_) forget();
  background_ = background;
  preparePicture();
  cairo_region_t* damage = clipOf(cr);
  cairo_t* picture = cairo_create(picture_);
  cairo_save(picture);
  const double s = scale();
  // The damage is in device pixels but the picture's context works in logical ones, so the region
  // is added under the inverse scale: at scale 2, 200 device pixels become 100 units. The path
  // outlives the restore, so the painter gets the clip with its usual units.
  cairo_scale(picture, 1 / s, 1 / s);
  gdk_cairo_region(picture, damage);
  cairo_restore(picture);
  cairo_clip(picture);
  paint(picture);
  cairo_destroy(picture);
  cairo_surface_flush(picture_);
  // What the shape keeps whole anyway is not read.
  cairo_region_subtract(drawn_, damage);
  // The damage has just been taken out of drawn_, so pixels the painter no longer draws drop out
  // unless read() finds them again.
  cairo_region_t* unread = cairo_region_copy(damage);
  cairo_region_subtract(unread, whole);
  for (int i = 0, n = cairo_region_num_rectangles(unread); i < n; ++i) {
    cairo_rectangle_int_t area;
    cairo_region_get_rectangle(unread, i, &area);
    read(area);
  }
  cairo_region_destroy(unread);

  cairo_save(cr);
  cairo_set_source_surface(cr, picture_, 0, 0);
  // SOURCE replaces what `cr` holds, so the picture's clear pixels arrive clear instead of letting
  // older content through.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_region_t* shape = cairo_region_copy(drawn_);
  cairo_region_union(shape, whole);
  keepToPainted(shape, damage);
  cairo_region_destroy(damage);
  apply(shape, 0xff000000UL | joining);  // opaque
}

void DrawnShape::keepToPainted(cairo_region_t* shape, const cairo_region_t* damage) {
  // With no shape set, every pixel already shows, so the new shape can only take pixels away.
  if (applied_ == nullptr) return;  // shown whole: nothing joins
  cairo_region_t* joining = cairo_region_copy(shape);
  cairo_region_subtract(joining, applied_);
  cairo_region_subtract(joining, damage);
  if (!cairo_region_is_empty(joining)) {
    cairo_region_subtract(shape, joining);
    // In logical pixels, rounded out: they join with the frame that paints them.
    const int s = scale();
    cairo_rectangle_int_t box;
    cairo_region_get_extents(joining, &box);
    // At scale 2, a box from 5 to 9 gives x = 2 and a right edge of (5 + 4 + 1) / 2 = 5, so the
    // logical area 2 to 5 covers device pixels 4 to 10. That area is damage in a later frame,
    // which lets the held back pixels join.
    const int x = box.x / s, y = box.y / s;
    gtk_widget_queue_draw_area(window_, x, y, (box.x + box.width + s - 1) / s - x,
                               (box.y + box.height + s - 1) / s - y);
  }
  cairo_region_destroy(joining);
}

void DrawnShape::preparePicture() {
  GdkWindow* window = gtk_widget_get_window(window_);
  const int s = scale();
  const int w = gtk_widget_get_allocated_width(window_) * s;
  const int h = gtk_widget_get_allocated_height(window_) * s;
  if (picture_ != nullptr && (cairo_image_surface_get_width(picture_) != w ||
                              cairo_image_surface_get_height(picture_) != h)) {
    cairo_surface_destroy(picture_);
    picture_ = nullptr;
  }
  if (picture_ == nullptr)
    picture_ = gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_ARGB32, w, h, s);
  if (drawn_ == nullptr) drawn_ = cairo_region_create();
}

cairo_region_t* DrawnShape::clipOf(cairo_t* cr) const {
  const double s = scale();
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  std::vector<cairo_rectangle_int_t> rects;
  for (int i = 0; i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& r = clip->rectangles[i];
    // Edges round outwards so that a partly covered pixel is read too: at scale 2, a clip from
    // 1.25 to 2.25 spans 2.5 to 4.5 and becomes x = 2, width 3.
    const int x = int(std::floor(r.x * s)), y = int(std::floor(r.y * s));
    rects.push_back(
        {x, y, int(std::ceil((r.x + r.width) * s)) - x, int(std::ceil((r.y + r.height) * s)) - y});
  }
  cairo_rectangle_list_destroy(clip);
  return cairo_region_create_rectangles(rects.data(), int(rects.size()));
}

void DrawnShape::read(const cairo_rectangle_int_t& area) {
  const int width = cairo_image_surface_get_width(picture_);
  const int height = cairo_image_surface_get_height(picture_);
  const int stride = cairo_image_surface_get_stride(picture_);
  const unsigned char* data = cairo_image_surface_get_data(picture_);
  // The damage may reach past the picture, and reading there would leave its memory.
  const int left = std::max(area.x, 0), right = std::min(area.x + area.width, width);
  const int top = std::max(area.y, 0), bottom = std::min(area.y + area.height, height);
  std::vector<cairo_rectangle_int_t> runs;
  for (int y = top; y < bottom; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = left; x < right; ++x) {
      if (!drawn(row[x], background_)) continue;
      const int from = x;
      while (x < right && drawn(row[x], background_)) ++x;
      // Neighbouring drawn pixels in a row become one rectangle, which keeps the region small:
      // pixels 10 to 14 give {10, y, 5, 1}. The pixel that ended the run is known not to be drawn,
      // so the outer loop may step over it.
      runs.push_back({from, y, x - from, 1});
    }
  }
  cairo_region_t* found = cairo_region_create_rectangles(runs.data(), int(runs.size()));
  cairo_region_union(drawn_, found);
  cairo_region_destroy(found);
}

void DrawnShape::unshape() {
  forget();
  apply(nullptr, 0);  // clear, as a compositor shows it
  unshaped_ = true;
}

void DrawnShape::reset() {
  if (unshaped_) return;  // a compositor shows it: nothing to hide
  forget();
  // An empty region, not null: null would show the whole window.
  apply(cairo_region_create(), 0);  // takes nothing in
}

void DrawnShape::forget() {
  if (picture_ != nullptr) cairo_surface_destroy(picture_);
  picture_ = nullptr;
  if (drawn_ != nullptr) cairo_region_destroy(drawn_);
  drawn_ = nullptr;
}

bool DrawnShape::takesIn(const cairo_region_t* shape) const {
  if (applied_ == nullptr) return false;  // shown whole already
  if (shape == nullptr) return true;
  cairo_region_t* joining = cairo_region_copy(shape);
  cairo_region_subtract(joining, applied_);
  const bool any = !cairo_region_is_empty(joining);
  cairo_region_destroy(joining);
  return any;
}

void DrawnShape::apply(cairo_region_t* shape, unsigned long joining) {
  // `shape` is owned here on each path: freed when it equals the current shape, which also spares
  // the server a request, or else kept as applied_.
  if (shape == applied_ ||
      (shape != nullptr && applied_ != nullptr && cairo_region_equal(shape, applied_))) {
    if (shape != nullptr) cairo_region_destroy(shape);
    return;
  }
  GdkWindow* window = gtk_widget_get_window(window_);
  Display* x = GDK_WINDOW_XDISPLAY(window);
  const ::Window id = GDK_WINDOW_XID(window);
  // The server paints the background where the shape takes pixels in, as it takes them.
  // Only there: GDK keeps the window without one, so that nothing is painted ahead of
  // GTK's frames where it is exposed otherwise (mapped, resized).
  const bool background = takesIn(shape);
  // The server handles these requests in order, so the background is in place when the shape
  // changes and gone again right after.
  if (background) XSetWindowBackground(x, id, joining);
  if (shape == nullptr) {
    XShapeCombineMask(x, id, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> rects(size_t(cairo_region_num_rectangles(shape)));
    for (size_t i = 0; i < rects.size(); ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(shape, int(i), &r);
      rects[i] = {short(r.x), short(r.y), static_cast<unsigned short>(r.width),
                  static_cast<unsigned short>(r.height)};
    }
    // Cairo keeps a region's rectangles sorted in bands by y, then x, which is the order YXBanded
    // promises the server.
    XShapeCombineRectangles(x, id, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                            YXBanded);
  }
  if (background) XSetWindowBackgroundPixmap(x, id, None);
  if (applied_ != nullptr) cairo_region_destroy(applied_);
  applied_ = shape;
}

}  // namespace tidewell
