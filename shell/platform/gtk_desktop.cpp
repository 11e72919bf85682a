#include "shell/platform/gtk_desktop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tidewell {

void GtkDesktop::copyText(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
}

void GtkDesktop::openMarkdown(const std::filesystem::path& file) {
  GFile* f = g_file_new_for_path(file.c_str());
  gchar* uri = g_file_get_uri(f);
  g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  g_free(uri);
  g_object_unref(f);
}

std::optional<std::string> GtkDesktop::markdownApp() {
  GAppInfo* app = g_app_info_get_default_for_type("text/markdown", FALSE);
  if (!app) return std::nullopt;
  std::string name = g_app_info_get_display_name(app);
  g_object_unref(app);
  return name;
}

}  // namespace tidewell
