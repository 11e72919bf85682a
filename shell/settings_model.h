// SettingsModel: the values behind the settings and welcome windows. It loads them
// from config.json (and the autostart entry) when made, stores each change at once,
// one key per write, keeps the setup check's rows current (a quiet, debounced re-check
// while the user types) and finds the recorder's token. Main loop only; work it
// starts answers on the main loop and is dropped once the model is gone. Views watch
// `onChange`, called after every change of a shown value.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "day/clock.h"
#include "live/workers.h"
#include "shell/claude_commands.h"
#include "shell/main_loop.h"
#include "shell/screenpipe_local.h"
#include "shell/setup_check.h"
#include "shell/shortcut.h"
#include "shell/user_defaults.h"

namespace tidewell {

class SettingsModel {
 public:
  using Commands = std::vector<ClaudeCommands::Entry>;
  // What the model needs of the application around it.
  struct Services {
    MainLoop& loop;
    Workers& workers;
    UserDefaults& defaults;
    // Announces a change of a display preference ("prefsChanged").
    std::function<void()> prefsChanged = [] {};
    // Registers the global shortcut again from config.json ("shortcutChanged"); done
    // when it returns.
    std::function<void()> shortcutChanged = [] {};
    // Has `heard` run after every press of the global shortcut from now on, in place of
    // the one given before; nothing to stop hearing.
    std::function<void(std::function<void()> heard)> hearShortcut = [](std::function<void()>) {};
    // Why the last registration failed, or nothing.
    std::function<std::optional<std::string>()> hotKeyError = [] { return std::nullopt; };
    // Whether another copy of the application runs (it may catch the shortcut first).
    std::function<bool()> otherCopies = [] { return false; };
    // The user's keyboard layout, for the shortcut's key names.
    Shortcut::Layout keyLayout;
    NowFn now = Clock::now;
    // Why a shortcut cannot be used, or nothing.
    std::function<std::optional<std::string>(const Shortcut&)> shortcutProblem =
        [](const Shortcut&) { return std::nullopt; };
    // Answers (on the main loop) with the Claude commands of the user's shell.
    std::function<void(bool refresh, std::function<void(Commands)>)> claudeCommands =
        [](bool, std::function<void(Commands)> done) { done({}); };
    // Runs a command line in a terminal tab (line, folder, tab title); why it could not.
    std::function<std::optional<std::string>(const std::string&, const std::string&,
                                             const std::string&)>
        runInTerminal =
            [](const std::string&, const std::string&, const std::string&) { return std::nullopt; };
    // Lets the user pick a folder, starting in the given one ("" for the default).
    std::function<std::optional<std::string>(const std::string&)> pickFolder =
        [](const std::string&) { return std::nullopt; };
    // Opens the recorder application, or its web site when it is not installed.
    std::function<void()> openRecorder = [] {};
    // Whether the `claude` tool and the Warp terminal are installed.
    std::function<bool()> hasCLI;
    std::function<bool()> warpInstalled;
    // The day shown is the sample engine's fixed day, which reads neither the recorder
    // nor Claude.
    bool sampleDay = false;
  };

  // The line under the Claude fields: the route in force, or what stands in its way.
  struct RouteStatus {
    CheckRow::State look = CheckRow::State::ok;  // green, orange (warn) or red (bad)
    std::string title;
    std::string detail;
    bool operator==(const RouteStatus&) const = default;
  };

  // One line under the shortcut recorder.
  struct ShortcutLine {
    enum class Look { hint, works, warning };
    Look look = Look::hint;
    std::string text;
    bool operator==(const ShortcutLine&) const = default;
  };

  explicit SettingsModel(Services services);
  SettingsModel(const SettingsModel&) = delete;
  SettingsModel& operator=(const SettingsModel&) = delete;
  ~SettingsModel();

