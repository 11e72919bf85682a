#include "shell/platform/gtk_panel.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "shell/page_mark.h"
#include "shell/platform/webkit_view.h"

namespace tidewell {

namespace {

void roundedRect(cairo_t* cr, const Rect& r, double radius) {
  double rad = std::min(radius, std::min(r.w, r.h) / 2);
  constexpr double quarter = M_PI / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.right() - rad, r.y + rad, rad, -quarter, 0);
  cairo_arc(cr, r.right() - rad, r.bottom() - rad, rad, 0, quarter);
  cairo_arc(cr, r.x + rad, r.bottom() - rad, rad, quarter, 2 * quarter);
  cairo_arc(cr, r.x + rad, r.y + rad, rad, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

// The pixels of `r` with rounded corners (those whose centres lie inside), as a region.
cairo_region_t* roundedRegion(const Rect& r, double radius) {
  const double rad = std::max(0.0, std::min(radius, std::min(r.w, r.h) / 2));
  std::vector<cairo_rectangle_int_t> rows;
  for (int y = int(std::ceil(r.y - 0.5)); y + 0.5 < r.bottom(); ++y) {
    const double centre = y + 0.5;
    const double dy = std::max({r.y + rad - centre, centre - (r.bottom() - rad), 0.0});
    const double inset = rad - std::sqrt(std::max(rad * rad - dy * dy, 0.0));
    const int left = int(std::ceil(r.x + inset - 0.5));
    const int right = int(std::ceil(r.right() - inset - 0.5));
    if (right > left) rows.push_back({left, y, right - left, 1});
  }
  return cairo_region_create_rectangles(rows.data(), int(rows.size()));
}

// The glass's fill in the desktop's look (0xRRGGBB): the pages' own surface. It is
// translucent where a compositor shows the desktop through it, else opaque.
uint32_t glassFill(bool dark) { return dark ? 0x1f1f21 : 0xf7f7fa; }
constexpr double kGlassAlpha = 0.86;

// `r` in device pixels at `scale`.
Rect scaled(const Rect& r, double scale) {
  return {r.x * scale, r.y * scale, r.w * scale, r.h * scale};
}

// The whole pixels that `r` touches, and a pixel more on every side.
cairo_rectangle_int_t around(const Rect& r) {
  const int x = int(std::floor(r.x)) - 1, y = int(std::floor(r.y)) - 1;
  return {x, y, int(std::ceil(r.right())) + 1 - x, int(std::ceil(r.bottom())) + 1 - y};
}

// Unites `region` with its mirror about the middle of the rows from `top`, `height` high.
void uniteMirror(cairo_region_t* region, int top, int height) {
  std::vector<cairo_rectangle_int_t> mirror(size_t(cairo_region_num_rectangles(region)));
  for (size_t i = 0; i < mirror.size(); ++i) {
    cairo_region_get_rectangle(region, int(i), &mirror[i]);
    mirror[i].y = 2 * top + height - mirror[i].y - mirror[i].height;
  }
  cairo_region_t* mirrored = cairo_region_create_rectangles(mirror.data(), int(mirror.size()));
  cairo_region_union(region, mirrored);
  cairo_region_destroy(mirrored);
}

// Makes every pixel within the clip of `cr` clear, or those of `area` within it.
void clear(cairo_t* cr, const std::optional<Rect>& area = std::nullopt) {
  cairo_save(cr);
  if (area) {
    cairo_rectangle(cr, area->x, area->y, area->w, area->h);
    cairo_clip(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// Where the page in `view` draws its mark (PageMark), in its window.
Rect markArea(GtkWidget* view) {
  GtkAllocation at;
  gtk_widget_get_allocation(view, &at);
  return {double(at.x), double(at.y), PageMark::width, PageMark::height};
}

// Whether one of the application's other windows holds the keyboard.
bool anotherWindowFocused(GtkWidget* self) {
  GList* windows = gtk_window_list_toplevels();
  bool found = false;
  for (GList* w = windows; w && !found; w = w->next) {
    auto* widget = static_cast<GtkWidget*>(w->data);
    found = widget != self && gtk_window_has_toplevel_focus(GTK_WINDOW(widget));
  }
  g_list_free(windows);
  return found;
}

// The mouse buttons held now: 1 left, 2 right, 4 middle.
unsigned heldButtons() {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return 0;
  GdkModifierType mask{};
  gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
  return ((mask & GDK_BUTTON1_MASK) ? 1u : 0u) | ((mask & GDK_BUTTON3_MASK) ? 2u : 0u) |
         ((mask & GDK_BUTTON2_MASK) ? 4u : 0u);
}

// The islands `t` of the way from `from` to `to`, as they are drawn: the frames of
// both move linearly with the split. No upper island counts as a split at the top
// with no gap, which is where the lower island then is.
Islands islandsBetween(Islands from, Islands to, double t) {
  auto flat = [](Islands i) { return i.top < 1 ? Islands{0, 0} : i; };
  from = flat(from);
  to = flat(to);
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(from.top, to.top), mix(from.gap, to.gap)};
}

}  // namespace

GtkPanelWindow::GtkPanelWindow(GtkWidget* window, RawInput& rawInput)
    : window_(window), rawInput_(rawInput) {
  GtkWindow* w = GTK_WINDOW(window_);
  GdkScreen* screen = gtk_widget_get_screen(window_);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_stick(w);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_accept_focus(w, FALSE);
  g_signal_connect(window_, "draw", G_CALLBACK(&GtkPanelWindow::draw), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkPanelWindow::focusIn), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkPanelWindow::focusOut), this);
  // After GTK has handed the key to the page: Escape reaches the panel only when the
  // page leaves it unhandled (WebKit then gives the key back to the window).
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(&GtkPanelWindow::keyPress), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&GtkPanelWindow::mapped), this);
  GtkLook::redrawOnChange(window_);
  // A new look restyles the window.
  g_signal_connect_swapped(window_, "style-updated",
                           G_CALLBACK(&GtkPanelWindow::matchViewBackground), this);
  matchViewBackground(this);
  gtk_widget_realize(window_);
  gdk_window_set_invalidate_handler(gtk_widget_get_window(window_), &GtkPanelWindow::invalidated);
  shape_.reset();  // nothing shows before the first frame
}

