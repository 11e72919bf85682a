/*
 * Reads GTK's appearance settings afresh at each call, and runs one function at a time per
 * FrameTicks from a widget's tick callback. start() stops the work under way and registers tick(),
 * which passes on the elapsed seconds until the function returns false. A `tick_` of 0 means idle.
 * GObject nulls `widget_` when the widget goes, after which start() does nothing.
 */
#include "shell/platform/gtk_look.h"

namespace tidewell {

namespace {
constexpr const char* kSteppedTime = "tidewell-stepped-time";
}  // namespace

namespace GtkLook {

bool dark() {
  gboolean prefer = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer,
               "gtk-theme-name", &theme, nullptr);
  bool darkTheme =
      theme != nullptr && (g_str_has_suffix(theme, "-dark") || g_str_has_suffix(theme, "-Dark") ||
                           g_str_has_suffix(theme, ":dark"));
  g_free(theme);
  // GTK_THEME, as in "Adwaita:dark", overrides the theme without changing the settings read above.
  const char* forced = g_getenv("GTK_THEME");
  return prefer || darkTheme || (forced != nullptr && g_str_has_suffix(forced, ":dark"));
}

bool animations() {
  gboolean on = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &on, nullptr);
  return on;
}

void redrawOnChange(GtkWidget* widget) {
  for (const char* setting :
       {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"}) {
    // The settings outlive the widget; connecting by object drops the handler when the widget is
    // finalized.
    g_signal_connect_object(gtk_settings_get_default(), setting,
                            G_CALLBACK(+[](GtkSettings*, GParamSpec*, gpointer w) {
                              gtk_widget_queue_draw(GTK_WIDGET(w));
                            }),
                            widget, GConnectFlags(0));
  }
}

}  // namespace GtkLook

FrameTicks::FrameTicks(GtkWidget* widget) : widget_(widget) {
  // GObject keeps the address of `widget_`, so this object must stay where it is, and the
  // destructor must take the address back.
  g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

FrameTicks::~FrameTicks() {
  stop();
  if (widget_ != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
}

void FrameTicks::start(std::function<bool(double)> frame) {
  stop();
  if (widget_ == nullptr) return;
  frame_ = std::move(frame);
  // Negative means no frame yet: the first tick stores its own time and so passes 0.
  first_ = -1;
  tick_ = gtk_widget_add_tick_callback(widget_, &FrameTicks::tick, this, nullptr);
}

void FrameTicks::animate(const Transition& transition, std::function<void(double)> step) {
  if (!GtkLook::animations()) {
    // Ends the earlier work first, so that no later frame of it overwrites the final step.
    stop();
    step(1);
    return;
  }
  start([transition, step = std::move(step)](double elapsed) {
    step(transition.at(elapsed));
    return !transition.done(elapsed);
  });
}

void FrameTicks::stop() {
  // A widget that is gone took its callback with it.
  if (tick_ != 0 && widget_ != nullptr) gtk_widget_remove_tick_callback(widget_, tick_);
  tick_ = 0;
  frame_ = nullptr;
}

void FrameTicks::steppedTime(GtkWidget* window, const gint64* time) {
  g_object_set_data(G_OBJECT(window), kSteppedTime, const_cast<gint64*>(time));
}

gint64 FrameTicks::now(GtkWidget* widget, GdkFrameClock* clock) {
  const auto* stepped = static_cast<const gint64*>(
      g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(widget)), kSteppedTime));
  return stepped != nullptr ? *stepped : gdk_frame_clock_get_frame_time(clock);
}

gboolean FrameTicks::tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self) {
  auto* ticks = static_cast<FrameTicks*>(self);
  gint64 now = FrameTicks::now(widget, clock);
  if (ticks->first_ < 0) ticks->first_ = now;
  // The work may replace itself (start) or end the ticks (stop): keep it alive meanwhile.
  guint id = ticks->tick_;
  std::function<bool(double)> frame = ticks->frame_;
  // Times are in microseconds: 250000 after the first frame gives 0.25.
  bool more = frame(static_cast<double>(now - ticks->first_) / G_USEC_PER_SEC);
  // After start() within the work, `tick_` holds the new callback's id; returning here removes
  // only the old callback and leaves the new state alone.
  if (ticks->tick_ != id) return G_SOURCE_REMOVE;  // replaced or stopped meanwhile
  if (more) return G_SOURCE_CONTINUE;
  // No call to stop() is needed, as the return value removes the callback.
  ticks->tick_ = 0;
  ticks->frame_ = nullptr;
  return G_SOURCE_REMOVE;
}

}  // namespace tidewell
