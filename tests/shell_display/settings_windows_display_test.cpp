// The settings and welcome windows on a virtual display: pictures of every tab and
// step, typing into the fields, recording a shortcut, and the first start of the
// application without "onboarded".
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

#include "common/files.h"
#include "common/subprocess.h"
#include "day/config.h"
#include "fakes/fake_recorder.h"
#include "shell/app_config.h"
#include "shell/app_paths.h"
#include "shell/hot_key.h"
#include "shell/login_item.h"
#include "shell/platform/glib_main_loop.h"
#include "shell/platform/setup_windows.h"
#include "shell/platform/x11_key_grabber.h"
#include "shell/shell_log.h"
#include "shell/welcome_flow.h"
#include "shell_display/app_environment.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

using testkit::drawnAtRest;
using testkit::patience;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempDir;

std::filesystem::path shots() {
  auto dir = std::filesystem::current_path() / "settings-shots";
  std::filesystem::create_directories(dir);
  return dir;
}

void press(GtkWidget* widget, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
  event->key.keyval = keyval;
  event->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) &&
      n > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(top, event);
  gdk_event_free(event);
}

// The first widget in `root`'s tree that `matches`; null when there is none.
GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
  if (matches(root)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next)
    found = findWidget(GTK_WIDGET(c->data), matches);
  g_list_free(children);
  return found;
}

// The widget named `name` in `root`'s tree; null when there is none.
GtkWidget* findNamed(GtkWidget* root, const std::string& name) {
  return findWidget(root, [&](GtkWidget* w) { return name == gtk_widget_get_name(w); });
}

// The note named `name` above both tabs of the drawn Settings window, which it leaves as
// wide as without it; expects it shown.
GtkWidget* noteAboveTabs(SettingsWindow& w, const std::string& name) {
  GtkWidget* window = GTK_WIDGET(w.hosted().window());
  EXPECT_LE(gtk_widget_get_allocated_width(window), 520);
  GtkWidget* note = findNamed(window, name);
  EXPECT_TRUE(note != nullptr && gtk_widget_get_mapped(note)) << name;
  return note;
}

std::string labelText(GtkWidget* label) {
  return label ? gtk_label_get_text(GTK_LABEL(label)) : "";
}

// The shown button labelled `label` in `root`'s tree; null when there is none.
GtkWidget* findButton(GtkWidget* root, const std::string& label) {
  return findWidget(root, [&](GtkWidget* w) {
    const gchar* text = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    return text && label == text && gtk_widget_get_mapped(w);
  });
}

// The texts of the labels in `root`'s tree, one line each.
std::string texts(GtkWidget* root) {
  if (GTK_IS_LABEL(root)) return std::string(gtk_label_get_text(GTK_LABEL(root))) + "\n";
  if (!GTK_IS_CONTAINER(root)) return "";
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  std::string out;
  for (GList* c = children; c; c = c->next) out += texts(GTK_WIDGET(c->data));
  g_list_free(children);
  return out;
}

// The keyboard layout of the program's display for one scope; US again afterwards.
class KeyboardLayoutFor {
 public:
  explicit KeyboardLayoutFor(const std::string& layout) { set(layout); }
  ~KeyboardLayoutFor() { set("us"); }

 private:
  // Set once GDK has heard of the new keymap from the server.
  static void set(const std::string& layout) {
    bool heard = false;
    KeyboardLayout::Watch watch([&] { heard = true; });
    SubprocessOptions options;
    options.timeout = testkit::patienceSeconds;
    EXPECT_EQ(Subprocess::run("/usr/bin/setxkbmap", {layout}, options).exitCode, 0) << layout;
    EXPECT_TRUE(GlibMainLoop::runUntil([&] { return heard; }, patience)) << layout;
  }
};

class SettingsWindowsTest : public ::testing::Test {
 protected:
  SettingsWindowsTest() {
    recorder.setHealth({{"status", "healthy"},
                        {"frame_status", "ok"},
                        {"last_frame_timestamp", Clock::isoPlain(Clock::now())}});
    EXPECT_EQ(AppConfig::set("screenpipe_url", Json(recorder.base())), std::nullopt);
    EXPECT_EQ(AppConfig::set("proxy_url", Json("http://127.0.0.1:1")), std::nullopt);
  }
  SettingsModel::Services services() {
    SettingsModel::Services s{loop, workers, defaults};
    s.hasCLI = [] { return false; };
    s.warpInstalled = [] { return false; };
    s.shortcutChanged = [this] { registrations++; };
    return s;
  }
  Json config() { return Json::parse(readFile(AppConfig::file())); }
  void closeSettings() {
    gtk_window_close(windows.settings()->hosted().window());
    ASSERT_TRUE(GlibMainLoop::runUntil([&] { return windows.settings() == nullptr; }, patience));
  }
  bool checked(SettingsModel& m) {
    return GlibMainLoop::runUntil([&] { return !m.checking() && !m.detecting; }, patience);
  }
  // The window of `w` (a settings or welcome window) drawn at rest.
  template <class Window>
  static void drawn(Window& w) {
    drawnAtRest(GTK_WIDGET(w.hosted().window()));
  }

