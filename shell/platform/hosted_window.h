// HostedWindow: an ordinary titled, closable, fixed-size window for the settings and
// welcome windows, with a header bar. show() centres it the first time, raises it and
// logs whether it took the keyboard; with TIDEWELL_SNAPSHOT set it writes a PNG of
// the window to that path 4 s after it was shown. A window that grows past the bottom
// of its monitor's work area moves up.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/main_loop.h"

namespace tidewell {

class HostedWindow {
 public:
  HostedWindow(const std::string& title, GtkWidget* content, MainLoop& loop);
  ~HostedWindow();
  HostedWindow(const HostedWindow&) = delete;
  HostedWindow& operator=(const HostedWindow&) = delete;

  void show();
  GtkWindow* window() const { return window_; }
  GtkHeaderBar* header() const { return GTK_HEADER_BAR(header_); }
  // Writes the window as drawn now to `path` as PNG; false when it could not.
  bool snapshot(const std::string& path) const;
  // Hosted windows shown and not yet closed.
  static size_t openCount();

  // Called when the user closes the window.
  std::function<void()> onClose;

 private:
  static gboolean deleted(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean configured(GtkWidget*, GdkEventConfigure* event, gpointer self);

  MainLoop& loop_;
  GtkWindow* window_;
  GtkWidget* header_;
  std::vector<MainLoop::TimerId> timers_;
};

}  // namespace tidewell
