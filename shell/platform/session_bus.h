// SessionBus: the application's methods on the D-Bus session bus. The running copy
// owns "dev.tidewell.Tidewell" with the method ToggleCommandBar, so a desktop shortcut
// can run `tidewell --toggle-command-bar` where no global key grab exists (Wayland).
// With TIDEWELL_DEBUG, a second name takes debug commands through the method Command.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace tidewell {

class SessionBus {
 public:
  using Command = std::function<void(const std::string&)>;

  static constexpr const char* kName = "dev.tidewell.Tidewell";
  static constexpr const char* kPath = "/dev/tidewell/Tidewell";
  static constexpr const char* kDebugPath = "/dev/tidewell/Debug";
  static constexpr const char* kDebugInterface = "dev.tidewell.Debug";

  // Owns the application's name; `toggle` runs on the main loop for each call. Only
  // where a session bus is set up: a bus started on demand for a bare X session slows
  // the start by seconds and serves no desktop shortcut.
  static void ownApplication(std::function<void()> toggle);
  // Owns `busName` with the debug method; `command` runs for each call.
  static void ownDebug(const std::string& busName, Command command);
  // Asks the running copy to toggle its command bar: the process's exit status.
  static int toggleRunningCopy();
};

}  // namespace tidewell