  testkit::TempSupport support;
  ScopedEnv home{"HOME", (support.root() / "home").string()};
  ScopedEnv path{"PATH", "/usr/bin:/bin"};
  fakes::FakeRecorder recorder;
  GlibMainLoop loop;
  MemoryDefaults defaults;
  int registrations = 0;
  Workers workers;
  SetupWindows windows{loop};
};

TEST_F(SettingsWindowsTest, SnapshotOfTheSettingsWindowAndBothTabs) {
  std::string first = (shots() / "settings-snapshot.png").string();
  std::filesystem::remove(first);
  ScopedEnv snapshot("TIDEWELL_SNAPSHOT", first);
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  ASSERT_TRUE(checked(w.model()));
  ASSERT_TRUE(GlibMainLoop::runUntil([&] { return std::filesystem::exists(first); }, patience));
  EXPECT_EQ(w.model().checks[0].title, "screenpipe is running");
  EXPECT_EQ(w.model().checks[3].title, "Claude isn't connected");
  drawn(w);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-connection.png").string()));
  w.showTab("customize");
  drawn(w);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-customize.png").string()));
  int width = gtk_widget_get_allocated_width(GTK_WIDGET(w.hosted().window()));
  EXPECT_GE(width, 500);
}

TEST_F(SettingsWindowsTest, OpenedTenTimesEveryRefreshKeepsThePickersOnTheModel) {
  for (int opening = 0; opening < 10; ++opening) {
    windows.showSettings(services());
    SettingsWindow& w = *windows.settings();
    GtkWidget* window = GTK_WIDGET(w.hosted().window());
    for (const std::string route : {"key", "proxy", "key"}) {
      w.model().setBackend(route);  // each change draws the window again
      GtkWidget* chosen = findNamed(window, route);
      ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(chosen)) << route;
      EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(chosen))) << route;
    }
    w.model().setWindow("1h");
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(findNamed(window, "1h"))));
    drawn(w);
    closeSettings();
  }
}

TEST_F(SettingsWindowsTest, OnAnEightHundredPixelScreenTheWindowFitsAndItsContentScrolls) {
  // With no recorder, an API key to enter and a note under the token, the Connection
  // tab asks for more height than the screen leaves.
  EXPECT_EQ(AppConfig::set("screenpipe_url", Json("http://127.0.0.1:1")), std::nullopt);
  EXPECT_EQ(AppConfig::set("backend", Json("key")), std::nullopt);
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  ASSERT_TRUE(checked(w.model()));
  w.model().detectNote = "No screenpipe command found: install screenpipe, or paste its token.";
  w.model().changed();
  GtkWindow* window = w.hosted().window();
  GtkAdjustment* scroll =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(gtk_bin_get_child(GTK_BIN(window))));
  for (const char* tab : {"connection", "customize", "connection"}) {
    w.showTab(tab);
    drawn(w);
    // A window that grew past the screen's foot moves up once the server has told it its
    // new size.
    int x = 0, y = 0, height = 0;
    EXPECT_TRUE(GlibMainLoop::runUntil(
        [&] {
          gtk_window_get_position(window, &x, &y);
          height = gtk_widget_get_allocated_height(GTK_WIDGET(window));
          return height <= 800 - 60 && y >= 0 && y + height <= 800;
        },
        patience))
        << tab << ": " << height << " pixels high at " << y;
  }
  EXPECT_GT(gtk_adjustment_get_upper(scroll), gtk_adjustment_get_page_size(scroll));
  testkit::DisplayEnvironment::get().display->screenshot(
      (shots() / "settings-on-an-800-pixel-screen.png").string());
}

TEST_F(SettingsWindowsTest, TypedCredentialsAreStoredTrimmed) {
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  w.model().setBackend("key");
  drawn(w);
  gtk_entry_set_text(w.credentialEntry("key"), "  sk-ant-abc \t");
  gtk_entry_set_text(w.credentialEntry("token"), " sp-tok ");
  EXPECT_EQ(config()["anthropic_api_key"], "sk-ant-abc");
  EXPECT_EQ(config()["screenpipe_token"], "sp-tok");
  EXPECT_EQ(w.model().apiKey, "  sk-ant-abc \t");
  gtk_entry_set_text(w.credentialEntry("key"), "");
  EXPECT_FALSE(config().contains("anthropic_api_key"));
}

