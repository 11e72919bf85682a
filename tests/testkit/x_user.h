// XUser: the user in front of a virtual display, through xdotool: finds windows and
// their rectangles, the tray dot, and starts trayer as the system tray.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/background_process.h"

namespace tidewell::testkit {

// A window's rectangle on screen, in pixels.
struct ScreenBox {
  int x = 0, y = 0, w = 0, h = 0;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};

class XUser {
 public:
  // `display`: ":N".
  explicit XUser(std::string display) : display_(std::move(display)) {}

  // Runs xdotool with `args` on the display; its standard output.
  std::string run(const std::vector<std::string>& args) const;
  ScreenBox box(const std::string& window) const;
  // The id of the first window (a shown one when `visible`) whose name matches the
  // regular expression `name`, once one does; empty when none does within the tests'
  // patience. A single search can miss a window that is there: xdotool gives up when
  // another window goes while it reads the names.
  std::string window(const std::string& name, bool visible = false) const;
  // The application's tray dot once the tray holds it (zero-sized when the tray holds
  // none within the tests' patience).
  ScreenBox trayDot() const;
  // Presses the tray dot `dot` and pulls it down through the heights `ys` (screen
  // pixels), letting go at the last one when `letGo`. The application follows the
  // pointer while its button is down: each step waits until the application's log
  // (`log` reads it) says it took the one before: the press, the pull begun, the release.
  ::testing::AssertionResult pullDot(const ScreenBox& dot, const std::vector<int>& ys, bool letGo,
                                     const std::function<std::string()>& log) const;
  // The visible windows of process `pid` at least `min` pixels wide.
  std::vector<ScreenBox> windows(int pid, int min) const;
  // trayer as the system tray at the top right, 120 x 24, opaque in its theme's colour
  // unless `look` says otherwise (trayer's "--transparent", "--tint", "--alpha");
  // waits until it is up.
  std::unique_ptr<BackgroundProcess> startTray(const std::map<std::string, std::string>& env,
                                               const std::string& logFile,
                                               std::vector<std::string> look = {"--transparent",
                                                                                "false"}) const;

 private:
  std::string display_;
};

}  // namespace tidewell::testkit
