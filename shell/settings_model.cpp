/*
 * The model holds the settings as edited, writes changes to config.json and tells the window
 * through onChange. A failed write is remembered by its key, and while it stands it replaces the
 * matching row of the setup check, so the window does not show a good result for a value that is
 * not on disk. Check runs are numbered and deliver their rows in groups, which are merged as they
 * arrive. Work that finishes later on the main loop first tests a weak pointer to alive_, since
 * the window and its model may have closed meanwhile.
 */
#include "shell/settings_model.h"

#include "common/text.h"
#include "day/config.h"
#include "day/paths.h"
#include "llm/claude_cli.h"
#include "shell/app_config.h"
#include "shell/login_item.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// How long the shortcut status says a press was heard.
constexpr std::chrono::seconds kPressShows{4};

std::string orDefault(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

// What stays of a change that was not saved, after why.
std::string kept(const std::string& why) {
  return why + ". Kept here until you close this window.";
}

// The config.json keys that the row of `kind` checks.
std::vector<std::string_view> keysChecked(CheckRow::Kind kind) {
  // The running and recording rows have no keys here, so a failed save never replaces them.
  switch (kind) {
    case CheckRow::Kind::token:
      return {"screenpipe_token"};
    case CheckRow::Kind::claude:
      return {"backend", "invite", "anthropic_api_key"};
    case CheckRow::Kind::running:
    case CheckRow::Kind::recording:
      break;
  }
  return {};
}

SettingsModel::RouteStatus routeLine(ClaudeRoute route) {
  switch (route) {
    case ClaudeRoute::invite:
      return {CheckRow::State::ok, "Using your Tidewell invite",
              "Claude runs through the Tidewell proxy. No Anthropic account needed."};
    case ClaudeRoute::apiKey:
      return {CheckRow::State::ok, "Using your Anthropic API key",
              "Billed to your Anthropic account. Stored only on this computer."};
    case ClaudeRoute::claudeCode:
      return {CheckRow::State::ok, "Using Claude Code on this computer",
              "Your own Claude subscription, through the claude command on this computer."};
    case ClaudeRoute::none:
      break;
  }
  return {CheckRow::State::warn, "Not connected yet", "Add an invite code or an API key to start."};
}

std::string abbreviateHome(const std::string& folder) {
  std::string home = Paths::home().string();
  if (folder == home) return "~";
  // The slash is part of the comparison: with the home "/home/me", "/home/me/work" becomes
  // "~/work" while "/home/meg" stays whole.
  if (!home.empty() && folder.rfind(home + "/", 0) == 0) return "~" + folder.substr(home.size());
  return folder;
}

}  // namespace

// The two optional services get their defaults before anything below calls them. The others called
// here, such as hotKeyError and otherCopies, have no fallback and must be set by the creator.
SettingsModel::SettingsModel(Services services) : s_(std::move(services)) {
  if (!s_.hasCLI) s_.hasCLI = [] { return ClaudeCLI::locate().has_value(); };
  if (!s_.warpInstalled) s_.warpInstalled = &TerminalApp::warpInstalled;
  const AppConfig::Stored stored = AppConfig::read();
  if (!stored.object) unreadable = Config::unreadableMessage(stored.why);
  linked = AppConfig::linkNote(stored).value_or("");
  backend = AppConfig::backend(stored);
  invite = stored.string("invite");
  apiKey = stored.string("anthropic_api_key");
  token = stored.string("screenpipe_token");
  window = orDefault(stored.string("analysis_window"), "3h");
  launchAtLogin = LoginItem::enabled();
  screenpipe = ScreenpipeStatus::checking();
  checks = SetupCheck::pending();
  hasCLI = s_.hasCLI();
  shortcut = AppConfig::shortcut(stored);
  shortcutOK = !s_.hotKeyError();
  otherCopy = s_.otherCopies();
  warpInstalled = s_.warpInstalled();
  terminal = orDefault(stored.string("terminal"), warpInstalled ? "warp" : "terminal");
  claudeCommand = orDefault(stored.string("claude_command"), "claude");
  claudeFolder = stored.string("claude_folder");
  windowMode = AppConfig::windowMode(s_.defaults, stored);
  shortcutName_ = shortcutText();
}