TEST_F(SettingsWindowsTest, AMalformedInviteGetsOneVerdictInTheCheckAndTheRouteLine) {
  EXPECT_EQ(AppConfig::set("invite", Json("abc\u200bdef")),
            std::nullopt);  // a zero-width space copied with it
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  ASSERT_TRUE(checked(w.model()));
  drawn(w);
  std::string shown = texts(GTK_WIDGET(w.hosted().window()));
  EXPECT_NE(shown.find("This invite code isn't valid"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Using your Tidewell invite"), std::string::npos) << shown;
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-malformed-invite.png").string()));
  closeSettings();

  ScopedEnv step("TIDEWELL_ONBOARDING_STEP", "1");
  windows.showWelcome(services(), [] {});
  drawn(*windows.welcome());
  shown = texts(GTK_WIDGET(windows.welcome()->hosted().window()));
  EXPECT_NE(shown.find("This invite code isn't valid"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Using your Tidewell invite"), std::string::npos) << shown;
  EXPECT_TRUE(
      windows.welcome()->hosted().snapshot((shots() / "welcome-malformed-invite.png").string()));
}

// On the sample day, with no recorder and no route to Claude (as `scripts/run --sample`
// meets them on a new computer), the welcome says that the day shown needs neither, on
// the steps that set them up and on the check, which keeps its own verdict.
TEST_F(SettingsWindowsTest, OnTheSampleDayTheWelcomeSaysWhatTheDayNeedsNot) {
  EXPECT_EQ(AppConfig::set("screenpipe_url", Json("http://127.0.0.1:1")), std::nullopt);
  SettingsModel::Services sample = services();
  sample.sampleDay = true;
  windows.showWelcome(sample, [] {});
  WelcomeWindow& welcome = *windows.welcome();
  GtkWidget* window = GTK_WIDGET(welcome.hosted().window());
  GtkWidget* note = findNamed(window, "welcome-sample-note");
  ASSERT_NE(note, nullptr);
  struct Step {
    int step;
    const char* said;  // "" for nothing
    const char* shot;
  } steps[] = {{0, "needs neither screenpipe nor Claude", "welcome-sample-recorder.png"},
               {1, "needs no Claude", "welcome-sample-claude.png"},
               {2, "", "welcome-sample-dot.png"},
               {3, "pass once screenpipe and Claude are set up", "welcome-sample-check.png"}};
  for (const Step& s : steps) {
    welcome.setStep(s.step);
    if (s.step == WelcomeFlow::kLastStep) {
      ASSERT_TRUE(checked(welcome.model()));
    }
    drawnAtRest(window);
    EXPECT_EQ(gtk_widget_get_visible(note), *s.said != '\0') << s.step;
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(note))).find(s.said), std::string::npos)
        << s.step;
    EXPECT_TRUE(welcome.hosted().snapshot((shots() / s.shot).string()));
  }
  EXPECT_EQ(welcome.model().screenpipe.kind, ScreenpipeStatus::Kind::down);
  EXPECT_FALSE(welcome.model().allGreen());
  EXPECT_STREQ(gtk_button_get_label(welcome.continueButton()), "Done anyway");
}

// The support folder cannot take a new config.json (as with a home the user cannot
// write): every change of a setting fails while `write` runs.
void unwritable(const std::function<void()>& write) {
  testkit::FileSizeLimit full(1);
  write();
}

TEST_F(SettingsWindowsTest, ACredentialThatCannotBeSavedSaysSoWhereItWasTyped) {
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  w.model().setBackend("key");
  drawn(w);
  unwritable([&] { gtk_entry_set_text(w.credentialEntry("key"), "sk-ant-x"); });
  EXPECT_FALSE(config().contains("anthropic_api_key"));
  EXPECT_EQ(w.model().apiKey, "sk-ant-x");  // kept while the window is open
  drawn(w);
  GtkWidget* window = GTK_WIDGET(w.hosted().window());
  std::string shown = texts(window);
  EXPECT_NE(shown.find("Claude settings not saved"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Stored only on this computer"), std::string::npos) << shown;
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-key-not-saved.png").string()));
  unwritable([&] { gtk_entry_set_text(w.credentialEntry("token"), "sp-x"); });
  drawn(w);
  shown = texts(window);
  EXPECT_NE(shown.find("screenpipe token not saved"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Not saved. Cannot write "), std::string::npos) << shown;  // by the field
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-token-not-saved.png").string()));
  unwritable([&] { w.model().setWindowMode("compact"); });  // the preferences keep it
  EXPECT_EQ(w.model().saveNote({"window_mode", "analysis_window"}), "");
  w.showTab("customize");
  drawn(w);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(findNamed(window, "compact"))));
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-opens-as-kept.png").string()));
  unwritable([&] { w.model().setWindow("today"); });
  drawn(w);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(findNamed(window, "today"))));
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-look-back-not-saved.png").string()));
  w.model().setWindow("today");
  w.showTab("connection");
  gtk_entry_set_text(w.credentialEntry("key"), "sk-ant-y");  // it can be written again
  drawn(w);
  EXPECT_EQ(config()["anthropic_api_key"], "sk-ant-y");
  EXPECT_EQ(texts(window).find("Claude settings not saved"), std::string::npos);
  closeSettings();

  ScopedEnv step("TIDEWELL_ONBOARDING_STEP", "1");
  windows.showWelcome(services(), [] {});
  WelcomeWindow& welcome = *windows.welcome();
  welcome.model().backend = "key";
  welcome.model().changed();
  gtk_entry_set_text(welcome.keyEntry(), "sk-ant-welcome");
  drawn(welcome);
  unwritable([&] { welcome.continueStep(); });
  EXPECT_EQ(welcome.step(), 1);  // stays once, to say why
  EXPECT_EQ(config()["anthropic_api_key"], "sk-ant-y");
  drawn(welcome);
  shown = texts(GTK_WIDGET(welcome.hosted().window()));
  EXPECT_NE(shown.find("Claude settings not saved"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Stored only on this computer"), std::string::npos) << shown;
  EXPECT_STREQ(gtk_button_get_label(welcome.continueButton()), "Continue anyway");
  EXPECT_TRUE(welcome.hosted().snapshot((shots() / "welcome-key-not-saved.png").string()));
  unwritable([&] { welcome.continueStep(); });
  EXPECT_EQ(welcome.step(), 2);
}

// A settings file that cannot be read is named above both tabs, which show the
// defaults; what is typed is not saved, says why by its field, and the file stays. No
// route is named by "Connect with", and the check says of each row that it was not
// checked, the Claude row too, though the `claude` tool is on this computer.
TEST_F(SettingsWindowsTest, ASettingsFileThatCannotBeReadIsNamedAboveBothTabs) {
  const std::string damaged = R"({"invite": "code", "screenpipe_token": "sp-1",})";
  testkit::writeFile(AppConfig::file(), damaged);
  SettingsModel::Services withTool = services();
  withTool.hasCLI = [] { return true; };
  windows.showSettings(withTool);
  SettingsWindow& w = *windows.settings();
  ASSERT_TRUE(checked(w.model()));
  drawn(w);
  GtkWidget* window = GTK_WIDGET(w.hosted().window());
  GtkWidget* note = noteAboveTabs(w, "settings-unreadable");
  EXPECT_EQ(labelText(note), "⚠ " + Config::unreadableMessage("not JSON"));
  EXPECT_EQ(w.model().invite, "");
  for (const char* route : {"proxy", "key", "cli"}) {
    GtkWidget* button = findNamed(window, route);
    ASSERT_NE(button, nullptr) << route;
    EXPECT_TRUE(gtk_widget_get_mapped(button)) << route;
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) << route;
  }
  std::string shown = texts(window);
  for (const char* row : {"screenpipe not checked", "Recording not checked", "Token not checked",
                          "Claude not checked"})
    EXPECT_NE(shown.find(row), std::string::npos) << row << "\n" << shown;
  EXPECT_EQ(shown.find("Claude is ready"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Using Claude Code"), std::string::npos) << shown;
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-unreadable.png").string()));
  gtk_entry_set_text(w.credentialEntry("token"), "sp-2");
  drawn(w);
  shown = texts(window);
  EXPECT_NE(shown.find("Not saved. " + AppConfig::file().string() + " is not JSON"),
            std::string::npos)
      << shown;
  EXPECT_EQ(readFile(AppConfig::file()), damaged);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-unreadable-typed.png").string()));
  w.showTab("customize");
  drawn(w);
  EXPECT_TRUE(gtk_widget_get_mapped(note));
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-unreadable-customize.png").string()));
}

// A settings file kept in a dotfiles folder, config.json a link to it: Settings says
// where the settings are saved, and a change lands in that file, the link kept.
TEST_F(SettingsWindowsTest, ALinkedSettingsFileSaysWhereItIsSaved) {
  const std::filesystem::path kept = AppConfig::file().parent_path() / "dotfiles/tidewell.json";
  testkit::writeFile(kept, R"({"screenpipe_token": "sp-1"})");
  std::filesystem::remove(AppConfig::file());
  std::filesystem::create_symlink(kept, AppConfig::file());
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  drawn(w);
  EXPECT_EQ(labelText(noteAboveTabs(w, "settings-linked")),
            "Your settings are kept in " + kept.string() +
                ": config.json links there, and every change is saved there.");
  EXPECT_EQ(w.model().token, "sp-1");
  gtk_entry_set_text(w.credentialEntry("token"), "sp-2");
  drawn(w);
  EXPECT_TRUE(std::filesystem::is_symlink(AppConfig::file()));
  EXPECT_EQ(Json::parse(readFile(kept)).value("screenpipe_token", ""), "sp-2");
  EXPECT_EQ(findNamed(GTK_WIDGET(w.hosted().window()), "settings-unreadable"), nullptr);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-linked.png").string()));
}

// The welcome over a settings file that cannot be read says so of the recorder, which
// it did not ask, and chooses no route to Claude.
TEST_F(SettingsWindowsTest, ASettingsFileThatCannotBeReadIsNamedByTheWelcome) {
  testkit::writeFile(AppConfig::file(), R"({"backend": "key",)");
  SettingsModel::Services withTool = services();
  withTool.hasCLI = [] { return true; };
  windows.showWelcome(withTool, [] {});
  WelcomeWindow& welcome = *windows.welcome();
  GtkWidget* window = GTK_WIDGET(welcome.hosted().window());
  ASSERT_TRUE(GlibMainLoop::runUntil(
      [&] { return welcome.model().screenpipe == ScreenpipeStatus::noSettings(); }, patience));
  drawnAtRest(window);
  const std::string said = "screenpipe not checked: Tidewell can’t read its settings file.";
  EXPECT_NE(texts(window).find(said), std::string::npos) << texts(window);
  EXPECT_TRUE(welcome.hosted().snapshot((shots() / "welcome-unreadable-recorder.png").string()));
  welcome.setStep(1);
  drawnAtRest(window);
  int chosen = 0;
  for (const char* name : {"Invite code", "My API key", "My Claude Code"}) {
    GtkWidget* button = findButton(window, name);
    ASSERT_NE(button, nullptr) << name;
    chosen += gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button));
  }
  EXPECT_EQ(chosen, 0);
  EXPECT_NE(texts(window).find("Claude not checked"), std::string::npos) << texts(window);
  EXPECT_STREQ(gtk_button_get_label(welcome.continueButton()), "Continue anyway");
  EXPECT_TRUE(welcome.hosted().snapshot((shots() / "welcome-unreadable-claude.png").string()));
}

// Launch at login: the switch writes the autostart entry and removes it again, and
// Settings opens with an entry present (a hand-made one or its own) showing it on.
TEST_F(SettingsWindowsTest, LaunchAtLoginTurnsOnAndOffAndSettingsOpensWithAnEntry) {
  ScopedEnv config("XDG_CONFIG_HOME", (support.root() / "config").string());
  const std::filesystem::path entry = LoginItem::file();
  auto loginSwitch = [&] {
    windows.settings()->showTab("customize");
    drawn(*windows.settings());
    return findNamed(GTK_WIDGET(windows.settings()->hosted().window()), "launch-at-login");
  };
  windows.showSettings(services());
  GtkWidget* toggle = loginSwitch();
  ASSERT_TRUE(GTK_IS_SWITCH(toggle));
  EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(toggle)));
  for (bool on : {true, false}) {
    gtk_widget_activate(toggle);  // as a click or the space bar does
    ASSERT_TRUE(
        GlibMainLoop::runUntil([&] { return std::filesystem::exists(entry) == on; }, patience))
        << on;
    EXPECT_EQ(windows.settings()->model().launchAtLogin, on);
    drawn(*windows.settings());
    EXPECT_EQ(bool(gtk_switch_get_active(GTK_SWITCH(toggle))), on);
    if (on) {
      EXPECT_NE(readFile(entry).find("Exec="), std::string::npos);
      EXPECT_TRUE(windows.settings()->hosted().snapshot(
          (shots() / "settings-launch-at-login.png").string()));
    }
  }
  closeSettings();

  std::string handMade = "[Desktop Entry]\nType=Application\nExec=tidewell\n";
  handMade += "# " + std::string(1024 - handMade.size() - 3, 'x') + "\n";
  for (const std::string& text : {handMade, LoginItem::entry(LoginItem::binary())}) {
    testkit::writeFile(entry, text);
    windows.showSettings(services());
    toggle = loginSwitch();
    ASSERT_TRUE(GTK_IS_SWITCH(toggle));
    EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(toggle))) << text;
    EXPECT_TRUE(windows.settings()->model().launchAtLogin);
    EXPECT_EQ(readFile(entry), text);  // showing it changes nothing
    closeSettings();
  }
}

