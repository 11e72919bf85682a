/*
 * Checks how the loose-ends note is written into a vault and merged with what the user has changed
 * there. upsert() creates the note, or reads it, merges new sections into it and replaces the
 * file, returning whether anything changed. It refuses notes without Tidewell's source property,
 * links, and notes that change during each attempt. Sleep, clock and a hook before the replace are
 * passed in, so the tests can stage timing and conflicts.
 */
#include "usecases/obsidian_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "obsidian_fixture.h"
#include "testkit/recorded_sleep.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using Obsidian::Sections;
using testkit::readFile;
using testkit::writeFile;

class NoteWriter : public VaultTest {
 protected:
  // The clock lambda reads the member when called and beforeReplace is passed anew each time, so a
  // test can change either between two calls.
  bool upsert(const Sections& s) {
    return Obsidian::upsert(note(), day, s, {sleep.fn(), [this] { return clock; }, beforeReplace});
  }
  // Gives the message of the EngineError, or an empty string when the write succeeds. Exceptions
  // of other types pass through and fail the test.
  std::string refusal(const Sections& s) {
    try {
      upsert(s);
    } catch (const EngineError& e) {
      return e.what();
    }
    return "";
  }
  // Sorted because a directory iterator has no fixed order. The tests use it to show that no
  // temporary file is left beside the note.
  std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testkit::RecordedSleep sleep;
  Date clock = Clock::now() + std::chrono::hours(1);  // every file is settled
  std::function<void()> beforeReplace;
  Sections first{
      {"- [ ] Reply to [[Ana]] · 09:00 Mail ^tw-a", "- [ ] Pay the invoice · 10:00 Mail ^tw-b"},
      {"- 08:00 Standup"},
      {"[[Ana]]"}};
};

TEST_F(NoteWriter, CreatesTheNoteThenMergesKeepingTheUsersEdits) {
  EXPECT_TRUE(upsert(first));
  const std::string created = readFile(note());
  // A new note is exactly the properties, with the count of open tasks, followed by the body.
  EXPECT_EQ(created, Obsidian::properties(day, 2) + Obsidian::body(first));
  struct stat st {};
  ASSERT_EQ(::stat(note().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The user ticks one task and rewords it, adds a line of their own and drops a task.
  std::string edited = created;
  const std::string ticked = "- [x] Replied to Ana by phone ^tw-a";
  // The 5 is the length of "^tw-a", so the replacement covers the line up to the end of its id.
  edited.replace(edited.find("- [ ] Reply"), edited.find("^tw-a") + 5 - edited.find("- [ ] Reply"),
                 ticked);
  edited.replace(edited.find("- [ ] Pay"),
                 std::string("- [ ] Pay the invoice · 10:00 Mail ^tw-b").size(),
                 "- [ ] Pay the invoice · 10:00 Mail ^tw-b\nmy own note");
  writeFile(note(), edited);

  // Each line tests one rule of the merge: a is already ticked, b gains a draft, c is new. The
  // done line should be ignored, and Ana is already listed.
  Sections next{{"- [ ] Reply again ^tw-a", "- [ ] Pay · draft: [[2026-03-04 Pay]] ^tw-b",
                 "- [ ] Call [[Bo]] ^tw-c"},
                {"- 11:00 ignored"},
                {"[[Ana]]", "[[Bo]]", "<b>[[Cy]]</b>"}};
  EXPECT_TRUE(upsert(next));
  const std::string merged = readFile(note());
  EXPECT_NE(merged.find(ticked), std::string::npos);
  // The user's wording of the Pay line stays and just the draft link is slipped in before its id.
  // The new task goes after the last task, above the user's own text.
  EXPECT_NE(merged.find("- [ ] Pay the invoice · 10:00 Mail · draft: [[2026-03-04 Pay]] ^tw-b\n"
                        "- [ ] Call [[Bo]] ^tw-c\nmy own note"),
            std::string::npos)
      << merged;
  // Two tasks remain open, b and c; the ticked one no longer counts.
  EXPECT_NE(merged.find("open: 2\n"), std::string::npos);
  EXPECT_NE(merged.find("## Seen today\n[[Ana]] · [[Bo]] · [[Cy]]"), std::string::npos) << merged;
  EXPECT_EQ(merged.find("11:00"), std::string::npos);
  EXPECT_EQ(merged.find("Reply again"), std::string::npos);

  // Merging the same sections again changes nothing, so upsert returns false and the text stays as
  // it was.
  EXPECT_FALSE(upsert(next));
  EXPECT_EQ(readFile(note()), merged);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{day + " Loose ends.md"});
}

TEST_F(NoteWriter, MergesIntoNotesReshapedByTheUser) {
  const std::string props = Obsidian::properties(day, 0);
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {props + "## Left open\nNothing left open.\n",
       "---\ndate: \"[[2026-03-04]]\"\ncategories:\n  - \"[[Loose ends]]\"\nsource: tidewell\n"
       "open: 1\n---\n## Left open\n- [ ] New ^tw-n\n\n## Seen today\n[[Ana]]\n"},
      {props + "Only my text\n\n", props.substr(0, props.find("open: ")) +
                                       "open: 1\n---\nOnly my text\n\n## Left open\n"
                                       "- [ ] New ^tw-n\n\n## Seen today\n[[Ana]]\n"},
      {"---\nsource: \"tidewell\"\nopen: 9\n---\n## Left open\nmine\n## Seen today\n\n# End",
       "---\nsource: \"tidewell\"\nopen: 1\n---\n## Left open\n- [ ] New ^tw-n\nmine\n"
       "## Seen today\n[[Ana]]\n\n# End"},
  };
  for (const auto& c : cases) {
    // "no id" is skipped because a line without a block id could not be recognised on the next
    // merge. The placeholder gives way to the first task, missing headings are added at the end,
    // and the open count is worked out anew, so 9 becomes 1.
    EXPECT_EQ(Obsidian::merge(c.before, {{"- [ ] New ^tw-n", "no id"}, {}, {"[[Ana]]"}}), c.after)
        << c.before;
  }
}

