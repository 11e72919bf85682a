// GtkLook: what the desktop asks of the application's look, read from GTK's settings:
// a dark or a light appearance (the dark variant preferred, or a dark theme: the
// settings WebKit's pages follow too), and whether to animate at all
// ("gtk-enable-animations", off where the user asked for reduced motion).
// FrameTicks: work done on every frame of a widget's frame clock, for animations. The
// time they read is the frame clock's, or one a test steps for a window (steppedTime),
// so that where an animation is on a frame does not hang on how fast frames come.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/motion.h"

namespace tidewell {

namespace GtkLook {
bool dark();
bool animations();
// Draws `widget` again whenever the appearance changes.
void redrawOnChange(GtkWidget* widget);
}  // namespace GtkLook

class FrameTicks {
 public:
  explicit FrameTicks(GtkWidget* widget);
  ~FrameTicks();
  FrameTicks(const FrameTicks&) = delete;
  FrameTicks& operator=(const FrameTicks&) = delete;

  // Calls `frame` with the seconds since the first frame (0 on it), on every frame
  // until it returns false or stop() is called; replaces the work under way.
  void start(std::function<bool(double elapsed)> frame);
  // One transition: `step` gets its eased progress on every frame and 1 on the last;
  // where the desktop asks for no animations, 1 at once.
  void animate(const Transition& transition, std::function<void(double)> step);
  void stop();
  bool running() const { return tick_ != 0; }

  // From now on the ticks of `window`'s widgets read `*time` (in microseconds) instead
  // of the frame clock's time; nullptr gives them the frame clock's back. `*time`
  // outlives the window or that call.
  static void steppedTime(GtkWidget* window, const gint64* time);

 private:
  static gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  static gint64 now(GtkWidget* widget, GdkFrameClock* clock);

  GtkWidget* widget_;
  guint tick_ = 0;
  gint64 first_ = -1;
  std::function<bool(double)> frame_;
};

}  // namespace tidewell
