// SetupWindows: the application's one settings window and one welcome window, each
// made with a fresh settings model when opened and forgotten when closed.
#pragma once

#include <functional>
#include <memory>

#include "shell/main_loop.h"
#include "shell/platform/settings_views.h"
#include "shell/platform/welcome_window.h"
#include "shell/window_slot.h"

namespace tidewell {

class SetupWindows {
 public:
  explicit SetupWindows(MainLoop& loop) : settings_(loop), welcome_(loop), loop_(loop) {}

  // Opens the settings window, or brings the open one forward.
  void showSettings(const SettingsModel::Services& services);
  // Opens the welcome window; `finish` runs when the user finishes it.
  void showWelcome(const SettingsModel::Services& services, std::function<void()> finish);
  void closeWelcome();
  // Closes the settings or welcome window that the key being handled went to (the one
  // that has the keyboard), as its close button does.
  void closeFocused();

  SettingsWindow* settings() { return settings_.get(); }
  WelcomeWindow* welcome() { return welcome_.get(); }
  // Whether a shortcut is being recorded in the settings window.
  std::function<void(bool)> shortcutRecording = [](bool) {};

 private:
  WindowSlot<SettingsWindow> settings_;
  WindowSlot<WelcomeWindow> welcome_;
  MainLoop& loop_;
};

}  // namespace tidewell