// A note of ours grown past any day's note (a hole that takes no disk after its front
// matter) is damaged: never read nor merged into, and its error reaches the card.
TEST_F(NoteWriter, ANoteTooLargeIsNeitherReadNorReplaced) {
  const std::string head = "---\nsource: tidewell\nopen: 0\n---\n## Left open\n";
  // One byte over the limit, which is 2 MiB (2 * 1024 * 1024 = 2097152). The valid front matter
  // makes sure that size is the reason for the error, not ownership.
  testkit::sparseFile(note(), Bound::kLooseEndsNoteBytes + 1, head);
  try {
    upsert(first);
    ADD_FAILURE() << "merged into";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), note().string() + " is too large (more than 2097152 bytes)");
  }
  EXPECT_EQ(std::filesystem::file_size(note()), Bound::kLooseEndsNoteBytes + 1);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{day + " Loose ends.md"});
}

TEST_F(NoteWriter, RefusesHandMadeNotesAndLinks) {
  std::filesystem::create_directories(folder());
  writeFile(note(), "# My own loose ends\n");
  EXPECT_EQ(refusal(first),
            "Not found: " + day + " Loose ends.md (not written by Tidewell, left alone)");
  EXPECT_EQ(readFile(note()), "# My own loose ends\n");

  std::filesystem::remove(note());
  // The target carries the right source property, so the refusal can come only from the note being
  // a link.
  writeFile(home / "elsewhere.md", "---\nsource: tidewell\n---\n");
  std::filesystem::create_symlink(home / "elsewhere.md", note());
  EXPECT_EQ(refusal(first), "Not found: " + day + " Loose ends.md (a link, left alone)");
  EXPECT_EQ(readFile(home / "elsewhere.md"), "---\nsource: tidewell\n---\n");

  std::filesystem::remove_all(folder());
  std::filesystem::create_symlink(home.path(), folder());
  EXPECT_EQ(refusal(first),
            "Not found: Tidewell/ as a real folder in the vault (it is a link or a file)");
  // remove() deletes the link itself and leaves the home folder it points to alone. A plain file
  // then takes the folder's place and gets the same refusal.
  std::filesystem::remove(folder());
  writeFile(folder(), "x");
  EXPECT_EQ(refusal(first),
            "Not found: Tidewell/ as a real folder in the vault (it is a link or a file)");
}