SettingsModel::~SettingsModel() {
  if (recheck_) s_.loop.cancel(*recheck_);
}

void SettingsModel::changed() {
  // Remembers the text last announced, which layoutChanged compares with.
  shortcutName_ = shortcutText();
  if (onChange) onChange();
}

void SettingsModel::layoutChanged() {
  // The keyboard watch also fires when a modifier or lock key changes state, so the window is told
  // only when the shortcut would read differently.
  if (shortcutText() != shortcutName_) changed();
}

std::function<void()> SettingsModel::guarded(std::function<void(SettingsModel&)> fn) {
  // The plain this pointer is used only after the weak pointer shows the model still exists. Both
  // happen on the main loop, so the model cannot go away in between.
  return [this, alive = std::weak_ptr<bool>(alive_), fn = std::move(fn)] {
    if (alive.lock()) fn(*this);
  };
}

bool SettingsModel::checking() const {
  for (const CheckRow& r : rows()) {
    if (r.state == CheckRow::State::checking) return true;
  }
  return false;
}

// Judged on rows(), not on the stored checks, so a setting that failed to save keeps this false
// even when the last check passed.
bool SettingsModel::allGreen() const {
  for (const CheckRow& r : rows()) {
    if (r.state != CheckRow::State::ok) return false;
  }
  return true;
}

const std::string* SettingsModel::whyUnsaved(const std::vector<std::string_view>& keys) const {
  // The order of the keys decides which reason is shown: for the Claude row a failed "backend"
  // comes before a failed "invite".
  for (std::string_view key : keys) {
    if (auto it = unsaved.find(key); it != unsaved.end()) return &it->second;
  }
  return nullptr;
}

std::string SettingsModel::saveNote(const std::vector<std::string_view>& keys) const {
  const std::string* why = whyUnsaved(keys);
  return why ? "Not saved. " + kept(*why) : "";
}

std::optional<CheckRow> SettingsModel::unsavedRow(CheckRow::Kind kind) const {
  const std::string* why = whyUnsaved(keysChecked(kind));
  if (!why) return std::nullopt;
  bool token = kind == CheckRow::Kind::token;
  return CheckRow{kind, CheckRow::State::bad,
                  token ? "screenpipe token not saved" : "Claude settings not saved", kept(*why),
                  token ? std::vector<CheckRow::Action>{}
                        : std::vector<CheckRow::Action>{CheckRow::Action::editClaude}};
}

std::vector<CheckRow> SettingsModel::rows() const {
  std::vector<CheckRow> shown = checks;
  for (CheckRow& r : shown) {
    // Only the copy is replaced. The real result stays in checks and shows again once the setting
    // is saved.
    if (std::optional<CheckRow> notSaved = unsavedRow(r.kind)) r = *notSaved;
  }
  return shown;
}

// The verdict comes from the first source that applies: a failed save, then the last check, then
// what the settings alone can tell.
std::optional<CheckRow> SettingsModel::claudeVerdict() const {
  if (std::optional<CheckRow> notSaved = unsavedRow(CheckRow::Kind::claude)) return notSaved;
  SetupCheck::Inputs now = checkInputs();
  // A check's result holds only for the inputs it ran with. After the invite is edited, for
  // example, the old row is passed over until a new run has seen the new value.
  if (lastInputs_ && lastInputs_->sameClaude(now)) {
    for (const CheckRow& r : checks) {
      if (r.kind == CheckRow::Kind::claude && r.state != CheckRow::State::checking) return r;
    }
  }
  if (!unreadable.empty()) return SetupCheck::notChecked(CheckRow::Kind::claude);
  return SetupCheck::localClaudeRow(now.route, now.invite, now.key);
}

SettingsModel::RouteStatus SettingsModel::routeStatus() const {
  std::optional<CheckRow> verdict = claudeVerdict();
  bool inTheWay = verdict && (verdict->state == CheckRow::State::warn ||
                              verdict->state == CheckRow::State::bad);
  // With no route the line already says so: not again as the verdict.
  if (inTheWay && verdict != SetupCheck::localClaudeRow(ClaudeRoute::none, "", ""))
    return {verdict->state, verdict->title, verdict->detail};
  return routeLine(route());
}

