/*
 * Saves drafts through the launcher, or directly through DeliverableFiles, into temporary folders
 * and checks where each one lands. A draft goes to a folder for its day, under the item's id, and
 * a fingerprint is kept elsewhere of what was written. That fingerprint decides the next save: a
 * file that still matches it is replaced, any other is left alone and the draft takes a numbered
 * name. Tests change the day by assigning the fixture's `now`.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "actions/deliverable_files.h"
#include "actions/launcher.h"
#include "common/bounds.h"
#include "common/files.h"
#include "fakes/scripted_llm.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempDir;

Date at(const char* day) { return *Clock::local(day, "10:00"); }

Item item(std::string id) {
  Item i;
  i.id = std::move(id);
  i.where = "Mail";
  i.span = {"09:10", "09:40"};
  return i;
}

// The order of the members matters: the folder exists before the variable that names it, the time
// zone is set before `now` is worked out, and model and store come before the launcher that uses
// them. The launcher's clock reads `now` at every call.
struct SaveFixture : ::testing::Test {
  testkit::TempSupport support;
  TempDir dir;
  ScopedEnv deliverables{"TIDEWELL_DELIVERABLES_DIR", (dir / "out/deeper").string()};
  ScopedEnv zone{"TZ", "UTC"};
  fakes::ScriptedLLM llm;
  Date now = at("2026-03-04");
  TodayStore store{support / "today.json"};
  Launcher launcher{llm, store, [this] { return now; }};
};

TEST_F(SaveFixture, WritesTheDraftWithItsTrailerIntoADayFolderAndReplacesItTheSameDay) {
  auto first = launcher.save("first", item("abc"));
  auto path = launcher.save("# Second\nbody", item("abc"));
  EXPECT_EQ(path, dir / "out/deeper/2026-03-04/abc.md");
  // The second save found its own unchanged file and reused the path, so the content read below is
  // that of the second draft alone.
  EXPECT_EQ(first, path);
  EXPECT_EQ(readFile(path),
            "# Second\nbody\n\n---\n_Tidewell · Mail · 09:10\u201309:40 · drafted, nothing was "
            "sent._\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask leaves only the permission bits: the owner may read and write, nobody else has
  // access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  now = at("2026-03-05");
  auto next = launcher.save("next day", item("abc"));
  EXPECT_EQ(next, dir / "out/deeper/2026-03-05/abc.md");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(SaveFixture, TheRecordOfAWrittenDraftIsItsFingerprintInSixteenDigits) {
  const auto path = DeliverableFiles::write("abc", "draft 100", now);
  std::vector<std::filesystem::path> records;
  for (const auto& e : std::filesystem::directory_iterator(support / "deliverables-written"))
    records.push_back(e.path());
  ASSERT_EQ(records.size(), 1u);
  // The expected fingerprint starts with a zero, so a number written without padding would come
  // out one digit short and fail here.
  EXPECT_EQ(readFile(records[0]), "088bb0862b4849c7");
  EXPECT_EQ(records[0].filename().string().size(), 16u);
  EXPECT_EQ(DeliverableFiles::write("abc", "next", now), path) << "its own file is replaced";
}

TEST_F(SaveFixture, TrailerJoinsTheSpanAndLeavesEmptyFieldsEmpty) {
  Item one = item("x");
  one.span = {"09:10"};
  EXPECT_EQ(Launcher::trailer(one),
            "\n\n---\n_Tidewell · Mail · 09:10 · drafted, nothing was sent._\n");
  Item none = item("x");
  none.span = {};
  none.where = "";
  // With no place and no times the separators stay, which gives the doubled spaces.
  EXPECT_EQ(Launcher::trailer(none), "\n\n---\n_Tidewell ·  ·  · drafted, nothing was sent._\n");
}

TEST_F(SaveFixture, AnIdThatIsNoPlainFileNameIsRefusedAndNothingIsWritten) {
  for (const char* id : {"", ".", "..", "../escape", "a/b", "/etc/passwd"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(launcher.save("x", item(id)), FileError);
  }
  // The length is passed because a plain literal would end at the zero byte and make this the
  // harmless id "a".
  EXPECT_THROW(launcher.save("x", item(std::string("a\0b", 3))), FileError);
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.md"));
  // Would exist if "a/b" had made a folder or the zero byte had cut the name short. It has to be
  // checked before the saves below fill the day folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "out/deeper/2026-03-04/a"));
  // Ids that only look odd stay distinct files inside the day folder.
  EXPECT_EQ(launcher.save("x", item("..a")), dir / "out/deeper/2026-03-04/..a.md");
  EXPECT_EQ(launcher.save("x", item("A")), dir / "out/deeper/2026-03-04/A.md");
  EXPECT_EQ(readFile(dir / "out/deeper/2026-03-04/..a.md").substr(0, 1), "x");
}

TEST_F(SaveFixture, AnExistingLinkInPlaceOfTheFileIsReplacedNotFollowed) {
  auto day = dir / "out/deeper/2026-03-04";
  Files::ensureDir(day);
  testkit::writeFile(dir / "victim.txt", "keep");
  std::filesystem::create_symlink(dir / "victim.txt", day / "abc.md");
  // The link occupies the name, so the draft goes to the next free one; both the link and the file
  // it points to stay as they were.
  EXPECT_EQ(launcher.save("draft", item("abc")), day / "abc 2.md");
  EXPECT_EQ(readFile(dir / "victim.txt"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(day / "abc.md"));
}

TEST_F(SaveFixture, AFileTheUserChangedIsKeptAndTheNextDraftTakesAFreeName) {
  const auto day = dir / "out/deeper/2026-03-04";
  const auto first = launcher.save("first", item("abc"));
  EXPECT_EQ(launcher.save("second", item("abc")), first);  // unchanged: replaced
  testkit::writeFile(first, "my own edits");
  const auto third = launcher.save("third", item("abc"));
  // The edited text no longer matches the fingerprint. Numbering starts at 2, and from here on
  // "abc 2.md" is the file later drafts replace.
  EXPECT_EQ(third, day / "abc 2.md");
  EXPECT_EQ(readFile(first), "my own edits");
  EXPECT_EQ(launcher.save("fourth", item("abc")), third);  // the new one is replaced in turn
  EXPECT_EQ(readFile(third).substr(0, 6), "fourth");
  // A file of that name written by someone else is never taken over either.
  testkit::writeFile(day / "new.md", "not a draft");
  // No fingerprint was ever kept for this file, so it counts as someone else's even though its
  // name fits the id.
  EXPECT_EQ(launcher.save("draft", item("new")), day / "new 2.md");
  EXPECT_EQ(readFile(day / "new.md"), "not a draft");
}

// A file larger than any deliverable is never read back, even one where the last draft
// was written: it counts as the user's, and the next draft takes a free name. No draft
// is written that large.
TEST_F(SaveFixture, AFileLargerThanAnyDeliverableIsNeverReadBack) {
  const auto first = DeliverableFiles::write("abc", "draft", now);
  const std::string huge(Bound::kDeliverableBytes + 1, 'x');
  testkit::writeFile(first, huge);
  EXPECT_EQ(DeliverableFiles::write("abc", "small", now), first.parent_path() / "abc 2.md");
  EXPECT_EQ(std::filesystem::file_size(first), huge.size());
  // Caught by hand rather than with EXPECT_THROW because the error's code is checked as well.
  try {
    DeliverableFiles::write("abc", huge, now);
    ADD_FAILURE() << "a draft past the bound was written";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), Files::kTooLarge);
  }
  EXPECT_FALSE(std::filesystem::exists(first.parent_path() / "abc 3.md"));
}

TEST_F(SaveFixture, AFolderThatCannotBeMadeIsThrown) {
  // A plain file sits at the day folder's path, so the folder cannot be created.
  testkit::writeFile(dir / "out/deeper/2026-03-04", "a file where the day folder goes");
  EXPECT_THROW(launcher.save("x", item("abc")), FileError);
}

TEST(DeliverableFiles, DefaultFolderIsDocumentsTidewellAndTheRecordKeepsTheWholeMarkdown) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv empty("TIDEWELL_DELIVERABLES_DIR", "");
  auto path = DeliverableFiles::write("id1", "body", at("2026-03-04"));
  // Two steps up skip the file and its day folder. HOME points to a temporary folder, so the
  // default place is created there.
  EXPECT_EQ(path.parent_path().parent_path(), home / "Documents/Tidewell");

  std::string longText(299, 'a');
  longText += "éz";
  auto record = DeliverableFiles::record(longText, path);
  EXPECT_EQ(record.type, "markdown");
  EXPECT_EQ(record.path, path.string());
  // The preview holds 300 characters, not bytes: 299 letters and the two-byte "é" fit, and the "z"
  // is cut. A cut at byte 300 would split the "é".
  EXPECT_EQ(record.preview, std::string(299, 'a') + "é");
  EXPECT_EQ(record.markdown, longText);
  EXPECT_EQ(DeliverableFiles::record("short", path).preview, "short");
}

}  // namespace
}  // namespace tidewell
