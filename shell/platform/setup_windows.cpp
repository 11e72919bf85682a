/*
 * Opens the settings and welcome windows, each kept in its own slot, so a repeated request shows
 * the window already there instead of building another. Every window gets its own SettingsModel
 * built from the caller's services. A close reported through onClose empties the slot, and the
 * next request then builds afresh.
 */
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
    // The name can be null even after Choose, for a folder with no local path; that counts as
    // cancelled.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return picked;
}

// The window the key being handled went to (the one that has the keyboard), if any.
GtkWidget* keyedWindow() {
  // This returns a copy that the caller must free, hence the free before the widget is used.
  GdkEvent* event = gtk_get_current_event();
  if (event == nullptr) return nullptr;
  GtkWidget* widget = event->type == GDK_KEY_PRESS ? gtk_get_event_widget(event) : nullptr;
  gdk_event_free(event);
  return widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
}

// Shows the window `slot` holds, made by `make` when it holds none; a close lets it go.
template <class Window, class Make>
void show(WindowSlot<Window>& slot, const Make& make) {
  Window& window = slot.open(make);
  // Set on every show, reused windows included; it captures the slot by reference, so the slot
  // must outlive the window.
  window.hosted().onClose = [&slot, &window] { slot.closed(window); };
  window.hosted().show();
}

}  // namespace

void SetupWindows::showSettings(const SettingsModel::Services& services) {
  show(settings_, [&] {
    SettingsWindow::Hooks hooks;
    hooks.shortcutRecording = [this](bool on) { shortcutRecording(on); };
    SettingsModel::Services withChooser = services;
    withChooser.pickFolder = &pickFolder;
    return std::make_unique<SettingsWindow>(std::make_unique<SettingsModel>(withChooser), loop_,
                                            std::move(hooks));
  });
}

void SetupWindows::showWelcome(const SettingsModel::Services& services,
                               std::function<void()> finish) {
  // With a welcome window already open the lambda doesn't run, so the new `finish` is dropped and
  // the first stays.
  show(welcome_, [&] {
    return std::make_unique<WelcomeWindow>(std::make_unique<SettingsModel>(services), loop_,
                                           std::move(finish));
  });
}

void SetupWindows::closeWelcome() {
  if (!welcome_.get()) return;
  gtk_widget_hide(GTK_WIDGET(welcome_.get()->hosted().window()));
  welcome_.closed(*welcome_.get());
}

void SetupWindows::closeFocused() {
  GtkWidget* keyWindow = keyedWindow();
  for (HostedWindow* hosted : {settings_.get() ? &settings_.get()->hosted() : nullptr,
                               welcome_.get() ? &welcome_.get()->hosted() : nullptr}) {
    // Outside a key press keyWindow is null and matches neither window.
    if (hosted != nullptr && GTK_WIDGET(hosted->window()) == keyWindow)
      gtk_window_close(hosted->window());
  }
}

}  // namespace tidewell