ClaudeRoute SettingsModel::route() const {
  // The word "claude" only tells the resolver that a tool exists. The service is asked at each
  // call instead of reading the hasCLI field, which may be out of date.
  return ClaudeRoutes::resolve(backend, invite, apiKey,
                               s_.hasCLI() ? std::optional<std::string>("claude") : std::nullopt);
}

void SettingsModel::noteSaved(const std::string& key, const std::optional<std::string>& failure) {
  if (!failure) {
    unsaved.erase(key);
    return;
  }
  // Typing into a field that cannot be saved fails at every key: logged once.
  auto [said, first] = unsaved.try_emplace(key, *failure);
  // The same reason again is silent, while a different reason for the same key replaces the old
  // one and is logged. A successful save erases the entry, so a later failure is logged anew.
  if (!first && said->second == *failure) return;
  said->second = *failure;
  AppConfig::logUnsaved(key, *failure);
}

void SettingsModel::store(const std::string& key, const std::optional<Json>& value) {
  noteSaved(key, AppConfig::set(key, value));
}

// Only the stored value is trimmed; the field keeps what was typed. checkInputs trims in the same
// way, so the check tests what was saved.
void SettingsModel::saveKey() { store("anthropic_api_key", Json(Text::trim(apiKey))); }
void SettingsModel::saveInvite() { store("invite", Json(Text::trim(invite))); }
void SettingsModel::saveToken() { store("screenpipe_token", Json(Text::trim(token))); }

void SettingsModel::saveTerminal() {
  store("terminal", Json(terminal));
  s_.prefsChanged();
}

void SettingsModel::saveClaudeCommand() {
  // The default is passed as no value. The constructor reads a missing entry back as "claude".
  store("claude_command",
        claudeCommand == "claude" ? std::nullopt : std::optional<Json>(claudeCommand));
}

void SettingsModel::setWindowMode(const std::string& mode) {
  windowMode = mode;
  noteSaved("window_mode", AppConfig::setWindowMode(mode, s_.defaults));
  s_.prefsChanged();
  changed();
}

void SettingsModel::setWindow(const std::string& value) {
  window = value;
  store("analysis_window", Json(value));
  changed();
}

void SettingsModel::setBackend(const std::string& value) {
  backend = value;
  store("backend", Json(value));
  changed();
}

void SettingsModel::chooseFolder() {
  std::optional<std::string> picked =
      s_.pickFolder(claudeFolder.empty() ? "" : Paths::expandHome(claudeFolder).string());
  if (!picked) return;
  claudeFolder = abbreviateHome(*picked);
  store("claude_folder", Json(claudeFolder));
  changed();
}

void SettingsModel::resetFolder() {
  claudeFolder.clear();
  store("claude_folder", Json(""));
  changed();
}

// testLine puts the word into a shell command without quotes, so only characters with no meaning
// to the shell may pass. A word such as "a;b" or "my tool" is refused.
bool SettingsModel::commandWord(const std::string& word) {
  if (word.empty() || word.size() > 64) return false;
  for (char c : word) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain && c != '_' && c != '.' && c != '+' && c != '-') return false;
  }
  return true;
}

std::string SettingsModel::testLine(const std::string& folder, const std::string& word) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
  // added and the text opened again. The folder /tmp/it's becomes '/tmp/it'\''s'.
  for (char c : folder) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return "cd " + quoted + " && " + (commandWord(word) ? word : "claude") + " --version";
}

void SettingsModel::testClaude() {
  std::string folder =
      claudeFolder.empty() ? Paths::home().string() : Paths::expandHome(claudeFolder).string();
  std::optional<std::string> failure =
      s_.runInTerminal(testLine(folder, claudeCommand), folder, "Tidewell test");
  // The note covers only a failure to start the test. What the command itself prints is not read
  // here.
  testNote = failure ? "Couldn't run the test. " + *failure : "";
  changed();
}

void SettingsModel::setLaunchAtLogin(bool on) {
  std::optional<std::string> failure = LoginItem::set(on);
  loginNote = failure ? "Couldn't change it: " + *failure : "";
  // The state is read back instead of taken from the argument, so after a failed change the switch
  // shows what is really set.
  launchAtLogin = LoginItem::enabled();
  changed();
}

