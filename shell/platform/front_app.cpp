/*
 * Prefers the name of the window's class group and falls back to that of its application, through
 * one libwnck handle kept for the life of the process.
 */
#include "shell/platform/front_app.h"

#include <unistd.h>

#define WNCK_I_KNOW_THIS_IS_UNSTABLE
#include <libwnck/libwnck.h>

namespace tidewell {

std::string frontApplication() {
  static WnckHandle* handle = wnck_handle_new(WNCK_CLIENT_TYPE_APPLICATION);
  WnckScreen* screen = wnck_handle_get_default_screen(handle);
  if (screen == nullptr) return "";
  // Without this, libwnck would answer from what the main loop has handled so far, which may be an
  // older active window.
  wnck_screen_force_update(screen);
  WnckWindow* window = wnck_screen_get_active_window(screen);
  if (window == nullptr || wnck_window_get_pid(window) == getpid()) return "";
  if (WnckClassGroup* group = wnck_window_get_class_group(window)) {
    const char* name = wnck_class_group_get_name(group);
    if (name != nullptr && *name != '\0') return name;
  }
  WnckApplication* app = wnck_window_get_application(window);
  const char* name = app ? wnck_application_get_name(app) : nullptr;
  return name ? name : "";
}

}  // namespace tidewell