// "Test" with no terminal to run in says so under the button.
TEST_F(SettingsWindowsTest, TheClaudeCommandsTestSaysWhyNoTerminalOpened) {
  const std::string why =
      "No terminal application found. Install one (such as GNOME Terminal or Konsole), or set "
      "x-terminal-emulator to yours.";
  SettingsModel::Services s = services();
  s.runInTerminal = [&](const std::string&, const std::string&, const std::string&) {
    return std::optional<std::string>(why);
  };
  windows.showSettings(s);
  SettingsWindow& w = *windows.settings();
  w.showTab("customize");
  drawn(w);
  GtkWidget* window = GTK_WIDGET(w.hosted().window());
  gtk_button_clicked(GTK_BUTTON(findNamed(window, "claude-test")));
  drawn(w);
  EXPECT_NE(texts(window).find("Couldn't run the test. " + why), std::string::npos)
      << texts(window);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-test-without-terminal.png").string()));
}

TEST_F(SettingsWindowsTest, RecordingAShortcut) {
  std::vector<bool> recording;
  windows.shortcutRecording = [&](bool on) { recording.push_back(on); };
  windows.showSettings(services());
  SettingsWindow& w = *windows.settings();
  w.showTab("customize");
  drawn(w);
  GtkWidget* button = w.recorder().widget();

  w.recorder().start();
  drawn(w);
  EXPECT_TRUE(GTK_IS_WIDGET(button));
  press(button, GDK_KEY_Escape);
  EXPECT_FALSE(w.recorder().recording());
  EXPECT_EQ(recording, (std::vector<bool>{true, false}));
  EXPECT_EQ(registrations, 0);
  EXPECT_FALSE(std::filesystem::exists(AppConfig::file()) && config().contains("shortcut"));

  w.recorder().start();
  press(button, GDK_KEY_k, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_EQ(AppConfig::shortcut().display(), "Ctrl+Shift+K");
  EXPECT_EQ(registrations, 1);
  drawn(w);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "settings-shortcut.png").string()));

  w.recorder().start();
  press(button, GDK_KEY_BackSpace);
  EXPECT_EQ(AppConfig::shortcut(), Shortcut::defaultShortcut());
  EXPECT_EQ(recording.size(), 6u);
}

