#include "shell/app_paths.h"

#include <gtest/gtest.h>

#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::ScopedEnv;
using testkit::TempDir;

TEST(AppPaths, SupportFollowsTheEnvironmentAndIsCreatedPrivate) {
  TempDir dir;
  {
    ScopedEnv env("TIDEWELL_SUPPORT_DIR", (dir / "a/b").string());
    EXPECT_EQ(AppPaths::support(), dir / "a/b");
    EXPECT_EQ(std::filesystem::status(dir / "a/b").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
  }
  ScopedEnv none("TIDEWELL_SUPPORT_DIR", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  EXPECT_EQ(AppPaths::support(), dir / "data/Tidewell");
}

TEST(AppPaths, LogFileLivesInTheStateFolderWhateverTheSupportFolder) {
  TempDir dir;
  ScopedEnv support("TIDEWELL_SUPPORT_DIR", (dir / "support").string());
  ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
  EXPECT_EQ(AppPaths::logFile(), dir / "state/Tidewell/tidewell.log");
  ScopedEnv noState("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", (dir / "home").string());
  EXPECT_EQ(AppPaths::logFile(), dir / "home/.local/state/Tidewell/tidewell.log");
}

TEST(AppPaths, ResourcesAreTheFirstCandidateHoldingTheSampleDay) {
  TempDir dir;
  testkit::writeFile(dir / "second/sample-today.json", "{}");
  testkit::writeFile(dir / "third/sample-today.json", "{}");
  std::filesystem::create_directories(dir / "first/web");
  EXPECT_EQ(AppPaths::resourcesAmong({dir / "first", dir / "second", dir / "third"}),
            dir / "second");
  EXPECT_EQ(AppPaths::resourcesAmong({dir / "first", dir / "none"}), dir / "none");
}

}  // namespace
}  // namespace tidewell
