/*
 * Checks how DesktopTidy finds the desktop folder, lists and classifies its files, and turns them
 * into a card item and Markdown. The folder and scan tests work on temporary directories, while
 * the item tests build a Scan by hand so that dates and screenshot flags are fixed. Paths
 * shortened to ~ depend on HOME, so the tests that expect one set it through a ScopedEnv that must
 * outlive the expectations.
 */
#include "usecases/desktop_tidy.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fixtures.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::writeFile;

std::vector<std::string> names(const DesktopTidy::Scan& scan) {
  std::vector<std::string> out;
  for (const auto& f : scan.files) out.push_back(f.name);
  return out;
}

TEST(DesktopFolder, FollowsTheSettingThenTheXdgFolderThenHome) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  // With this variable unset the lookup goes to .config under HOME, which is the temporary folder,
  // so the machine's own user-dirs.dirs plays no part.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  {
    ScopedEnv d("TIDEWELL_DESKTOP_DIR", "~/Tidy test");
    EXPECT_EQ(DesktopTidy::directory(), home / "Tidy test");
  }
  // An empty setting counts as no setting. Nothing here creates the Desktop folder, so the
  // fallback path is returned without it having to exist.
  ScopedEnv d("TIDEWELL_DESKTOP_DIR", "");
  EXPECT_EQ(DesktopTidy::directory(), home / "Desktop");
  // The commented-out first line names another folder, so a parser that merely searched for the
  // key would return No instead of Bureau.
  writeFile(home / ".config/user-dirs.dirs",
            "# XDG_DESKTOP_DIR=\"$HOME/No\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  EXPECT_EQ(DesktopTidy::directory(), home / "Bureau");
  // Far larger than what xdg-user-dirs writes (1 MiB, a hole that takes no disk): damaged,
  // never read.
  testkit::sparseFile(home / ".config/user-dirs.dirs", 1 << 20,
                      "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  // The first line of the oversized file is still valid, so getting Desktop and not Bureau shows
  // that the size alone rules the file out.
  EXPECT_EQ(DesktopTidy::directory(), home / "Desktop");
}

TEST(DesktopScan, ListsVisibleFilesOnlyInNaturalOrder) {
  TempDir dir;
  fillDesktop(dir.path(), 12);
  for (const std::string name : {"img10.png", "img2.png", "Img3.png"}) writeFile(dir / name, "x");
  // The folder, the dot file and the "Icon\r" file must all be left out of the listing, while the
  // dangling link below counts as a file.
  std::filesystem::create_directory(dir / "Projects");
  writeFile(dir / ".DS_Store", "x");
  writeFile(dir / "Icon\r", "");
  ASSERT_EQ(::symlink("/nonexistent/target", (dir / "zz-link").c_str()), 0);

  auto scan = DesktopTidy::scan(dir.path());
  EXPECT_EQ(scan.dir, dir.path());
  auto listed = names(scan);
  // 12 filler files, 3 images and the link make 16.
  ASSERT_EQ(listed.size(), 16u);
  // Natural order compares digit runs as numbers and ignores case: 2, 3, 10. Plain byte order
  // would put Img3.png first and img10.png before img2.png.
  EXPECT_EQ(std::vector<std::string>(listed.end() - 4, listed.end()),
            (std::vector<std::string>{"img2.png", "Img3.png", "img10.png", "zz-link"}));
  EXPECT_TRUE(DesktopTidy::scan(dir / "missing").files.empty());
}

TEST(DesktopScan, RecognisesScreenshotsByNameOrMark) {
  TempDir dir;
  // Names match from their start and in any case, so "screen recording 1.mov" counts but "my
  // screenshot.png" does not. A tool's prefix needs its separator too: "ksnip_…" counts,
  // "ksnip.txt" does not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Screen Shot 2023-05-02 at 10.12.03.png", true},
      {"Capture d’écran 2024-01-09.png", true},
      {"Capture d'e\xcc\x81"
       "cran 2024-01-10.png",
       true},  // decomposed é
      {"Bildschirmfoto 2024.png", true},
      {"screen recording 1.mov", true},
      {"my screenshot.png", false},
      // The default names of the Linux tools: GNOME, Spectacle, ksnip.
      {"Screenshot from 2024-01-09 10-12-03.png", true},
      {"Screenshot_20240109_101203.png", true},
      {"ksnip_20240109-101203.png", true},
      {"ksnip.txt", false},
      {"old ksnip_1.png", false},
  };
  for (const auto& [name, _] : cases) writeFile(dir / name, "x");
  writeFile(dir / "marked.png", "x");
  // Some file systems refuse user attributes, so the check of the marked file below runs only if
  // the mark could be set.
  const bool marked = ::setxattr((dir / "marked.png").c_str(),
                                 "user.com.apple.metadata:kMDItemIsScreenCapture", "1", 1, 0) == 0;

  std::map<std::string, bool> shot;
  for (const auto& f : DesktopTidy::scan(dir.path()).files) shot[f.name] = f.screenshot;
  for (const auto& [name, expected] : cases) EXPECT_EQ(shot[name], expected) << name;
  if (marked) {
    EXPECT_TRUE(shot["marked.png"]);
  }
}