TEST_F(NoteWriter, WaitsForANoteBeingSavedAndGivesUpWhenItKeepsChanging) {
  ASSERT_TRUE(upsert(first));
  const std::string mine = readFile(note());

  // Saved by someone else a moment ago: wait three times, then merge.
  writeFile(note(), mine + "\nedited");
  // The clock is a fixed value here, so waiting never makes the note look older. After three waits
  // the merge goes ahead anyway.
  clock = Clock::now();
  EXPECT_TRUE(upsert({{"- [ ] New ^tw-n"}, {}, {}}));
  EXPECT_EQ(sleep.waits().size(), 3u);
  EXPECT_NE(readFile(note()).find("- [ ] New ^tw-n"), std::string::npos);

  // Our own fresh write needs no wait.
  EXPECT_TRUE(upsert({{"- [ ] Newer ^tw-m"}, {}, {}}));
  EXPECT_EQ(sleep.waits().size(), 3u);

  // Changed between every read and replace.
  clock = Clock::now() + std::chrono::hours(1);
  int edits = 0;
  // The hook edits the note after upsert has read it, so what was read is out of date at each
  // replace. Four edits mean four attempts before it gives up.
  beforeReplace = [&] {
    writeFile(note(), readFile(note()) + "\nedit " + std::to_string(++edits));
  };
  const std::string before = readFile(note());
  EXPECT_EQ(refusal({{"- [ ] Last ^tw-l"}, {}, {}}),
            "Not found: " + day + " Loose ends.md (kept changing, try again)");
  EXPECT_EQ(edits, 4);
  // The edits made meanwhile are all there and the "Last" task is not: giving up must not
  // overwrite the other writer's text.
  EXPECT_EQ(readFile(note()), before + "\nedit 1\nedit 2\nedit 3\nedit 4");
  EXPECT_EQ(folderEntries(), std::vector<std::string>{day + " Loose ends.md"});
}

TEST_F(NoteWriter, OwnNotesAndTheirText) {
  // Carriage returns, extra spaces and quotes around the value are accepted, but the value must
  // match as a whole and stand inside the front matter.
  EXPECT_TRUE(Obsidian::isTidewells("---\r\nsource: tidewell\r\n---\n"));
  EXPECT_TRUE(Obsidian::isTidewells("---\nx: 1\nsource:  \"tidewell\" \n---\nbody"));
  EXPECT_FALSE(Obsidian::isTidewells("---\nsource: tidewell2\n---\n"));
  EXPECT_FALSE(Obsidian::isTidewells("---\ntitle: x\n---\nsource: tidewell\n"));
  EXPECT_FALSE(Obsidian::isTidewells("source: tidewell\n"));
  // The blank line after the front matter goes too, and the newlines at the end shrink to one.
  EXPECT_EQ(Obsidian::withoutProperties("---\na: 1\n---\n\n## Left open\n\n"), "## Left open\n");
  EXPECT_EQ(Obsidian::withoutProperties("no front matter"), "no front matter");
}

TEST_F(NoteWriter, OpensTheNoteUnlessTurnedOffOrGivenNoOpener) {
  // The slashes of the path stay, while spaces and the plus sign are percent-encoded; a bare plus
  // could be read as a space.
  Obsidian::open("/home/me/My Vault+/Tidewell/2026-03-04 Loose ends.md", writer.open);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0],
            "obsidian://open?path=/home/me/My%20Vault%2B/Tidewell/2026-03-04%20Loose%20ends.md");
  // An empty opener is allowed and does nothing.
  Obsidian::open("/y.md", {});
  // Set only now because it lasts until the end of the test and would have silenced the first open
  // as well.
  testkit::ScopedEnv off("TIDEWELL_OBSIDIAN_NO_OPEN", "1");
  Obsidian::open("/x.md", writer.open);
  EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace tidewell
