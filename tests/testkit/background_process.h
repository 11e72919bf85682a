// BackgroundProcess: a child that runs beside the test (a display server, the
// application) until the test ends it; ended with SIGTERM, then SIGKILL, and reaped.
// It is killed as well when the test process ends without ending it (a crash, ctest's
// time limit): start it on the test's own thread, whose end counts as that end.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/wait_limit.h"

namespace tidewell::testkit {

class BackgroundProcess {
 public:
  // Starts `path` with `args` and the whole environment `env`; standard output and
  // error go to `logFile` (appended). Throws std::system_error when it cannot start.
  BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& logFile,
                    int keepFd = -1);
  ~BackgroundProcess() { stop(); }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True while the child has not exited.
  bool running();
  // How the child ended, once it has: its exit code, or -1 when a signal ended it.
  std::optional<int> exitCode() const { return exitCode_; }
  // Ends the child (SIGTERM, SIGKILL after two seconds) and reaps it.
  void stop();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> exitCode_;
};

// Polls `done` every 50 ms for up to `limit`; its last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kWaitLimit);

// An Xvfb display for one test: started on a free display number, DISPLAY set to it
// for the life of the object (and restored after). Its screen is `screen` ("WxH")
// pixels.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& screen = "1280x800");
  ~VirtualDisplay();
  const std::string& name() const { return name_; }  // ":N"
  // Whether the server still runs and accepts a connection; otherwise which of the two
  // failed. Checked before an application is started on the display.
  ::testing::AssertionResult answering() const;
  pid_t serverPid() const { return server_->pid(); }
  // A screenshot of the whole screen at `path` (imagemagick's import: PNG, or another
  // format named before a colon, "ppm:file").
  void screenshot(const std::string& path) const;
  // Takes screenshots until a page has been drawn on the screen and the screen has
  // stopped changing (a web view paints a while after its window is mapped, longer on a
  // busy machine, and a panel eases to its size); whether it came to rest drawn.
  bool screenshotOnceDrawn(const std::string& path) const;
  // Writes the GTK settings of an application started with `configHome` as its
  // XDG_CONFIG_HOME so that its screens come to rest: text carets do not blink (a
  // blinking caret in a focused field changes the screen every 0.6 s, as often as a
  // busy machine takes a screenshot).
  static void steadyGtk(const std::filesystem::path& configHome);

 private:
  std::string number_;
  std::string name_;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
  std::unique_ptr<BackgroundProcess> server_;
};

// A session bus of the test's own: a dbus-daemon listening on a socket in `dir`.
class PrivateBus {
 public:
  explicit PrivateBus(const std::filesystem::path& dir);
  // The value of DBUS_SESSION_BUS_ADDRESS for its clients.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<BackgroundProcess> daemon_;
};

}  // namespace tidewell::testkit