  // --- Shown values ---
  // While config.json cannot be read (when the model was made), what Settings says of
  // it; empty when it can. The values below are then the defaults, and `backend` names
  // no route.
  std::string unreadable;
  // When config.json is a link to a file kept elsewhere, where it is saved
  // (AppConfig::linkNote); empty otherwise.
  std::string linked;
  std::string backend;
  std::string invite;
  std::string apiKey;
  std::string token;
  std::string window;
  bool launchAtLogin = false;
  ScreenpipeStatus screenpipe;
  std::string detectNote;
  std::string loginNote;
  std::string testNote;  // why the last test of the Claude command opened no terminal
  bool detecting = false;
  std::vector<CheckRow> checks;
  bool hasCLI = false;
  Shortcut shortcut;
  std::string shortcutNote;
  bool shortcutOK = true;
  std::optional<Date> pressedAt;
  bool otherCopy = false;
  std::string terminal;
  std::string claudeCommand;
  Commands claudeCommands;
  std::string claudeFolder;
  std::string windowMode;
  bool warpInstalled = false;
  // The config.json keys whose last change could not be saved, and why; their values
  // stay in the fields above while the model lives.
  std::map<std::string, std::string, std::less<>> unsaved;

  std::function<void()> onChange;
  // Tells the views that values changed.
  void changed();
  // The keyboard's layout may have changed: tells the views when the shortcut's name did.
  void layoutChanged();

  // Of the rows shown.
  bool checking() const;
  bool allGreen() const;
  ClaudeRoute route() const;
  // The setup check's rows as shown: where the settings a row checks could not be
  // saved, the row says so in place of the probe's verdict.
  std::vector<CheckRow> rows() const;
  // The one verdict on the Claude route, wherever it shows: settings that could not
  // be saved; else the check's row when it is settled for the fields as they are;
  // else, while config.json could not be read, that the route is not checked; else
  // what the fields tell with nothing sent (nothing for an invite code that only the
  // proxy can judge).
  std::optional<CheckRow> claudeVerdict() const;
  RouteStatus routeStatus() const;
  // What the user reads under a setting stored under one of `keys` whose last change
  // was not saved; "" when all were saved.
  std::string saveNote(const std::vector<std::string_view>& keys) const;
  // The row that tells that the settings behind `kind` (the token's, or the Claude
  // route's) were not saved; nothing when they were.
  std::optional<CheckRow> unsavedRow(CheckRow::Kind kind) const;
  // Whether the day shown is the sample engine's (Services::sampleDay).
  bool sampleDay() const { return s_.sampleDay; }
  // The shortcut as the user's keyboard names it ("Ctrl+Alt+A").
  std::string shortcutText() const { return shortcut.display(s_.keyLayout); }
  // What the shortcut's status says now: whether it works (or was pressed in the last
  // 4 seconds), why not, and whether another copy of the application may catch it.
  std::vector<ShortcutLine> shortcutLines() const;

  // --- Operations ---
  void saveKey();
  void saveInvite();
  void saveToken();
  void saveTerminal();
  void saveClaudeCommand();
  void setWindowMode(const std::string& mode);
  void setWindow(const std::string& value);
  void setBackend(const std::string& value);
  void chooseFolder();
  void resetFolder();
  void testClaude();
  void setLaunchAtLogin(bool on);
  void loadClaudeCommands(bool refresh);
  void setShortcut(const Shortcut& s);
  // The registered shortcut was pressed: the status says so for 4 seconds.
  void shortcutPressed();
  // Starts (or stops) hearing the presses of the global shortcut, for its status.
  void hearShortcut(bool on);
  void runChecks(bool quiet);
  void scheduleChecks();
  void detect(std::function<void()> then = nullptr);
  void findToken();
  void checkHealth();
  void openRecorder() { s_.openRecorder(); }

  // The command line that tests the Claude command in `folder` with `word`.
  static std::string testLine(const std::string& folder, const std::string& word);
  // Whether `word` may be run as the Claude command.
  static bool commandWord(const std::string& word);

 private:
  // Why the first of `keys` whose last change was not saved was not; none when all were.
  const std::string* whyUnsaved(const std::vector<std::string_view>& keys) const;
  // Stores one key and notes whether it was saved.
  void store(const std::string& key, const std::optional<Json>& value);
  void noteSaved(const std::string& key, const std::optional<std::string>& failure);
  SetupCheck::Inputs checkInputs() const;
  void markChecking(CheckRow::Kind kind);
  void merge(int run, const std::vector<CheckRow>& group);
  // `fn` on the model, when it still exists.
  std::function<void()> guarded(std::function<void(SettingsModel&)> fn);

  Services s_;
  int checkRun_ = 0;
  std::optional<MainLoop::TimerId> recheck_;
  std::optional<SetupCheck::Inputs> lastInputs_;
  int groupsLeft_ = 0;
  std::string shortcutName_;  // the shortcut's name when the views were last told
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
