// AppSession: the real application as a user meets it. Its own virtual display with
// trayer as the system tray, a temporary home with its own XDG folders, the fake
// recorder and the fake Messages API behind config.json, and xdotool as the user's
// hands. What the pages show is asked of them through the application's debug hook
// (on in every session). Each step waits for what it needs: a line of the log, a window,
// what a page says. Screenshots go to e2e-shots/ in the working folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "testkit/background_process.h"
#include "testkit/processes.h"
#include "testkit/screen_picture.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

namespace tidewell::e2e {

using Box = testkit::ScreenBox;
using testkit::ScreenPicture;

class AppSession : public ::testing::Test {
 protected:
  // A display of `screen` pixels ("WxH").
  explicit AppSession(const std::string& screen = "1280x800");
  ~AppSession() override;
  // Fails the test on any GTK, GDK or GLib complaint of the application.
  void TearDown() override;

  // The application's environment, with its debug hook: the sample engine when
  // `sample`; WebKit drawing without its compositor (WEBKIT_DISABLE_COMPOSITING_MODE, as
  // users set it to get around a graphics driver) when `compositingOff`; `extraEnv` last.
  std::map<std::string, std::string> environment(bool sample) const;
  // Writes config.json for the fakes, then starts trayer and the application and
  // waits for its start-up to end.
  void start(bool sample);
  // Runs a compositor (xcompmgr) on the display from now on, as most desktops do.
  void startCompositor();

  std::string log() const;
  std::filesystem::path support() const { return dir / "home/.local/share/Tidewell"; }
  // The day file as JSON (null while it is missing or broken).
  Json day() const;
  // Lines of the log that contain `part`, in order.
  std::vector<std::string> lines(const std::string& part) const;
  // Where in the log `part` first appears; npos when it does not.
  size_t logged(const std::string& part) const;
  // Waits until the log holds `part` (`times` times).
  bool waitLog(const std::string& part, size_t times = 1) const;

  // What the JavaScript `expression` comes to in the page `page` ("drag" or "cmd"), as
  // the page says it; empty when the page does not say (the expression must not throw).
  std::string pageSays(const std::string& page, const std::string& expression);
  // Waits until `expression` holds in `page`.
  bool pageHolds(const std::string& page, const std::string& expression);
  // Waits until the transitions of `page` (a sheet easing to its height, a card fading)
  // have ended; an endless animation (a pulse) is none.
  bool pageAtRest(const std::string& page);

  std::string xdotool(const std::vector<std::string>& args) const { return user->run(args); }
  // The application's visible windows at least `min` pixels wide.
  std::vector<Box> windows(int min = 33) const;
  // Pulls the dot down and lets go: the drag panel unrolls, and its page has eased open.
  void pull();
  // The pull's gesture alone: presses the dot, drags it down and (unless told not to)
  // lets go.
  void dragDotDown(bool letGo = true);
  // Opens the command bar with the global shortcut: its field has the keyboard.
  void openCommandBar();
  // Types `text` into the window that has the keyboard.
  void type(const std::string& text) const;
  // Types `text` into the command bar's field and waits until the bar shows what it found.
  void search(const std::string& text);
  // Moves the pointer to (x, y) on the screen and waits until the drag panel's page
  // shows its button labelled `label` (its text, else its title) there.
  ::testing::AssertionResult pointAt(const std::string& label, int x, int y);
  // Clicks that button there, once it shows.
  ::testing::AssertionResult clickButton(const std::string& label, int x, int y);
  // Chooses "Quit Tidewell" from the dot's menu.
  void quitFromMenu();
  // A screenshot once the screen has come to rest with a page drawn on it; its path
  // (the name ends in "-without-compositing" when `compositingOff`).
  std::string shot(const std::string& name) const;

  // A screenshot of the open drag panel, and where its sheet is on it.
  struct Sheet {
    std::string path;
    std::unique_ptr<ScreenPicture> picture;
    Box box;
    // Part of the sheet: `x`, `y` from its top left corner.
    Box part(int x, int y, int w, int h) const { return {box.x + x, box.y + y, w, h}; }
    bool drawn(int x, int y, int w, int h) const { return picture->drawn(part(x, y, w, h)); }
    bool flat(int x, int y, int w, int h) const { return picture->flat(part(x, y, w, h)); }
  };
  // Screenshots of the drag panel, each once the screen has come to rest, until
  // `ready` holds for one (or the tests' patience has run out): the last one. The
  // pointer is moved off the panel first (no tool tip, no card under it).
  Sheet sheetShot(const std::string& name, const std::function<bool(const Sheet&)>& ready);
  // Closes the drag panel, opens the command bar, types `text` and takes a screenshot:
  // expects the bar's search field (its top `field` pixels) and the results below it
  // drawn.
  void expectSearchDrawn(const std::string& name, const std::string& text, int field);
  // Expects each part of a screenshot to show something drawn.
  static void expectDrawn(const std::string& path, const ScreenPicture& picture,
                          const std::vector<std::pair<std::string, Box>>& parts);

  // Every process below the application, by pid.
  std::set<int> descendants() const;
  // Runs `command` through the application's debug hook (the application started with
  // TIDEWELL_DEBUG in `extraEnv`); whether it was taken.
  bool debug(const std::string& command) const;

 protected:
  // The program users get: the release build where the test build was told of one.
  static const char* const usersBuild;
  // The program started: the test build's, or the release build of scripts/run.
  std::string binary;
  bool compositingOff = false;
  int scale = 1;  // GDK_SCALE
  testkit::TempDir dir;
  fakes::FakeRecorder recorder;
  // Where config.json points the engine for the recorder.
  std::string recorderURL = recorder.base();
  // config.json's text, from the settings that point the engine at the fakes (a test may
  // damage it, as a hand edit would).
  std::function<std::string(const Json& config)> configText = [](const Json& c) {
    return c.dump();
  };
  // Variables added to the application's environment.
  std::map<std::string, std::string> extraEnv;
  fakes::FakeMessagesAPI model;
  std::unique_ptr<testkit::VirtualDisplay> display;
  std::unique_ptr<testkit::BackgroundProcess> compositor;
  // The session bus of the application and its helpers (none is found through the
  // display).
  testkit::PrivateBus bus{dir.path()};
  std::unique_ptr<testkit::XUser> user;
  std::unique_ptr<testkit::BackgroundProcess> tray;
  std::unique_ptr<testkit::BackgroundProcess> app;

 private:
  int questions_ = 0;  // asked of the pages, each answer tagged with its number
};

using testkit::alive;

}  // namespace tidewell::e2e
