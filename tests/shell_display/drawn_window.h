// What a display test waits for before it reads a window of its own process on the
// screen: a frame of the window painted after the change it checks. GTK lays a change
// out and paints it on the window's next frame; every task the main loop was given
// before (a model's change, a closed window let go) runs ahead of that frame.
#pragma once

#include <gtk/gtk.h>

namespace tidewell::testkit {

// Waits until the toplevel of `widget` is on the screen (the X server mapped it) and a
// frame of it painted after this call has reached the server. Fails the running test
// when none comes within the tests' patience.
void drawnFrame(GtkWidget* widget);
// The same once every stack in the window has ended its transition (a tab or a step
// crossfades into the next).
void drawnAtRest(GtkWidget* widget);

}  // namespace tidewell::testkit
