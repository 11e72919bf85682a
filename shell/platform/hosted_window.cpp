/*
 * Wraps a widget in a fixed-size dialog window with a title bar, and keeps a process-wide set of
 * the windows that are open. show() adds the window to that set; closing it hides it and takes it
 * out, so the same object can be shown again. Delayed work started by show() captures the object,
 * so its timers are kept and cancelled on destruction.
 */
#include "shell/platform/hosted_window.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "shell/shell_log.h"

namespace tidewell {
namespace {

std::set<const HostedWindow*>& openWindows() {
  static std::set<const HostedWindow*> open;
  return open;
}

}  // namespace

HostedWindow::HostedWindow(const std::string& title, GtkWidget* content, MainLoop& loop)
    : loop_(loop), window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
  // Holds a reference of our own, so window_ stays a valid object through gtk_widget_destroy()
  // until the destructor lets go of it.
  g_object_ref_sink(window_);
  header_ = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header_), title.c_str());
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header_), ":close");
  gtk_window_set_titlebar(window_, header_);
  gtk_window_set_title(window_, title.c_str());
  gtk_window_set_resizable(window_, FALSE);
  gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_add(GTK_CONTAINER(window_), content);
  g_signal_connect(window_, "delete-event", G_CALLBACK(deleted), this);
  // The application's keys (Ctrl+Q, Ctrl+, …) work in its windows.
  if (GApplication* app = g_application_get_default(); GTK_IS_APPLICATION(app))
    gtk_window_set_application(window_, GTK_APPLICATION(app));
  g_signal_connect(window_, "configure-event", G_CALLBACK(configured), this);
}

HostedWindow::~HostedWindow() {
  // The timers' callbacks use `this`, so they are cancelled before anything is torn down.
  for (MainLoop::TimerId t : timers_) loop_.cancel(t);
  openWindows().erase(this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
}

size_t HostedWindow::openCount() { return openWindows().size(); }

void HostedWindow::show() {
  // Only a hidden window is centred; one already on screen stays where the user moved it. The set
  // likewise counts a window shown twice once.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_)))
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  openWindows().insert(this);
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  if (const char* path = std::getenv("TIDEWELL_SNAPSHOT")) {
    // The path is copied into a string because the environment's memory is not ours to hold for
    // four seconds.
    timers_.push_back(loop_.after(std::chrono::seconds(4), [this, file = std::string(path)] {
      if (snapshot(file)) plog("Tidewell: snapshot written");
    }));
  }
  timers_.push_back(loop_.after(std::chrono::milliseconds(100), [this] {
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return;  // closed meanwhile: it stays so
    gtk_window_present(window_);
    bool active = gtk_window_is_active(window_);
    bool key = gtk_window_has_toplevel_focus(window_);
    plog("Tidewell: window '" + std::string(gtk_window_get_title(window_)) + "' shown (active: " +
         (active ? "true" : "false") + ", key: " + (key ? "true" : "false") + ")");
  }));
}

bool HostedWindow::snapshot(const std::string& path) const {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window_));
  if (shown == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  // What the window shows on screen, title bar included.
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(shown, 0, 0, gdk_window_get_width(shown),
                                                  gdk_window_get_height(shown));
  if (picture == nullptr) return false;
  bool ok = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return ok;
}

// Moves the window up when its lower edge passes the work area, as when its content grows. With a
// work area from y = 30 to 1080, a window 500 high at y = 700 would end at 1200, so it moves to
// 580. A window taller than the area goes to its top, which keeps the title bar in reach.
gboolean HostedWindow::configured(GtkWidget* widget, GdkEventConfigure* event, gpointer self) {
  GdkWindow* shown = gtk_widget_get_window(widget);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), shown);
  if (monitor == nullptr) return FALSE;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  int bottom = work.y + work.height;
  if (event->y + event->height > bottom) {
    gtk_window_move(static_cast<HostedWindow*>(self)->window_, event->x,
                    std::max(work.y, bottom - event->height));
  }
  return FALSE;
}

gboolean HostedWindow::deleted(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<HostedWindow*>(self);
  // Taken out of the set before onClose runs, so openCount() there no longer includes this window.
  openWindows().erase(w);
  gtk_widget_hide(GTK_WIDGET(w->window_));
  if (w->onClose) w->onClose();  // may destroy `w`
  // TRUE stops GTK's default handling, which would destroy the window. Nothing may touch `w` after
  // onClose.
  return TRUE;
}

}  // namespace tidewell
