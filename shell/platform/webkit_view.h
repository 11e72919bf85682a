// WebKit views for the pages: a private (ephemeral) web context per view with the
// frames scheme, the user script and the "tidewell" message handler; file access
// from file URLs and universal access off; developer extras and the context menu
// only with TIDEWELL_DEBUG. Each view sits in its own toplevel window, not shown.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>

#include "shell/web_host.h"

namespace tidewell {

namespace WebKitViews {
// A factory of views that serve frames from `framesDir`.
WebHost::ViewFactory factory(std::filesystem::path framesDir);
// The toplevel window that holds the view of `host` (made by this factory).
GtkWidget* window(WebHost& host);
}  // namespace WebKitViews

}  // namespace tidewell
