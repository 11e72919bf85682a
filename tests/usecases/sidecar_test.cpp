/*
 * Follows one use-case item between memory, its own JSON file under the support folder and the day
 * file. The record test covers encoding alone, while the others point the support folder at a
 * temporary one and check the disk as well as the returned values. The last test goes through
 * UseCases::update, so it needs the process's store to be set beforehand, and expects both copies
 * of the item to agree.
 */
#include "usecases/sidecar.h"

#include <gtest/gtest.h>

#include "common/engine_error.h"
#include "day/today_store.h"
#include "fixtures.h"
#include "testkit/temp_support.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using testkit::readFile;
using testkit::TempSupport;
using testkit::writeFile;

TEST(UseCaseRecord, EncodesOnlyWhatIsPresentAndComparesEveryField) {
  EXPECT_EQ(UseCase{"found"}.toJson().dump(), R"({"state":"found"})");
  UseCase a{"planned"};
  a.groups = {{"Invoices", std::nullopt, {"a.pdf", "b.pdf"}}};
  a.note = "Moved 2 files.";
  UseCase b = a;
  // Only the note differs, so the inequality below fails if comparison ever leaves that field out.
  b.note = "Moved 3 files.";
  EXPECT_NE(a, b);
  EXPECT_EQ(UseCase::fromJson(a.toJson()), a);
  // A missing state is an error even when other fields are present, and so is a group that gives
  // only its name; neither is filled in with a default.
  EXPECT_THROW(UseCase::fromJson(Json::parse(R"({"target":"/x"})")), JsonShapeError);
  EXPECT_THROW(UseCase::fromJson(Json::parse(R"({"state":"planned","groups":[{"name":"A"}]})")),
               JsonShapeError);
}

TEST(Sidecar, SavesOnlyUseCaseItemsAsCompactJsonThatReadsBack) {
  TempSupport support;
  Sidecar::save(makeItem("meeting-1", ItemKind::meeting));
  EXPECT_FALSE(std::filesystem::exists(Sidecar::url("meeting-1")));

  Item desk = useCaseItem("uc-desktop-20260304-0905", ItemKind::desktop, "planned");
  desk.usecase->target = "/home/me/Desktop";
  Sidecar::save(desk);
  const auto path = support / "usecases/items/uc-desktop-20260304-0905.json";
  EXPECT_EQ(Sidecar::url(desk.id), path);
  const std::string text = readFile(path);
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(Sidecar::load(desk.id), desk);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Sidecar, NeverWritesOrReadsOutsideItsFolder) {
  TempSupport support;
  // Joined to the items folder, "../escape" would land one level up, at the path checked after the
  // loop. Saving such an id must return quietly rather than throw.
  for (const std::string id : {"../escape", "..", "a/b", ""}) {
    Sidecar::save(useCaseItem(id, ItemKind::desktop, "found"));
    EXPECT_FALSE(Sidecar::load(id)) << id;
  }
  EXPECT_FALSE(std::filesystem::exists(support / "usecases/escape.json"));
}

TEST(Sidecar, AllKeepsYoungFilesDropsOldOnesAndSkipsJunk) {
  TempSupport support;
  const Date now = Clock::now();
  for (const std::string id : {"uc-desktop-a", "uc-desktop-b", "uc-obsidian-c"})
    Sidecar::save(useCaseItem(id, ItemKind::desktop, "planned"));
  // Seven days are 604800 seconds, and that exact age is still kept; one second more is too old.
  // The times are set after saving because a write would refresh them.
  setModified(Sidecar::url("uc-desktop-a"), now - std::chrono::seconds(604800));
  setModified(Sidecar::url("uc-desktop-b"), now - std::chrono::seconds(604801));
  const auto junk = support / "usecases/items/notes.txt";
  writeFile(junk, "not an item");

  auto items = Sidecar::all(now);
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.id);
  // Sorting keeps the comparison independent of the order in which the folder is listed.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"uc-desktop-a", "uc-obsidian-c"}));
  // An old sidecar is deleted from disk, not just left out of the result, while a file that is no
  // item stays untouched.
  EXPECT_FALSE(std::filesystem::exists(Sidecar::url("uc-desktop-b")));
  EXPECT_TRUE(std::filesystem::exists(junk));
}

TEST(Sidecar, AllIsEmptyWithoutTheFolder) {
  TempSupport support;
  EXPECT_TRUE(Sidecar::all(Clock::now()).empty());
}

TEST(UseCaseUpdate, ChangesTheDayFileAndMirrorsTheItemIntoItsSidecar) {
  TempSupport support;
  TodayStore::shared().save(makeFile({useCaseItem("uc-desktop-x", ItemKind::desktop, "found")}));
  Item changed = UseCases::update("uc-desktop-x", [](Item& i) { i.usecase->state = "planning"; });
  EXPECT_EQ(changed.usecase->state, "planning");
  EXPECT_EQ(TodayStore::shared().item("uc-desktop-x"), changed);
  EXPECT_EQ(Sidecar::load("uc-desktop-x"), changed);

  EXPECT_THROW(UseCases::update("uc-desktop-missing", [](Item&) {}), EngineError);
  EXPECT_FALSE(std::filesystem::exists(Sidecar::url("uc-desktop-missing")));
}

}  // namespace
}  // namespace tidewell