GtkPanelWindow::~GtkPanelWindow() {
  if (focusCheck_ != 0) g_source_remove(focusCheck_);
  if (markTicks_ != 0) gtk_widget_remove_tick_callback(window_, markTicks_);
  g_signal_handlers_disconnect_by_data(window_, this);
}

void GtkPanelWindow::matchViewBackground(GtkPanelWindow* panel) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(panel->window_));
  if (view != nullptr && !WebKitViews::composited(view))
    WebKitViews::setBackground(view, glassFill(GtkLook::dark()));
}

GlassSurface& GtkPanelWindow::glass() { return glass_; }

void GtkPanelWindow::setFrame(const Rect& frame) {
  frameTicks_.stop();
  frame_ = frame;
  place(frame);
}

void GtkPanelWindow::place(const Rect& frame) {
  placed_ = frame;
  int x = static_cast<int>(std::lround(frame.x)), y = static_cast<int>(std::lround(frame.y));
  int w = static_cast<int>(std::lround(frame.w)), h = static_cast<int>(std::lround(frame.h));
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_widget_set_size_request(window_, w, h);
  gtk_window_resize(window, w, h);
  gtk_window_move(window, x, y);
  if (GdkWindow* g = gtk_widget_get_window(window_)) gdk_window_move_resize(g, x, y, w, h);
}

bool GtkPanelWindow::visible() const { return gtk_widget_get_visible(window_); }

bool GtkPanelWindow::focused() const { return gtk_window_has_toplevel_focus(GTK_WINDOW(window_)); }

