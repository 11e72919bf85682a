// WebKit views for the pages: the views of one factory share one private (ephemeral)
// web context, and so one network process, with the frames scheme; each view has the
// user script and the "tidewell" message handler; file access from file URLs and
// universal access off; developer extras and the context menu only with
// TIDEWELL_DEBUG. Each view sits in its own toplevel window, not shown. Views draw
// through WebKit's compositor, with a clear background, where a GPU renders; elsewhere
// (and wherever WEBKIT_DISABLE_COMPOSITING_MODE is set) they draw without it, on an
// opaque background (black, until the view's window gives it its own colour), and
// without the pages' shadows. WEBKIT_FORCE_COMPOSITING_MODE keeps the compositor.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>

#include "shell/web_host.h"

namespace tidewell {

namespace WebKitViews {
// A factory of views, sharing one web context, that serve frames from `framesDir`.
WebHost::ViewFactory factory(std::filesystem::path framesDir);
// Whether `view` draws through WebKit's compositor, and so keeps a clear background
// (true for a widget that is no web view).
bool composited(GtkWidget* view);
// Gives a view drawn without WebKit's compositor the opaque background `rgb`
// (0xRRGGBB), which WebKit paints wherever the page draws nothing.
void setBackground(GtkWidget* view, uint32_t rgb);
// The toplevel window that holds the view of `host` (made by this factory).
GtkWidget* window(WebHost& host);
}  // namespace WebKitViews

}  // namespace tidewell
