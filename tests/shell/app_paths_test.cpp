#include "shell/app_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

mode_t modeBits(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Loose folders and files under XDG folders of a temporary home, with things that
// are not the application's own beside them.
struct LooseHome {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv chosen{"TIDEWELL_SUPPORT_DIR", std::nullopt};
  std::filesystem::path support = dir / "data/Tidewell";
  LooseHome() {
    for (const char* folder : {"data/Tidewell", "data/Tidewell/frames", "state/Tidewell",
                               "config/Tidewell", "elsewhere"}) {
      std::filesystem::create_directories(dir / folder);
      ::chmod((dir / folder).c_str(), 0755);
    }
    for (const char* file :
         {"data/Tidewell/config.json", "data/Tidewell/today.json", "data/Tidewell/index.sqlite",
          "data/Tidewell/index.sqlite-wal", "data/Tidewell/ask-history.json",
          "data/Tidewell/notes.txt", "data/Tidewell/frames/12.jpg", "state/Tidewell/tidewell.log",
          "config/Tidewell/defaults.ini", "elsewhere/timeline.json"}) {
      testkit::writeFile(dir / file, "x");
      ::chmod((dir / file).c_str(), 0644);
    }
    std::filesystem::create_symlink(dir / "elsewhere/timeline.json", support / "timeline.json");
  }
};

TEST(AppPaths, OwnFoldersAndFilesAreMadePrivateAndNothingElse) {
  LooseHome home;
  const auto& dir = home.dir;
  const std::vector<std::string> lines = AppPaths::keepPrivate();
  for (const char* folder : {"data/Tidewell", "state/Tidewell", "config/Tidewell"})
    EXPECT_EQ(modeBits(dir / folder), 0700u) << folder;
  for (const char* file :
       {"data/Tidewell/config.json", "data/Tidewell/today.json", "data/Tidewell/index.sqlite",
        "data/Tidewell/index.sqlite-wal", "data/Tidewell/ask-history.json",
        "state/Tidewell/tidewell.log", "config/Tidewell/defaults.ini"})
    EXPECT_EQ(modeBits(dir / file), 0600u) << file;
  // Not recursive, not what is not ours, not through a link.
  EXPECT_EQ(modeBits(dir / "data/Tidewell/frames"), 0755u);
  EXPECT_EQ(modeBits(dir / "data/Tidewell/frames/12.jpg"), 0644u);
  EXPECT_EQ(modeBits(dir / "data/Tidewell/notes.txt"), 0644u);
  EXPECT_EQ(modeBits(dir / "elsewhere/timeline.json"), 0644u);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Tidewell: made " + home.support.string() + " private (it was 0755)");
  EXPECT_EQ(lines[2],
            "Tidewell: made " + (home.support / "today.json").string() + " private (it was 0644)");
  EXPECT_EQ(lines[3], "Tidewell: " + (home.support / "timeline.json").string() +
                          " is a symbolic link, left as it is");
  // Once private, a start says nothing of them.
  EXPECT_EQ(AppPaths::keepPrivate(), std::vector<std::string>{lines[3]});
}

TEST(AppPaths, AChosenSupportFolderKeepsItsModeAndOnlyOurFilesChange) {
  LooseHome home;
  ScopedEnv chosen("TIDEWELL_SUPPORT_DIR", home.support.string());
  AppPaths::keepPrivate();
  EXPECT_EQ(modeBits(home.support), 0755u);
  EXPECT_EQ(modeBits(home.support / "today.json"), 0600u);
  EXPECT_EQ(modeBits(home.support / "notes.txt"), 0644u);
  EXPECT_EQ(modeBits(home.dir / "state/Tidewell"), 0700u);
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