TEST_F(SettingsWindowsTest, AShortcutIsTheKeyPressedNamedInTheUsersLayoutAndItsPressesShow) {
  X11KeyGrabber grabber(loop);
  std::unique_ptr<HotKey> hotKey;
  int presses = 0;
  std::function<void()> heard;  // the status, while it listens
  SettingsModel::Services s = services();
  s.hearShortcut = [&](std::function<void()> h) { heard = std::move(h); };
  s.keyLayout = &KeyboardLayout::typed;
  s.hotKeyError = [] { return HotKey::lastError(); };
  s.shortcutChanged = [&] {
    hotKey.reset();
    hotKey = HotKey::make(
        grabber, AppConfig::shortcut(),
        [&] {
          ++presses;
          if (heard) heard();
        },
        s.keyLayout);
  };
  struct Case {
    const char* layout;
    uint32_t usKey;  // the X key code of the US letter where this layout has `letter`
    const char* letter;
    const char* keys;   // as xdotool types them in that layout
    const char* shown;  // on the recorder's button
  };
  testkit::XUser user{testkit::DisplayEnvironment::get().display->name()};
  for (const Case& c : {Case{"fr", 24, "A", "ctrl+alt+a", "Ctrl+Alt+A"},     // AZERTY: A on US Q
                        Case{"de", 29, "Z", "ctrl+alt+z", "Ctrl+Alt+Z"}}) {  // QWERTZ: Z on US Y
    KeyboardLayoutFor layout(c.layout);
    ASSERT_EQ(KeyboardLayout::typed(c.usKey).value_or(""), c.letter)
        << c.layout << " is not in use";
    windows.showSettings(s);
    SettingsWindow& w = *windows.settings();
    GtkWidget* window = GTK_WIDGET(w.hosted().window());
    w.showTab("customize");
    drawn(w);
    std::string id = user.window("^Tidewell Settings$");
    ASSERT_FALSE(id.empty());
    user.run({"windowfocus", "--sync", id});
    w.recorder().start();
    user.run({"key", c.keys});
    ASSERT_TRUE(GlibMainLoop::runUntil([&] { return !w.recorder().recording(); }, patience))
        << c.layout;
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(findNamed(window, "shortcut"))), c.shown);
    EXPECT_EQ(AppConfig::shortcut().display(&KeyboardLayout::typed), c.shown);

    // The grab is on the key that types the letter: the same keys open the window, and
    // the status says that it works.
    ASSERT_TRUE(hotKey) << HotKey::lastError().value_or("");
    int before = presses;
    user.run({"key", c.keys});
    ASSERT_TRUE(GlibMainLoop::runUntil([&] { return presses > before; }, patience)) << c.layout;
    EXPECT_EQ(presses, before + 1) << c.layout;
    drawn(w);
    EXPECT_NE(texts(findNamed(window, "shortcut-status")).find("Works. Pressed just now."),
              std::string::npos)
        << texts(findNamed(window, "shortcut-status"));
    EXPECT_TRUE(w.hosted().snapshot(
        (shots() / ("settings-shortcut-" + std::string(c.layout) + ".png")).string()));
    closeSettings();
  }
  EXPECT_FALSE(heard);  // the status stopped listening with its window
}