void GtkPanelWindow::show(bool focus) {
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_accept_focus(w, focus);
  gtk_widget_show(window_);
  setFrame(frame_);
  applyInputShape();
  // A window kept to what is drawn in it shows nothing until it is drawn.
  gtk_widget_queue_draw(window_);
  GdkWindow* g = gtk_widget_get_window(window_);
  gdk_window_raise(g);
  if (!focus) return;
  gtk_widget_grab_focus(gtk_bin_get_child(GTK_BIN(window_)));
  // The X server gives the keyboard only to a mapped window.
  if (gtk_widget_get_mapped(window_)) {
    gdk_window_focus(g, gdk_x11_get_server_time(g));
  } else {
    focusOnMap_ = true;
  }
}

gboolean GtkPanelWindow::mapped(GtkWidget*, GdkEvent*, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  if (panel->focusOnMap_) {
    panel->focusOnMap_ = false;
    GdkWindow* g = gtk_widget_get_window(panel->window_);
    gdk_window_focus(g, gdk_x11_get_server_time(g));
  }
  return FALSE;
}

void GtkPanelWindow::hide() {
  focusOnMap_ = false;
  gtk_widget_hide(window_);
  shape_.reset();
}

void GtkPanelWindow::setInputArea(const std::optional<Rect>& area) {
  inputArea_ = area;
  applyInputShape();
}

void GtkPanelWindow::applyInputShape() {
  GdkWindow* g = gtk_widget_get_window(window_);
  if (g == nullptr) return;
  cairo_region_t* shape = inputArea_ ? roundedRegion(*inputArea_, glassFill_.radius) : nullptr;
  gdk_window_input_shape_combine_region(g, shape, 0, 0);
  if (shape != nullptr) cairo_region_destroy(shape);
}

void GtkPanelWindow::watchPresses(std::function<void(Point)> onPress) {
  presses_ = rawInput_.subscribe(
      RawInput::buttons,
      [onPress = std::move(onPress)](const RawInput::Press& press) { onPress(press.at); });
}

void GtkPanelWindow::stopPresses() { presses_.end(); }

void GtkPanelWindow::holdPage(std::optional<uint64_t> until) {
  const std::optional<uint32_t> mark = until ? std::optional(PageMark::of(*until)) : std::nullopt;
  if (mark == pageHeld_) return;
  pageHeld_ = mark;
  gtk_widget_queue_draw(window_);
  if (pageHeld_ && markTicks_ == 0) {
    markTicks_ = gtk_widget_add_tick_callback(window_, &GtkPanelWindow::lookForMark, this, nullptr);
  } else if (!pageHeld_ && markTicks_ != 0) {
    gtk_widget_remove_tick_callback(window_, markTicks_);
    markTicks_ = 0;
  }
}

gboolean GtkPanelWindow::lookForMark(GtkWidget*, GdkFrameClock*, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  if (!panel->pageHeld_) {
    panel->markTicks_ = 0;
    return G_SOURCE_REMOVE;
  }
  panel->takeMarkedFrame();
  return G_SOURCE_CONTINUE;
}

void GtkPanelWindow::takeMarkedFrame() {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window_));
  if (!pageHeld_ || view == nullptr || markOf(view) != pageHeld_) return;
  // The frame the hold waits for: the page again, over all of the window (what was drawn
  // of it while held left the page out).
  holdPage(std::nullopt);
  if (onPageShown) onPageShown();
}

void GtkPanelWindow::animateFrame(const Rect& frame) {
  // From where the window is now (a resize under way goes on from its place).
  Rect from = placed_;
  frame_ = frame;
  frameTicks_.animate(Motion::barResize,
                      [this, from, frame](double t) { place(Motion::blend(from, frame, t)); });
}

void GtkPanelWindow::layoutIslands(const Islands& islands, bool animated) {
  // From where they are drawn now: a move under way goes on from its place.
  changeGlass([&] {
    islandsFrom_ = islands_ ? islandsBetween(islandsFrom_, *islands_, islandsProgress_) : islands;
    islands_ = islands;
    islandsProgress_ = 1;
  });
  if (!animated) return islandTicks_.stop();
  islandTicks_.animate(Motion::islandSplit,
                       [this](double t) { changeGlass([&] { islandsProgress_ = t; }); });
}

