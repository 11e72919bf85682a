// The application read by assistive technologies through AT-SPI, as a screen reader
// reads it, on a virtual display (the clients: tests/shell_display/at_client/).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/subprocess.h"
#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

namespace tidewell {
namespace {

using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::readFile;

class AccessibilityClients : public ::testing::Test {
 protected:
  // The application is ended first: what it says as it quits counts too.
  void TearDown() override {
    app.reset();
    testkit::expectNoGtkComplaints(dir.path() / "stdout.txt");
  }
  // An assistive technology's environment: the display's, without the leak report at
  // its exit (the client's own, of no interest here).
  std::map<std::string, std::string> clientEnvironment() const {
    auto env = Subprocess::currentEnvironment();
    env["DISPLAY"] = display.name();
    env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":detect_leaks=0";
    return env;
  }
  std::string log() const { return readFile(dir.path() / "state/Tidewell/tidewell.log"); }
  bool logged(const std::string& part) const {
    return eventually([&] { return log().find(part) != std::string::npos; });
  }
  bool debug(const std::string& command) const {
    SubprocessOptions options;
    options.timeout = testkit::patienceSeconds;
    return Subprocess::run(
               "/usr/bin/gdbus",
               {"call", "--session", "--dest", "dev.tidewell.debug", "--object-path",
                "/dev/tidewell/Debug", "--method", "dev.tidewell.Debug.Command", command},
               options)
               .exitCode == 0;
  }
  // Closes the shown window named `title` with Ctrl+W, as its user does.
  void close(const std::string& title) {
    const std::string id = user.window("^" + title + "$", true);
    ASSERT_FALSE(id.empty()) << title << " is not shown: " << log();
    user.run({"windowfocus", "--sync", id, "key", "ctrl+w"});
    ASSERT_TRUE(eventually([&] {
      return user.run({"search", "--onlyvisible", "--name", "^" + title + "$"}).empty();
    })) << log();
  }

  testkit::VirtualDisplay display;
  testkit::XUser user{display.name()};
  testkit::TempDir dir;
  std::unique_ptr<BackgroundProcess> app;
};

// A screen reader running from before the application starts reads the object of every
// event and every application's whole tree, twice a second, while the user goes
// through the welcome window (each step built anew), the settings (whose rows are built
// again as the setup check answers) and both panels, and closes them. Then it ends, and
// another one meets the application and reads it whole (as a screen reader that starts
// does). GTK's accessibles of the widgets destroyed meanwhile (closed windows, rows
// built again), which the accessibility bridge still holds, are read too: none makes
// the application complain.
TEST_F(AccessibilityClients, ReadTheWindowsAndPanelsAsTheyComeAndGoWithoutAComplaint) {
  const std::filesystem::path client = TIDEWELL_AT_CLIENT;
  auto reader = std::make_unique<BackgroundProcess>(
      client.string(), std::vector<std::string>{"listen"}, clientEnvironment(),
      (dir.path() / "reader.txt").string());
  ASSERT_TRUE(eventually([&] {
    return readFile(dir.path() / "reader.txt").find("listening") != std::string::npos;
  })) << readFile(dir.path() / "reader.txt");

  ASSERT_TRUE(display.answering());
  auto env = testkit::appEnvironment(display, dir.path());
  env["TIDEWELL_STUB"] = "";
  env["TIDEWELL_DEBUG"] = "";
  env.erase("TIDEWELL_SKIP_ONBOARDING");  // a first start: the welcome window
  app = std::make_unique<BackgroundProcess>(TIDEWELL_APP_BINARY, std::vector<std::string>{}, env,
                                            (dir.path() / "stdout.txt").string());
  ASSERT_TRUE(logged("window 'Welcome to Tidewell' shown")) << readFile(dir.path() / "stdout.txt");
  // Through its four steps (Return continues), then closed.
  for (int step = 1; step <= 3; ++step) {
    const std::string id = user.window("^Welcome to Tidewell$", true);
    user.run({"windowfocus", "--sync", id, "key", "Return"});
  }
  ASSERT_TRUE(logged("setup check ")) << log();
  close("Welcome to Tidewell");

  ASSERT_TRUE(debug("settings"));
  ASSERT_TRUE(logged("window 'Tidewell Settings' shown")) << log();
  // The rows are built again with the check's verdict.
  ASSERT_TRUE(eventually([&] { return log().find("setup check ") != log().rfind("setup check "); }))
      << log();
  close("Tidewell Settings");

  ASSERT_TRUE(logged("Tidewell[cmd] page loaded"));
  ASSERT_TRUE(debug("cmd"));
  ASSERT_TRUE(logged("command bar shown")) << log();
  ASSERT_TRUE(debug("unroll"));
  ASSERT_TRUE(eventually([&] { return !user.windows(int(app->pid()), 1000).empty(); })) << log();
  ASSERT_TRUE(debug("hide"));
  ASSERT_TRUE(eventually([&] { return user.windows(int(app->pid()), 700).empty(); }));

  reader.reset();
  SubprocessOptions options;
  options.env = clientEnvironment();
  options.timeout = testkit::patienceSeconds;
  const SubprocessResult read = Subprocess::run(client.string(), {"read"}, options);
  EXPECT_EQ(read.exitCode, 0) << read.error;
  // It met the application and read its objects.
  EXPECT_NE(read.output.find("tidewell "), std::string::npos) << read.output << read.error;
}

}  // namespace
}  // namespace tidewell