TEST(DesktopItem, OffersTheTidyWithCountsOldestDateAndScreenshots) {
  // The item prints local times, so the zone is fixed to make 09:05Z come out as 09:05.
  ScopedEnv tz("TZ", "UTC");
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  DesktopTidy::Scan scan{home / "Desktop", {}};
  for (int i = 0; i < 20; ++i) {
    // The last field is the screenshot flag: it is true for i = 0, 1 and 2, which gives the 3 in
    // the text.
    DesktopTidy::File f{"f" + std::to_string(i), *Clock::parse("2026-03-10T10:00:00Z"), {}, i < 3};
    scan.files.push_back(f);
  }
  scan.files[5].modified = *Clock::parse("2026-03-03T10:00:00Z");
  // A default Date stands for an unknown time. It is earlier than 3 March, so it would win as the
  // oldest if it were not skipped.
  scan.files[6].modified = Date{};
  const Date now = *Clock::parse("2026-03-12T09:05:00Z");

  Item it = DesktopTidy::item("uc-desktop-20260312-0905", scan, now, "first", std::nullopt);
  EXPECT_EQ(it.title, "Tidy your Desktop · 20 files");
  EXPECT_EQ(it.say,
            "20 loose files on your Desktop. The oldest is from 3 March. 3 are screenshots. "
            "Tidewell proposes folders named after your work. Nothing moves until you click Apply, "
            "and Undo puts everything back.");
  EXPECT_EQ(it.kind, ItemKind::desktop);
  EXPECT_EQ(it.where, "~/Desktop");
  EXPECT_EQ(it.span, (std::vector<std::string>{"09:05", "09:05"}));
  EXPECT_EQ(it.est_min, 1);
  EXPECT_EQ(it.first_seen, "first");
  EXPECT_EQ(it.last_seen, "2026-03-12T09:05:00Z");
  EXPECT_EQ(it.day, "2026-03-12");
  EXPECT_FALSE(it.run);
  // The whole UseCase is compared, so a further field set by item() would fail here too.
  UseCase expected{"found"};
  expected.target = (home / "Desktop").string();
  expected.count = 20;
  EXPECT_EQ(it.usecase, expected);

  // With no known date and no screenshot, both sentences are dropped rather than printed with a
  // zero or an epoch date.
  for (auto& f : scan.files) f = {f.name, Date{}, Date{}, false};
  EXPECT_EQ(DesktopTidy::item("x", scan, now, std::nullopt, std::nullopt).say,
            "20 loose files on your Desktop. Tidewell proposes folders named after your work. "
            "Nothing moves until you click Apply, and Undo puts everything back.");
}

// The earlier item is passed as the last argument: its run and state carry over, while title and
// place are worked out again from the scan.
TEST(DesktopItem, ARebuildOfAFailedItemKeepsOnlyItsRunAndState) {
  DesktopTidy::Scan scan{"/srv/desk", {{"a", {}, {}, false}}};
  Item failed = useCaseItem("uc-desktop-1", ItemKind::desktop, "failed");
  failed.run = tidewell::Run{};
  failed.run->error = "No Claude backend";
  failed.title = "old";
  Item rebuilt = DesktopTidy::item("uc-desktop-1", scan, Clock::now(), std::nullopt, failed);
  EXPECT_EQ(rebuilt.run, failed.run);
  EXPECT_EQ(rebuilt.usecase->state, "failed");
  EXPECT_EQ(rebuilt.title, "Tidy your Desktop · 1 files");
  EXPECT_EQ(rebuilt.where, "/srv/desk");
}

TEST(DesktopMarkdown, ShowsTheProposalOrTheResult) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  std::vector<UseCase::Group> one = {{"Invoices", std::nullopt, {"a.pdf", "b.pdf"}}};
  // Without a result text the heading is followed by the proposal, whose numbers are summed over
  // the groups: 2 files, 1 folder.
  EXPECT_EQ(DesktopTidy::markdown(one, home / "Desktop", std::nullopt),
            "# Tidy your Desktop\n\n2 loose files in ~/Desktop → 1 folders. Nothing moves until "
            "you click Apply; Undo puts everything back. Nothing is deleted.\n"
            "\n## Invoices (2)\n- a.pdf\n- b.pdf\n");
  one.push_back({"Shots", "Screenshots of the launch", {"c.png"}});
  // A result text replaces the whole proposal sentence, and a group's reason, if it has one, goes
  // in italics under its heading.
  EXPECT_EQ(DesktopTidy::markdown(one, home / "Desktop", "Moved 3 files into 2 folders."),
            "# Tidy your Desktop\n\nMoved 3 files into 2 folders.\n"
            "\n## Invoices (2)\n- a.pdf\n- b.pdf\n"
            "\n## Shots (1)\n_Screenshots of the launch_\n- c.png\n");
}

// The link itself is what counts, not its target, so a name held by a dangling link is reported as
// taken.
TEST(DesktopExists, CountsDanglingLinksAndNothingElse) {
  TempDir dir;
  writeFile(dir / "f", "x");
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(DesktopTidy::exists(dir / "f"));
  EXPECT_TRUE(DesktopTidy::exists(dir / "dangling"));
  EXPECT_FALSE(DesktopTidy::exists(dir / "gone"));
}

TEST(DesktopShortPath, ReplacesOnlyAWholeHomeFolder) {
  ScopedEnv h("HOME", "/home/me");
  EXPECT_EQ(DesktopTidy::shortPath("/home/me/Desktop"), "~/Desktop");
  // "/home/meg" also starts with "/home/me", so the match must end at a path separator.
  EXPECT_EQ(DesktopTidy::shortPath("/home/meg/Desktop"), "/home/meg/Desktop");
}

}  // namespace
}  // namespace tidewell
