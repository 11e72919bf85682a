/*
 * Answers whether a shortcut is in use by walking the listed GSettings schemas and comparing each
 * text value, or each text in an array, with it. The comparison is made on hardware key codes and
 * modifiers, through the same Shortcut::fromKeyEvent for each candidate. The search stops at the
 * first match, and each level frees what it fetched before it returns.
 */
#include "shell/platform/desktop_shortcuts.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace tidewell::DesktopShortcuts {
namespace {

constexpr const char* kSchemas[] = {"org.gnome.desktop.wm.keybindings",
                                    "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
                                    "org.gnome.mutter.wayland.keybindings",
                                    "org.gnome.settings-daemon.plugins.media-keys"};

// Whether the accelerator text (GTK's syntax, "<Super>Tab") is the shortcut.
bool matches(const char* accelerator, const Shortcut& shortcut) {
  guint key = 0;
  guint* codes = nullptr;
  GdkModifierType mods{};
  gtk_accelerator_parse_with_keycode(accelerator, &key, &codes, &mods);
  bool found = false;
  // One key may sit on several hardware codes, so each is tried. The array ends with 0, and it
  // stays null or empty when the text names no key, which then matches nothing.
  for (guint* code = codes; code != nullptr && *code != 0 && !found; ++code)
    found = Shortcut::fromKeyEvent(*code, mods) == shortcut;
  g_free(codes);
  return found;
}

bool anyMatches(GVariant* value, const Shortcut& shortcut) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return matches(g_variant_get_string(value, nullptr), shortcut);
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return false;
  // Only the array is allocated here: its strings belong to `value`, so g_free suffices and
  // `value` must outlive the loop.
  const gchar** texts = g_variant_get_strv(value, nullptr);
  bool found = false;
  for (const gchar** t = texts; *t != nullptr && !found; ++t) found = matches(*t, shortcut);
  g_free(texts);
  return found;
}

bool takenIn(const char* id, const Shortcut& shortcut) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // Looked up first because GSettings aborts the process when asked for a schema that is not
  // installed.
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
  if (schema == nullptr) return false;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  gchar** keys = g_settings_schema_list_keys(schema);
  bool found = false;
  for (gchar** k = keys; *k != nullptr && !found; ++k) {
    GVariant* value = g_settings_get_value(settings, *k);
    found = anyMatches(value, shortcut);
    g_variant_unref(value);
  }
  g_strfreev(keys);
  g_object_unref(settings);
  g_settings_schema_unref(schema);
  return found;
}

}  // namespace

bool taken(const Shortcut& shortcut) {
  for (const char* id : kSchemas)
    if (takenIn(id, shortcut)) return true;
  return false;
}

}  // namespace tidewell::DesktopShortcuts
