#include "shell/platform/setup_windows.h"

namespace tidewell {
namespace {

// A folder picked in a modal chooser that starts in `start`; nothing when cancelled.
std::optional<std::string> pickFolder(const std::string& start) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Default folder", nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "Choose", GTK_RESPONSE_ACCEPT, nullptr);
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
  std::optional<std::string> picked;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return picked;
}

}  // namespace

void SetupWindows::showSettings(const SettingsModel::Services& services) {
  if (!settings_) {
    SettingsWindow::Hooks hooks;
    hooks.shortcutRecording = [this](bool on) { shortcutRecording(on); };
    SettingsModel::Services withChooser = services;
    withChooser.pickFolder = &pickFolder;
    settings_ = std::make_unique<SettingsWindow>(std::make_unique<SettingsModel>(withChooser),
                                                 loop_, std::move(hooks));
    settings_->hosted().onClose = [this] { loop_.post([this] { settings_.reset(); }); };
  }
  settings_->hosted().show();
}

void SetupWindows::showWelcome(const SettingsModel::Services& services,
                               std::function<void()> finish) {
  if (!welcome_) {
    welcome_ = std::make_unique<WelcomeWindow>(std::make_unique<SettingsModel>(services), loop_,
                                               std::move(finish));
    welcome_->hosted().onClose = [this] { loop_.post([this] { welcome_.reset(); }); };
  }
  welcome_->hosted().show();
}

void SetupWindows::closeWelcome() {
  if (!welcome_) return;
  gtk_widget_hide(GTK_WIDGET(welcome_->hosted().window()));
  loop_.post([this] { welcome_.reset(); });
}

}  // namespace tidewell