void SettingsModel::loadClaudeCommands(bool refresh) {
  s_.claudeCommands(refresh, [this, alive = std::weak_ptr<bool>(alive_)](Commands entries) {
    if (!alive.lock()) return;
    claudeCommands = std::move(entries);
    bool listed = false;
    for (const ClaudeCommands::Entry& e : claudeCommands)
      listed = listed || e.name == claudeCommand;
    // A chosen command that the shell does not list is added with a note, so the current choice
    // can still be shown in the list.
    if (!listed && claudeCommand != "claude")
      claudeCommands.push_back({claudeCommand, "not found in your shell"});
    changed();
  });
}

// The new shortcut is checked, stored, then registered, and registration is what may still fail.
// In that case the old one is stored and registered again, so a refused key does not leave the
// user without a shortcut.
void SettingsModel::setShortcut(const Shortcut& s) {
  if (std::optional<std::string> problem = s_.shortcutProblem(s)) {
    shortcutNote = *problem;
    changed();
    return;
  }
  // Read before the write below, because afterwards config.json no longer holds the value to go
  // back to.
  Shortcut old = AppConfig::shortcut();
  std::optional<std::string> failure = AppConfig::setShortcut(s);
  noteSaved("shortcut", failure);
  if (failure) {
    shortcutNote = "Not saved. " + *failure + ".";  // the old shortcut stays registered
    changed();
    return;
  }
  s_.shortcutChanged();
  if (std::optional<std::string> error = s_.hotKeyError()) {
    // The old one back; when it cannot be stored, config.json keeps the new one.
    std::optional<std::string> notBack = AppConfig::setShortcut(old);
    noteSaved("shortcut", notBack);
    s_.shortcutChanged();
    shortcutNote =
        notBack ? *error + " The old shortcut was not put back: " + *notBack + "." : *error;
    // The field follows what config.json now holds: the old shortcut after a successful return,
    // the new one when the return could not be stored.
    shortcut = notBack ? s : old;
  } else {
    shortcut = s;
    shortcutNote.clear();
  }
  // Asked again because going back registers the old shortcut anew, and that can fail too.
  shortcutOK = !s_.hotKeyError();
  otherCopy = s_.otherCopies();
  s_.prefsChanged();
  changed();
}

void SettingsModel::hearShortcut(bool on) {
  s_.hearShortcut(on ? guarded([](SettingsModel& m) { m.shortcutPressed(); }) : nullptr);
}

// Timers of earlier presses are left running, which does no harm because the age is worked out at
// each redraw. With presses at 0 and 3 seconds, the timer at 4.1 finds the last press 1.1 seconds
// old and the text stays; the one at 7.1 ends it.
void SettingsModel::shortcutPressed() {
  pressedAt = s_.now();
  changed();
  // Just past the time it shows: the status goes back to its hint.
  s_.loop.after(kPressShows + std::chrono::milliseconds(100),
                guarded([](SettingsModel& m) { m.changed(); }));
}

std::vector<SettingsModel::ShortcutLine> SettingsModel::shortcutLines() const {
  using Look = ShortcutLine::Look;
  std::vector<ShortcutLine> lines;
  // One line is chosen in order of weight, so a problem with the last change hides the heard press
  // and the hint. The warning about another copy is added to whichever was chosen.
  if (!shortcutNote.empty()) {
    lines.push_back({Look::warning, shortcutNote});
  } else if (shortcutOK && pressedAt &&
             Clock::seconds(s_.now(), *pressedAt) < kPressShows.count()) {
    lines.push_back({Look::works, "Works. Pressed just now."});
  } else if (shortcutOK) {
    lines.push_back({Look::hint, "Press it anywhere to open the window. Try it now."});
  } else {
    lines.push_back({Look::warning, s_.hotKeyError().value_or("Not registered.")});
  }
  if (otherCopy) {
    lines.push_back({Look::warning,
                     "Another copy of Tidewell is running and may catch the shortcut. Quit it."});
  }
  return lines;
}

SetupCheck::Inputs SettingsModel::checkInputs() const {
  return {Text::trim(token), Text::trim(invite), Text::trim(apiKey), route()};
}