// The window manager's close button: a delete event, handled at once.
void closeByUser(GtkWindow* window) {
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// A window opened again before the loop has let the closed one go is a fresh one, with
// a fresh model, and it stays: the closed one goes alone.
TEST_F(SettingsWindowsTest, OpenedAgainAtOnceAfterACloseAWindowIsFreshAndStays) {
  windows.showSettings(services());
  drawn(*windows.settings());
  SettingsWindow* closed = windows.settings();
  closeByUser(closed->hosted().window());
  windows.showSettings(services());
  SettingsWindow* reopened = windows.settings();
  ASSERT_NE(reopened, nullptr);
  EXPECT_NE(&reopened->model(), &closed->model());
  drawn(*reopened);
  ASSERT_EQ(windows.settings(), reopened);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(reopened->hosted().window())));
  testkit::DisplayEnvironment::get().display->screenshot(
      (shots() / "settings-after-a-quick-reopen.png").string());

  // The welcome window, closed by the user or finished.
  for (bool finished : {false, true}) {
    windows.showWelcome(services(), [] {});
    drawn(*windows.welcome());
    WelcomeWindow* first = windows.welcome();
    if (finished) {
      windows.closeWelcome();
    } else {
      closeByUser(first->hosted().window());
    }
    windows.showWelcome(services(), [] {});
    WelcomeWindow* again = windows.welcome();
    ASSERT_NE(again, nullptr) << finished;
    EXPECT_NE(&again->model(), &first->model()) << finished;
    drawn(*again);
    ASSERT_EQ(windows.welcome(), again) << finished;
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(again->hosted().window()))) << finished;
    windows.closeWelcome();
  }
  closeSettings();
}