cairo_rectangle_int_t GtkPanelWindow::Fill::middle() const {
  const double in = radius + 1;
  const int x = int(std::ceil(frame.x + in)), y = int(std::ceil(frame.y + in));
  return {x, y, std::max(0, int(std::floor(frame.right() - in)) - x),
          std::max(0, int(std::floor(frame.bottom() - in)) - y)};
}

std::vector<GtkPanelWindow::Fill> GtkPanelWindow::fills() const {
  std::vector<Fill> fills;
  if (islands_) {
    const double w = gtk_widget_get_allocated_width(window_);
    const double h = gtk_widget_get_allocated_height(window_);
    auto now = [&](const Rect& from, const Rect& to) {
      return Motion::blend(from, to, islandsProgress_);
    };
    if (islands_->top >= 1)
      fills.push_back({now(islandsFrom_.upper(w), islands_->upper(w)), 1, 22});
    fills.push_back({now(islandsFrom_.lower(w, h), islands_->lower(w, h)), 1, 22});
  }
  if (glassVisible_) fills.push_back(glassFill_);
  return fills;
}

void GtkPanelWindow::changeGlass(const std::function<void()>& change) {
  const std::vector<Fill> before = fills();
  change();
  const std::vector<Fill> now = fills();
  // The boxes of both (with their edges' hairline), less the middles that a fill keeps:
  // a fill is one colour all over, bar its edge and corners.
  cairo_region_t* changed = cairo_region_create();
  for (const auto* fills : {&before, &now}) {
    for (const Fill& f : *fills) {
      const cairo_rectangle_int_t b = around(f.frame);
      cairo_region_union_rectangle(changed, &b);
    }
  }
  for (size_t i = 0; i < std::min(before.size(), now.size()); ++i) {
    if (before[i].alpha != now[i].alpha) continue;
    const cairo_rectangle_int_t kept = before[i].middle(), other = now[i].middle();
    cairo_region_t* middle = cairo_region_create_rectangle(&kept);
    cairo_region_intersect_rectangle(middle, &other);
    cairo_region_subtract(changed, middle);
    cairo_region_destroy(middle);
  }
  gtk_widget_queue_draw_region(window_, changed);
  cairo_region_destroy(changed);
}

void GtkPanelWindow::Glass::setVisible(bool visible) {
  owner_.changeGlass([&] { owner_.glassVisible_ = visible; });
}

void GtkPanelWindow::Glass::setFrame(const Rect& frame) {
  owner_.changeGlass([&] { owner_.glassFill_.frame = frame; });
}

void GtkPanelWindow::Glass::setAlpha(double alpha) {
  owner_.changeGlass([&] { owner_.glassFill_.alpha = alpha; });
}

gboolean GtkPanelWindow::draw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  // A frame that ends the hold is drawn whole, with the glass the page gave for it.
  panel->takeMarkedFrame();
  const bool opaque = !WebKitViews::composited(gtk_bin_get_child(GTK_BIN(panel->window_)));
  if (!opaque && gdk_screen_is_composited(gtk_widget_get_screen(panel->window_))) {
    panel->shape_.unshape();
    panel->paint(cr, kGlassAlpha);
    return TRUE;  // the page is drawn: GTK draws no child
  }
  // The glass is drawn whole, whatever the page draws over it (an opaque page shows the
  // glass's colour where it has drawn nothing yet).
  const int scale = panel->shape_.scale();
  cairo_region_t* glass = cairo_region_create();
  for (const Fill& f : panel->fills()) {
    cairo_region_t* fill = roundedRegion(scaled(f.frame, scale), f.radius * scale);
    cairo_region_union(glass, fill);
    cairo_region_destroy(fill);
  }
  // What the shape takes in shows the glass's colour until the frame reaches it.
  const uint32_t fill = glassFill(GtkLook::dark());
  panel->shape_.paint(
      cr, [panel](cairo_t* picture) { panel->paint(picture, 1); }, glass,
      opaque ? std::optional(fill) : std::nullopt, fill);
  cairo_region_destroy(glass);
  return TRUE;
}

