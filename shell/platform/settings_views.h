// The GTK views over a SettingsModel: the setup-check card, the Claude route fields
// and line, the shortcut recorder, and the settings window with its Connection and
// Customize tabs. Views draw from the model and write through its operations; each
// refresh() redraws from the model's current values.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/main_loop.h"
#include "shell/platform/hosted_window.h"
#include "shell/platform/x11_key_grabber.h"
#include "shell/settings_model.h"

namespace tidewell {

namespace SettingsUI {
// A label with Pango markup, left-aligned and wrapping; a caption is small and dim.
GtkWidget* label(const std::string& markup, bool caption = false);
// `text` escaped for Pango markup.
std::string escaped(const std::string& text);
// Connects `fn` to `signal` of `widget` for the widget's life: any signal whose
// handlers return nothing, whatever it passes them.
void on(gpointer widget, const char* signal, std::function<void()> fn);
// The markup of a filled dot in `colour`.
std::string dot(const std::string& colour, int size);
// A radio button of `group` (nothing: a group of its own) that is never shown: the
// group's choice while none of the shown ones is, since a group always has one.
GtkWidget* noChoice(GSList* group);
inline constexpr const char* kGreen = "#2ea043";
inline constexpr const char* kOrange = "#e8850c";
inline constexpr const char* kRed = "#e5483b";
inline constexpr const char* kAccent = "#ff453a";  // sRGB 1.0, 0.271, 0.227
}  // namespace SettingsUI

// The rows of the setup check in one rounded card.
class CheckCard {
 public:
  CheckCard(SettingsModel& model, std::function<void()> onEditClaude);
  GtkWidget* widget() const { return box_; }
  void refresh();

 private:
  GtkWidget* rowView(const CheckRow& row);
  SettingsModel& model_;
  std::function<void()> onEditClaude_;
  GtkWidget* box_;
};

// A dot and two lines that say which Claude route is in force, or what stands in its
// way.
class RouteLine {
 public:
  RouteLine();
  GtkWidget* widget() const { return box_; }
  void set(const SettingsModel::RouteStatus& status);

 private:
  GtkWidget* box_;
  GtkWidget* title_;
  GtkWidget* detail_;
};

// A button that records the next key combination (the key by its place, named in the
// user's layout), a "Reset" button, and the shortcut's status below; while shown, the
// status hears every press of the registered shortcut.
class ShortcutRecorder {
 public:
  ShortcutRecorder(SettingsModel& model, std::function<void(bool)> recordingChanged);
  ~ShortcutRecorder();
  GtkWidget* widget() const { return box_; }
  bool recording() const { return handler_ != 0; }
  void refresh();
  void start();
  void stop();

 private:
  static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer self);
  SettingsModel& model_;
  std::function<void(bool)> recordingChanged_;
  GtkWidget* box_;
  GtkWidget* button_;
  GtkWidget* reset_;
  GtkWidget* status_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // ends with the recorder
  gulong handler_ = 0;
};

class SettingsWindow {
 public:
  struct Hooks {
    std::function<void(bool)> shortcutRecording = [](bool) {};
  };
  SettingsWindow(std::unique_ptr<SettingsModel> model, MainLoop& loop, Hooks hooks);
  ~SettingsWindow();

  HostedWindow& hosted() { return *hosted_; }
  SettingsModel& model() { return *model_; }
  ShortcutRecorder& recorder() { return *recorder_; }
  // "connection" or "customize".
  void showTab(const std::string& name);
  // The token, invite and key fields (for tests and focus).
  GtkEntry* credentialEntry(const std::string& which);
  void refresh();

 private:
  GtkWidget* connectionPane();
  GtkWidget* customizePane();
  // A hidden field for a credential; `edited` gets its text on the user's edits only.
  GtkWidget* secretEntry(const std::string& placeholder,
                         std::function<void(const std::string&)> edited);
  GtkWidget* segmented(const std::vector<std::pair<std::string, std::string>>& choices,
                       std::function<std::string()> current,
                       std::function<void(const std::string&)> chosen);
  // A line at the end of `section` that shows when a change stored under one of `keys`
  // was not saved.
  void saveNote(GtkWidget* section, std::vector<std::string_view> keys);

  std::unique_ptr<SettingsModel> model_;
  Hooks hooks_;
  std::unique_ptr<CheckCard> card_;
  std::unique_ptr<RouteLine> route_;
  std::unique_ptr<ShortcutRecorder> recorder_;
  GtkWidget* stack_ = nullptr;
  GtkWidget* invite_ = nullptr;
  GtkWidget* key_ = nullptr;
  GtkWidget* token_ = nullptr;
  GtkWidget* inviteRow_ = nullptr;
  GtkWidget* keyRow_ = nullptr;
  GtkWidget* detectButton_ = nullptr;
  GtkWidget* detectNote_ = nullptr;
  GtkWidget* checkAgain_ = nullptr;
  GtkWidget* claudeCodeRoute_ = nullptr;
  GtkWidget* loginSwitch_ = nullptr;
  GtkWidget* loginNote_ = nullptr;
  GtkWidget* folderLabel_ = nullptr;
  GtkWidget* folderReset_ = nullptr;
  GtkWidget* commandCombo_ = nullptr;
  GtkWidget* commandDetail_ = nullptr;
  GtkWidget* testButton_ = nullptr;
  GtkWidget* testNote_ = nullptr;
  // Each sets one control from the model; the controls live as long as the window.
  std::vector<std::function<void()>> syncs_;
  bool syncing_ = false;
  std::unique_ptr<HostedWindow> hosted_;
  KeyboardLayout::Watch layout_{[this] { model_->layoutChanged(); }};
};

}  // namespace tidewell