// Settings and the welcome window name the shortcut in the layout in use, also when
// the layout changes while they are open.
TEST_F(SettingsWindowsTest, TheShortcutsNameFollowsALayoutSwitchWhileTheWindowsAreOpen) {
  EXPECT_EQ(AppConfig::setShortcut({12, Shortcut::kCommand | Shortcut::kOption}),
            std::nullopt);  // at US Q's place
  SettingsModel::Services s = services();
  s.keyLayout = &KeyboardLayout::typed;
  KeyboardLayoutFor french("fr");
  windows.showSettings(s);
  windows.showWelcome(s, [] {});
  GtkWidget* settings = GTK_WIDGET(windows.settings()->hosted().window());
  GtkWidget* welcome = GTK_WIDGET(windows.welcome()->hosted().window());
  windows.settings()->showTab("customize");
  drawn(*windows.settings());
  drawn(*windows.welcome());
  // Side by side, for the picture.
  gtk_window_move(GTK_WINDOW(welcome), 0, 0);
  gtk_window_move(GTK_WINDOW(settings), 1280 - gtk_widget_get_allocated_width(settings), 0);
  auto named = [&](const std::string& keys) {
    return GlibMainLoop::runUntil(
        [&] {
          return gtk_button_get_label(GTK_BUTTON(findNamed(settings, "shortcut"))) == keys &&
                 texts(welcome).find("press " + keys + " to search") != std::string::npos;
        },
        patience);
  };
  EXPECT_TRUE(named("Ctrl+Alt+A"));
  {
    KeyboardLayoutFor german("de");
    EXPECT_TRUE(named("Ctrl+Alt+Q"))
        << gtk_button_get_label(GTK_BUTTON(findNamed(settings, "shortcut")));
    drawn(*windows.settings());
    drawn(*windows.welcome());
    testkit::DisplayEnvironment::get().display->screenshot(
        (shots() / "settings-shortcut-after-switching-to-de.png").string());
  }
  windows.closeWelcome();
  closeSettings();
}