void GtkPanelWindow::paint(cairo_t* cr, double glassAlpha) {
  clear(cr);
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(window_))) {
    gtk_container_propagate_draw(GTK_CONTAINER(window_), view, cr);
    // A held page is drawn all the same, and then cleared: WebKit goes on to its next
    // frame only once the view has shown the one it has. Of a page shown, its mark.
    clear(cr, pageHeld_ ? std::nullopt : std::optional(markArea(view)));
  }
  // The glass goes beneath the page: a frosted fill in the pages' own surface colour,
  // with a hairline edge.
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
  const bool dark = GtkLook::dark();
  const uint32_t fill = glassFill(dark);
  const double edge = dark ? 1 : 0;
  for (const Fill& f : fills()) {
    roundedRect(cr, f.frame, f.radius);
    cairo_set_source_rgba(cr, edge, edge, edge, 0.12 * f.alpha);
    cairo_set_line_width(cr, 1);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgba(cr, ((fill >> 16) & 255) / 255.0, ((fill >> 8) & 255) / 255.0,
                          (fill & 255) / 255.0, glassAlpha * f.alpha);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

std::optional<uint32_t> GtkPanelWindow::markOf(GtkWidget* view) const {
  // The mark's column whole, top to bottom: a composited frame is filled upside down
  // about the page's middle (see above).
  const int s = shape_.scale();
  const Rect area = markArea(view);
  const int height = gtk_widget_get_allocated_height(view);
  if (height < PageMark::height) return std::nullopt;
  cairo_surface_t* column =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, PageMark::width * s, height * s);
  cairo_surface_set_device_scale(column, s, s);
  cairo_t* cr = cairo_create(column);
  cairo_translate(cr, -area.x, -area.y);
  gtk_container_propagate_draw(GTK_CONTAINER(window_), view, cr);
  cairo_destroy(cr);
  cairo_surface_flush(column);
  // The middle of each of the mark's pixels, in the first of its rows.
  const auto* row = reinterpret_cast<const uint32_t*>(
      cairo_image_surface_get_data(column) +
      size_t(s / 2) * size_t(cairo_image_surface_get_stride(column)));
  const std::optional<uint32_t> mark = PageMark::read(row[s / 2], row[s + s / 2]);
  cairo_surface_destroy(column);
  return mark;
}

void GtkPanelWindow::invalidated(GdkWindow* window, cairo_region_t* region) {
  gpointer toplevel = nullptr;
  gdk_window_get_user_data(window, &toplevel);
  GtkWidget* view = GTK_IS_BIN(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
  if (view == nullptr || !WebKitViews::composited(view)) return;
  GtkAllocation at;
  gtk_widget_get_allocation(view, &at);
  uniteMirror(region, at.y, at.height);
}

gboolean GtkPanelWindow::focusIn(GtkWidget*, GdkEvent*, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  if (panel->onFocusIn) panel->onFocusIn();
  return FALSE;
}

gboolean GtkPanelWindow::focusOut(GtkWidget*, GdkEvent*, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  if (panel->focusCheck_ != 0) return FALSE;
  // A key grab (the global shortcut's own key press, a menu) takes the keyboard away
  // for a moment and gives it back: only a loss that lasts counts.
  panel->focusCheck_ = g_timeout_add(
      150,
      [](gpointer self) -> gboolean {
        auto* panel = static_cast<GtkPanelWindow*>(self);
        panel->focusCheck_ = 0;
        if (!panel->focused() && panel->visible() && panel->onFocusOut)
          panel->onFocusOut(anotherWindowFocused(panel->window_), heldButtons());
        return G_SOURCE_REMOVE;
      },
      panel);
  return FALSE;
}

gboolean GtkPanelWindow::keyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* panel = static_cast<GtkPanelWindow*>(self);
  if (event->keyval != GDK_KEY_Escape || !panel->onEscape) return FALSE;
  panel->onEscape();
  return TRUE;
}

}  // namespace tidewell
