// The other copies of Tidewell that can catch this display's shortcut, among real
// processes named "tidewell" (copies of sleep) started on several X displays.
#include "shell/hot_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "common/subprocess.h"
#include "testkit/background_process.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// This user's copies on this display count, whatever screen of it they name; copies
// on another display or on none, and another user's on this one, do not.
TEST(HotKeyOtherCopies, OnlyThisUsersCopiesOnThisDisplayCount) {
  testkit::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));  // for another user
  const std::filesystem::path copy = dir / "tidewell";
  std::filesystem::copy_file("/bin/sleep", copy);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  testkit::ScopedEnv display("DISPLAY", ":40071");
  struct Copy {
    const char* display;  // null: none
    bool otherUser;
    bool counted;
  };
  const Copy copies[] = {{":40071", false, true},       {":40071.1", false, true},
                         {"unix:40071.0", false, true}, {":40072", false, false},
                         {nullptr, false, false},       {":40071", true, false}};
  std::vector<std::unique_ptr<testkit::BackgroundProcess>> running;
  std::set<pid_t> expected;
  for (const Copy& c : copies) {
    if (c.otherUser && ::geteuid() != 0) continue;  // only root starts another user's
    auto env = Subprocess::currentEnvironment();
    env.erase("DISPLAY");
    if (c.display) env["DISPLAY"] = c.display;
    std::string program = copy.string();
    std::vector<std::string> args = {"3600"};
    if (c.otherUser) {
      program = "/usr/bin/setpriv";
      args = {"--reuid=65534", "--regid=65534", "--clear-groups", copy.string(), "3600"};
    }
    running.push_back(
        std::make_unique<testkit::BackgroundProcess>(program, args, env, (dir / "out").string()));
    if (c.counted) expected.insert(running.back()->pid());
  }
  for (const auto& p : running) {  // each has become the copy
    std::filesystem::path exe = "/proc/" + std::to_string(p->pid()) + "/exe";
    ASSERT_TRUE(testkit::eventually([&] {
      std::error_code ec;
      return std::filesystem::read_symlink(exe, ec) == copy;
    }));
  }
  std::vector<pid_t> found = HotKey::otherInstances();
  EXPECT_EQ(std::set<pid_t>(found.begin(), found.end()), expected);
}

}  // namespace
}  // namespace tidewell