TEST_F(SettingsWindowsTest, WelcomeStepsAndFinishing) {
  int finished = 0;
  windows.showWelcome(services(), [&] { finished++; });
  WelcomeWindow& w = *windows.welcome();
  EXPECT_EQ(w.step(), 0);
  ASSERT_TRUE(GlibMainLoop::runUntil(
      [&] { return w.model().screenpipe == ScreenpipeStatus::recording(); }, patience));
  drawn(w);
  EXPECT_STREQ(gtk_button_get_label(w.continueButton()), "Continue");
  EXPECT_TRUE(w.hosted().snapshot((shots() / "welcome-0.png").string()));

  w.continueStep();
  w.model().backend = "key";
  w.model().changed();
  drawn(w);
  gtk_entry_set_text(w.keyEntry(), " sk-ant-welcome ");
  EXPECT_FALSE(config().contains("anthropic_api_key"));  // stored when the user continues
  EXPECT_STREQ(gtk_button_get_label(w.continueButton()), "Continue");
  drawn(w);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "welcome-1.png").string()));
  w.continueStep();
  EXPECT_EQ(config()["backend"], "key");
  EXPECT_EQ(config()["anthropic_api_key"], "sk-ant-welcome");

  drawn(w);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "welcome-2.png").string()));
  w.continueStep();
  ASSERT_TRUE(checked(w.model()));
  drawn(w);
  EXPECT_TRUE(w.hosted().snapshot((shots() / "welcome-3.png").string()));
  EXPECT_EQ(w.step(), 3);
  EXPECT_EQ(finished, 0);
  w.continueStep();
  EXPECT_EQ(finished, 1);
}

TEST_F(SettingsWindowsTest, TheDotStepPullsTheDotDownAndBackUnlessAnimationsAreOff) {
  ScopedEnv step("TIDEWELL_ONBOARDING_STEP", "2");
  windows.showWelcome(services(), [] {});
  WelcomeWindow& w = *windows.welcome();
  // Down and back up, again and again; a picture at each stage.
  struct Stage {
    std::string name;
    bool down;  // reached going down (else coming back up)
    double mark;
  };
  const std::vector<Stage> stages = {
      {"1-half", true, 0.5}, {"2-down", true, 0.98}, {"3-half", false, 0.5}, {"4-up", false, 0.02}};
  size_t next = 0;
  ASSERT_TRUE(GlibMainLoop::runUntil(
      [&] {
        double p = w.pulled();
        const Stage& s = stages[next];
        if (s.down ? p >= s.mark : p <= s.mark) {
          EXPECT_TRUE(
              w.hosted().snapshot((shots() / ("welcome-pull-" + s.name + ".png")).string()));
          ++next;
        }
        return next == stages.size();
      },
      patience))
      << "stuck before " << stages[next].name << " at " << w.pulled();
  windows.closeWelcome();

  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  windows.showWelcome(services(), [] {});
  // Shown pulled, and still: a frame after frame draws it where it was.
  for (int frame = 0; frame < 3; ++frame) {
    drawn(*windows.welcome());
    EXPECT_EQ(windows.welcome()->pulled(), 1) << frame;
  }
  EXPECT_TRUE(windows.welcome()->hosted().snapshot((shots() / "welcome-pull-still.png").string()));
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
}

TEST(AppFirstStart, WelcomeShowsUntilOnboardedAndFinishingStoresIt) {
  testkit::VirtualDisplay display;
  TempDir dir;
  auto env = testkit::appEnvironment(display, dir.path());
  env.erase("TIDEWELL_SKIP_ONBOARDING");
  env["TIDEWELL_STUB"] = "";
  env["TIDEWELL_ONBOARDING_STEP"] = "3";
  auto log = [&] { return readFile(dir / "state/Tidewell/tidewell.log"); };
  auto logged = [&](const std::string& part) {
    return testkit::eventually([&] { return log().find(part) != std::string::npos; });
  };
  ASSERT_TRUE(display.answering());
  testkit::BackgroundProcess app(TIDEWELL_APP_BINARY, {}, env, (dir / "stdout.txt").string());
  ASSERT_TRUE(logged("Tidewell: window 'Welcome to Tidewell' shown"))
      << readFile(dir / "stdout.txt");
  ASSERT_TRUE(logged("Tidewell: setup check running="));
  // Return presses the default button, "Done anyway".
  testkit::XUser user(display.name());
  std::string window = user.window("Welcome to Tidewell");
  ASSERT_FALSE(window.empty());
  user.run({"windowactivate", "--sync", window});
  user.run({"key", "Return"});
  ASSERT_TRUE(testkit::eventually([&] {
    return readFile(dir / "support/config.json").find("\"onboarded\": true") != std::string::npos;
  })) << log();
  app.stop();
  testkit::expectNoGtkComplaints(dir / "stdout.txt");
}

}  // namespace
}  // namespace tidewell