void SettingsModel::markChecking(CheckRow::Kind kind) {
  for (CheckRow& r : checks) {
    if (r.kind != kind) continue;
    r.state = CheckRow::State::checking;
    r.actions.clear();
    return;
  }
}

void SettingsModel::runChecks(bool quiet) {
  if (recheck_) s_.loop.cancel(*recheck_);
  recheck_.reset();
  int run = ++checkRun_;
  SetupCheck::Inputs inputs = checkInputs();
  // A quiet run still repeats all the checks, but rows whose inputs did not change keep their last
  // result on screen meanwhile, so typing an invite does not make the token row flicker. The first
  // run has nothing to keep and starts from pending rows.
  if (quiet && lastInputs_) {
    if (inputs.token != lastInputs_->token) markChecking(CheckRow::Kind::token);
    if (!inputs.sameClaude(*lastInputs_)) markChecking(CheckRow::Kind::claude);
  } else {
    checks = SetupCheck::pending();
  }
  lastInputs_ = inputs;
  // This must match the number of groups a run delivers, since merge logs the summary when the
  // count reaches zero.
  groupsLeft_ = 3;
  changed();
  SetupCheck::run(inputs, s_.workers, s_.loop,
                  [this, run, alive = std::weak_ptr<bool>(alive_)](std::vector<CheckRow> rows) {
                    if (alive.lock()) merge(run, rows);
                  });
}

void SettingsModel::merge(int run, const std::vector<CheckRow>& group) {
  // A newer run has started, so this group answers old inputs. It must not touch the rows or the
  // new run's count.
  if (run != checkRun_) return;
  for (const CheckRow& delivered : group) {
    for (CheckRow& r : checks) {
      if (r.kind != delivered.kind) continue;
      r = delivered;
      break;
    }
  }
  if (--groupsLeft_ == 0) {
    std::string line = "Tidewell: setup check";
    for (const CheckRow& r : rows())
      line += std::string(" ") + CheckRow::name(r.kind) + "=" + CheckRow::name(r.state);
    plog(line);
  }
  changed();
}

// Each call restarts the wait, so edits at 0, 300 and 600 ms lead to one check at 1500 ms. If the
// text is back to what was last checked by then, nothing runs.
void SettingsModel::scheduleChecks() {
  if (recheck_) s_.loop.cancel(*recheck_);
  recheck_ = s_.loop.after(std::chrono::milliseconds(900), guarded([](SettingsModel& m) {
                             // The timer has fired, so its id is dropped before runChecks could
                             // try to cancel it.
                             m.recheck_.reset();
                             if (!m.lastInputs_ || m.checkInputs() != *m.lastInputs_)
                               m.runChecks(true);
                           }));
}

void SettingsModel::detect(std::function<void()> then) {
  // A call during a running search is dropped together with its callback.
  if (detecting) return;
  detecting = true;
  detectNote.clear();
  changed();
  ScreenpipeLocal::detectToken(
      s_.workers, s_.loop,
      [this, then, alive = std::weak_ptr<bool>(alive_)](std::optional<std::string> found) {
        if (!alive.lock()) return;
        detecting = false;
        if (!found) {
          // The tool is looked up again only to choose between the two reasons: it is there but
          // gave no token, or it is not installed.
          detectNote =
              ScreenpipeLocal::findCLI()
                  ? "screenpipe didn't return a token. Is it running?"
                  : "screenpipe CLI not found. Paste the token from screenpipe → Settings.";
        } else {
          token = *found;
          saveToken();
          detectNote = "Found and saved.";
          // This has to follow the save, because the status request takes its token from
          // config.json and not from the model.
          checkHealth();
        }
        changed();
        if (then) then();
      });
}

void SettingsModel::findToken() {
  if (detecting) return;
  // The checks run whether or not a token was found, so the rows are renewed in both cases.
  detect(guarded([](SettingsModel& m) { m.runChecks(false); }));
}

void SettingsModel::checkHealth() {
  screenpipe = ScreenpipeStatus::checking();
  changed();
  ScreenpipeLocal::health(s_.workers, s_.loop,
                          [this, alive = std::weak_ptr<bool>(alive_)](ScreenpipeStatus status) {
                            if (!alive.lock()) return;
                            screenpipe = status;
                            changed();
                          });
}

}  // namespace tidewell
