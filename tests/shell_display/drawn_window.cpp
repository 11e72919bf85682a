#include "shell_display/drawn_window.h"

#include <gtest/gtest.h>

#include "shell/platform/glib_main_loop.h"
#include "testkit/patience.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tidewell::testkit {
namespace {

// Whether the X server shows the window (GTK counts a window mapped once it asked for
// it): what is painted before that is lost.
bool onScreen(GtkWidget* top) {
  GdkWindow* window = gtk_widget_get_window(top);
  if (!gtk_widget_get_mapped(top) || window == nullptr) return false;
  XWindowAttributes attributes{};
  return XGetWindowAttributes(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), &attributes) &&
         attributes.map_state == IsViewable;
}

// Whether a stack in `widget`'s tree is crossfading.
bool inTransition(GtkWidget* widget) {
  if (GTK_IS_STACK(widget) && gtk_stack_get_transition_running(GTK_STACK(widget))) return true;
  if (!GTK_IS_CONTAINER(widget)) return false;
  bool found = false;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer found) {
        if (!*static_cast<bool*>(found)) *static_cast<bool*>(found) = inTransition(child);
      },
      &found);
  return found;
}

}  // namespace

void drawnFrame(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GlibMainLoop::runUntil([&] { return onScreen(top); }, patience)) {
    ADD_FAILURE() << "the window never came on the screen";
    return;
  }
  // A frame is counted as it begins; the X server may hold it before its paint (the
  // first ones, until the window is mapped): it has painted once it says so.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(top);
  int painted = 0;
  const gulong heard = g_signal_connect_swapped(
      clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
  gtk_widget_queue_draw(top);
  if (!GlibMainLoop::runUntil([&] { return painted > 0; }, patience))
    ADD_FAILURE() << "no frame of the window was painted";
  g_signal_handler_disconnect(clock, heard);
  // Painted on the server, for a screenshot another client takes as well.
  gdk_display_sync(gtk_widget_get_display(top));
}

void drawnAtRest(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GlibMainLoop::runUntil([&] { return !inTransition(top); }, patience))
    ADD_FAILURE() << "a transition of the window never ended";
  drawnFrame(top);
}

}  // namespace tidewell::testkit
