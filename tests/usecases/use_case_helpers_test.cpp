/*
 * Runs the use-case helpers against real files in temporary folders: the order of sidecar and
 * day-file writes, where deliverables are saved, and the text that sums up the user's work. Tests
 * that redirect the store or environment variables do so through scoped objects, which must
 * outlive the calls they affect. The work-context tests save a day file or timeline first, because
 * workContext reads its input from there.
 */
#include <gtest/gtest.h>

#include "common/files.h"
#include "common/text.h"
#include "day/timeline.h"
#include "day/today_store.h"
#include "fixtures.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "usecases/sidecar.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;

Timeline::Segment segment(std::string app, std::string window, std::string url, double minutes) {
  Timeline::Segment s;
  s.id = "s";
  s.app = std::move(app);
  s.window = std::move(window);
  s.url = std::move(url);
  s.activeMin = minutes;
  return s;
}

// A day file that reads but cannot be replaced (its temporary file's name would be too
// long), handed to the use cases for the life of the object.
struct StuckDayFile {
  // The file is written directly, since saving through this store is what must fail. The members
  // are ready by then: path is built from support and store from path, so their declaration order
  // matters.
  explicit StuckDayFile(const TodayFile& file) {
    testkit::writeFile(path, TodayStore::encode(file));
    UseCases::setStore(store);
  }
  // This body runs before the members are destroyed, so the use cases are switched back while the
  // stuck store still exists.
  ~StuckDayFile() { UseCases::setStore(TodayStore::shared()); }

  TempSupport support;
  // File names are commonly limited to 255 bytes, so 250 fits but leaves only five for a temporary
  // file's suffix.
  const std::filesystem::path path = support / std::string(250, 'd');
  TodayStore store{path};
};

TEST(UseCaseSidecars, AreWrittenBeforeTheDayFile) {
  // The day-file write fails right after the sidecar's: the sidecar already holds the
  // change, so the next sync cannot bring back an older item.
  StuckDayFile day(makeFile({useCaseItem("uc-desktop-1", ItemKind::desktop, "planned"),
                             useCaseItem("uc-desktop-2", ItemKind::desktop, "applying")}));
  EXPECT_THROW(UseCases::update("uc-desktop-1", [](Item& item) { item.usecase->note = "changed"; }),
               FileError);
  const auto sidecar = [](const std::string& id) {
    // The fallbacks turn a missing sidecar into an empty record, so the expectation fails with a
    // readable message instead of reading an empty optional.
    return Sidecar::load(id).value_or(Item{}).usecase.value_or(UseCase{});
  };
  EXPECT_EQ(sidecar("uc-desktop-1").note, "changed");
  // An apply that no action runs any more is settled by a sync the same way.
  UseCases::sync(Clock::now());
  // The item was saved as "applying", so "planned" can only come from the sync, which must also
  // not let the failed day-file write escape as an exception.
  EXPECT_EQ(sidecar("uc-desktop-2").state, "planned");
  EXPECT_EQ(readFile(day.path).find("changed"), std::string::npos);
}

TEST(UseCaseDeliverable, GoesToTheSupportFoldersDeliverablesWithoutAClosingLine) {
  TempSupport support;
  ScopedEnv tz("TZ", "UTC");
  TempDir elsewhere;
  // With a support folder in place this setting has no effect: the file is expected under support,
  // not elsewhere.
  ScopedEnv deliverables("TIDEWELL_DELIVERABLES_DIR", elsewhere.path().string());
  // The text is 21 characters of heading and blank line plus 400 letters, 421 in all, so the
  // 300-character preview really is cut while the file and markdown keep everything.
  const std::string md = "# Tidy your Desktop\n\n" + std::string(400, 'a');
  const Date now = *Clock::parse("2026-03-04T09:05:00Z");
  Deliverable d = UseCases::saveDeliverable(md, "uc-desktop-1", now);
  const auto path = support / "deliverables/2026-03-04/uc-desktop-1.md";
  EXPECT_EQ(d.path, path.string());
  EXPECT_EQ(readFile(path), md);
  EXPECT_EQ(d.type, "markdown");
  EXPECT_EQ(d.preview, Text::prefix(md, 300));
  EXPECT_EQ(d.markdown, md);
  // An id that would leave the day's folder throws here, whereas Sidecar::save ignores one
  // silently.
  EXPECT_THROW(UseCases::saveDeliverable(md, "../x", now), FileError);
}

TEST(UseCaseDeliverable, UsesTheDeliverablesFolderWithoutASupportFolderSetting) {
  TempDir dir;
  ScopedEnv support("TIDEWELL_SUPPORT_DIR", std::nullopt);
  ScopedEnv deliverables("TIDEWELL_DELIVERABLES_DIR", dir.path().string());
  // The day folder follows local time, and at 23:59 UTC a zone further east would already be on
  // the next date.
  ScopedEnv tz("TZ", "UTC");
  Deliverable d = UseCases::saveDeliverable("# x\n", "uc-obsidian-2026-03-04",
                                            *Clock::parse("2026-03-04T23:59:00Z"));
  EXPECT_EQ(d.path, (dir / "2026-03-04/uc-obsidian-2026-03-04.md").string());
}

TEST(UseCaseWorkContext, ListsOrdinaryItemsThenTheMostWatchedPlaces) {
  TempSupport support;
  EXPECT_EQ(UseCases::workContext(1000), "");

  Item mail = makeItem("a");
  mail.title = "Reply to lea@example.com";
  TodayStore::shared().save(
      makeFile({mail, useCaseItem("uc-desktop-1", ItemKind::desktop, "found")}));
  Timeline t;
  t.segments = {segment("Firefox", "", "https://x.test", 2.4),
                segment("Code", "main.cpp", "", 12.6), segment("Slack", "general", "", 2.4)};
  // At 50 minutes this would head the list, so its absence below shows that a private note
  // excludes a segment whatever its time.
  Timeline::Segment hidden = segment("KeePassXC", "vault", "", 50);
  hidden.privateNote = "password manager";
  t.segments.push_back(hidden);
  t.save();

  // Ordinary items come first and the use-case item is left out. Segments follow by falling
  // minutes, rounded (12.6 gives 13, 2.4 gives 2), with ties in their original order and empty
  // fields skipped.
  EXPECT_EQ(UseCases::workContext(1000),
            "- item: Reply to l***@example.com · Mail · Inbox\n"
            "- Code · main.cpp · ~13 min\n"
            "- Firefox · https://x.test · ~2 min\n"
            "- Slack · general · ~2 min");
  // The limit cuts mid-word: "- item: " takes eight characters, leaving room for one letter of the
  // title.
  EXPECT_EQ(UseCases::workContext(9), "- item: R");
}

TEST(UseCaseWorkContext, KeepsOnlyTheThirtyMostWatchedSegments) {
  TempSupport support;
  Timeline t;
  // Minutes run from 0 to 30, so App0 is the one segment over the limit of thirty. The trailing
  // space in the searches keeps "App1 " from matching App10 to App19.
  for (int i = 0; i < 31; ++i) t.segments.push_back(segment("App" + std::to_string(i), "", "", i));
  t.save();
  const std::string text = UseCases::workContext(100000);
  EXPECT_EQ(text.rfind("- App30 ", 0), 0u) << text;
  EXPECT_EQ(text.find("- App0 "), std::string::npos);
  EXPECT_NE(text.find("- App1 "), std::string::npos);
}

}  // namespace
}  // namespace tidewell
