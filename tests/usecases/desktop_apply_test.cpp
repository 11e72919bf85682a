/*
 * Tests the tidy that moves Desktop files into proposed folders, and its undo, on a temporary
 * Desktop and support folder. A test puts files on that Desktop, saves an item holding the
 * proposal and runs apply, then checks the files, the item's state and note, and the manifest, the
 * record of moves that undo reads later. The state goes from planned to applied to undone, and a
 * refusal shows in the state and note or as an exception. Apply is given the fixture's fixed time,
 * so a file's age is exact to the second.
 */
#include "usecases/desktop_apply.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "common/engine_error.h"
#include "common/files.h"
#include "day/today_store.h"
#include "fixtures.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"
#include "usecases/desktop_manifest.h"
#include "usecases/sidecar.h"
#include "usecases/use_cases.h"

namespace tidewell {
namespace {

using namespace usecase_test;
using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::TempSupport;
using testkit::writeFile;

namespace fs = std::filesystem;

class DesktopApply : public ::testing::Test {
 protected:
  DesktopApply() {
    UseCases::setLog([this](const std::string& line) { logged.push_back(line); });
  }
  ~DesktopApply() override {
    // The log function is shared by the whole process and captures this fixture, so it has to be
    // replaced here; a line logged later would otherwise go into a destroyed vector.
    UseCases::setLog([](const std::string&) {});
  }

  // A planned item proposing `groups`, with each named file put on the Desktop an
  // hour ago.
  void propose(std::vector<UseCase::Group> groups, const std::string& state = "planned") {
    // The files are written first because the groups are moved into the item below and cannot be
    // read after that.
    for (const auto& g : groups)
      for (const auto& f : g.files) add(f);
    Item it = useCaseItem(id, ItemKind::desktop, state);
    it.usecase->target = dir().string();
    it.usecase->groups = std::move(groups);
    TodayStore::shared().save(makeFile({it}));
  }
  // The age counts back from the same fixed time that apply is given. At the default of an hour a
  // file does not pass for just changed; a test that wants that gives a younger age.
  void add(const std::string& name, std::chrono::seconds age = std::chrono::hours(1)) {
    writeFile(dir() / name, name);
    setModified(dir() / name, now - age);
  }
  fs::path dir() const { return desktop.path(); }
  UseCase uc() { return *TodayStore::shared().item(id)->usecase; }
  void apply() {
    DesktopTidy::apply(id, [this] { return now; });
  }

  TempSupport support;
  TempDir desktop;
  // Has to be declared after the Desktop folder, whose path it reads; members are set up in the
  // order they are declared.
  ScopedEnv desk{"TIDEWELL_DESKTOP_DIR", desktop.path().string()};
  const std::string id = "uc-desktop-20260304-0905";
  const Date now = Clock::now();
  std::vector<std::string> logged;
};

TEST_F(DesktopApply, MovesTheProposalRecordsItAndUndoPutsItBack) {
  propose({{"Acme", std::nullopt, {"a.pdf", "b.pdf"}}, {"Taxes", std::nullopt, {"t.pdf"}}});
  // Taxes is there before the tidy with its own t.pdf, so the proposed t.pdf has to arrive as "t
  // 2.pdf" and may not overwrite the older one.
  fs::create_directory(dir() / "Taxes");
  writeFile(dir() / "Taxes/t.pdf", "older");
  apply();

  EXPECT_EQ(uc().state, "applied");
  EXPECT_EQ(uc().note, "Moved 3 files into 2 folders.");
  EXPECT_EQ(uc().manifest, DesktopTidy::manifestURL(id).string());
  EXPECT_EQ(readFile(dir() / "Acme/a.pdf"), "a.pdf");
  EXPECT_EQ(readFile(dir() / "Taxes/t.pdf"), "older");
  EXPECT_EQ(readFile(dir() / "Taxes/t 2.pdf"), "t.pdf");
  EXPECT_FALSE(fs::exists(dir() / "a.pdf"));
  auto manifest = DesktopTidy::loadManifest(DesktopTidy::manifestURL(id));
  ASSERT_TRUE(manifest);
  // Only Acme is recorded as created, since Taxes stood there already, though the note counts both
  // folders. Undo below removes Acme and leaves Taxes.
  EXPECT_EQ(manifest->created, (std::vector<std::string>{(dir() / "Acme").string()}));
  ASSERT_EQ(manifest->moves.size(), 3u);
  EXPECT_EQ(manifest->moves[0].done, true);
  EXPECT_TRUE(manifest->moves[0].inode);
  const Item applied = *TodayStore::shared().item(id);
  EXPECT_NE(applied.deliverable->markdown->find(
                "Moved 3 files into 2 folders. Undo puts everything back.\n"),
            std::string::npos);
  EXPECT_EQ(logged.back(), "desktop: applied, 3 moved, 0 busy, 0 missing");

  apply();  // an applied item is not applied twice
  // The whole items are compared, so the second run may not touch the note or the deliverable
  // either.
  EXPECT_EQ(*TodayStore::shared().item(id), applied);

  DesktopTidy::undo(id);
  EXPECT_EQ(uc().state, "undone");
  EXPECT_EQ(uc().note, "Put back 3 files where they were.");
  // The file that went to "t 2.pdf" comes back under its first name, taken from the record.
  EXPECT_EQ(readFile(dir() / "t.pdf"), "t.pdf");
  EXPECT_EQ(readFile(dir() / "Taxes/t.pdf"), "older");
  EXPECT_FALSE(fs::exists(dir() / "Acme"));
  EXPECT_TRUE(fs::exists(dir() / "Taxes"));
  EXPECT_EQ(TodayStore::shared().item(id)->deliverable->markdown->find("Moved"), std::string::npos);

  apply();  // an undone tidy can be applied again
  EXPECT_EQ(uc().state, "applied");
  EXPECT_TRUE(fs::exists(dir() / "Acme/b.pdf"));
}

TEST_F(DesktopApply, LeavesOpenRecentMissingAndBlockedFiles) {
  propose({{"Work", std::nullopt, {"open.txt", "new.txt", "settled.txt", "gone.txt", "ok.txt"}},
           {"notes", std::nullopt, {"n1.txt", "n2.txt"}}});
  fs::remove(dir() / "gone.txt");
  // Written again over the hour-old copies: at 59 seconds a file still counts as just changed, at
  // 60 it is settled and moves.
  add("new.txt", std::chrono::seconds(59));
  add("settled.txt", std::chrono::seconds(60));
  add("notes");  // a plain file holds the folder's name
  // The test's own process holds the file open, and must do so until apply has returned.
  const int fd = ::open((dir() / "open.txt").c_str(), O_RDONLY);
  apply();
  ::close(fd);
  EXPECT_EQ(uc().note,
            "Moved 2 files into 1 folder. 2 left on the Desktop: open in an app or just changed. 1 "
            "no longer there.");
  auto manifest = DesktopTidy::loadManifest(DesktopTidy::manifestURL(id));
  // The two busy files are listed together with the two whose folder could not be made; gone.txt
  // is not, the note counts it as no longer there.
  EXPECT_EQ(manifest->skipped,
            (std::vector<std::string>{"open.txt", "new.txt", "n1.txt", "n2.txt"}));
  EXPECT_TRUE(fs::exists(dir() / "Work/settled.txt"));
  EXPECT_TRUE(fs::exists(dir() / "n1.txt"));
}

TEST_F(DesktopApply, RefusesWithANoteWhenItCannotCheckOpenFilesOrWasAlreadyDone) {
  propose({{"Work", std::nullopt, {"a.txt", "b.txt"}}});
  // The last argument stands in for /proc. Without it apply cannot tell which files are open, so
  // it moves nothing and leaves the item planned for another try.
  DesktopTidy::apply(
      id, [this] { return now; }, dir() / "no-proc");
  EXPECT_EQ(uc().state, "planned");
  EXPECT_EQ(uc().note, "Couldn’t check which files are open, so nothing was moved. Try again.");
  EXPECT_TRUE(fs::exists(dir() / "a.txt"));

  apply();
  // With the state set back, the item no longer says that its files were moved. Apply has to
  // notice it all the same, and puts the state back to applied.
  UseCases::update(id, [](Item& it) { it.usecase->state = "planned"; });
  apply();
  EXPECT_EQ(uc().state, "applied");
  EXPECT_EQ(uc().note, "Already tidied. Undo first.");
}

TEST_F(DesktopApply, NeverLeavesTheDesktop) {
  TempDir outside;
  propose({{"../escape", std::nullopt, {"a.txt", "b.txt"}},
           {"Work", std::nullopt, {"../x.txt", "c.txt"}}});
  writeFile(outside / "x.txt", "x");
  apply();
  EXPECT_TRUE(fs::exists(dir() / "a.txt"));
  EXPECT_TRUE(fs::exists(outside / "x.txt"));
  EXPECT_TRUE(fs::exists(dir() / "Work/c.txt"));
  EXPECT_FALSE(fs::exists(dir().parent_path() / "escape"));

  // An undo record pointing elsewhere moves nothing there.
  auto manifest = *DesktopTidy::loadManifest(DesktopTidy::manifestURL(id));
  // Points the recorded old place outside the Desktop. Undo must check the path before it moves
  // anything, so c.txt stays in Work and the item stays applied.
  manifest.moves[0].from = (outside / "c.txt").string();
  DesktopTidy::saveManifest(manifest, DesktopTidy::manifestURL(id));
  DesktopTidy::undo(id);
  EXPECT_FALSE(fs::exists(outside / "c.txt"));
  EXPECT_TRUE(fs::exists(dir() / "Work/c.txt"));
  EXPECT_EQ(uc().state, "applied");

  // A proposal made for another folder is not applied.
  UseCases::update(id, [&](Item& it) {
    // The state has to be planned again, or apply would stop at that and never get to the target.
    // It stays planned afterwards, unlike the refusal of a tidy already done, which sets applied.
    it.usecase->state = "planned";
    it.usecase->target = outside.path().string();
  });
  DesktopTidy::apply(id, [this] { return now; });
  EXPECT_EQ(uc().state, "planned");
}

TEST_F(DesktopApply, RefusesFolderNamesStartingWithADot) {
  // The name ".. etc" does not lead to the parent folder, but it is refused as ".hidden" is: files
  // moved into a folder starting with a dot would vanish from the user's view.
  propose({{".. etc", std::nullopt, {"a.txt", "b.txt"}}, {".hidden", std::nullopt, {"c.txt"}}});
  apply();
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(fs::exists(dir() / name));
  EXPECT_FALSE(fs::exists(dir() / ".. etc"));
  EXPECT_FALSE(fs::exists(dir() / ".hidden"));
}

TEST_F(DesktopApply, IdsThatAreNotAFileNameBuildNoPath) {
  // The id becomes part of the manifest's file name in the support folder's "usecases":
  // "../../escape" would give "usecases/../../escape-manifest.json", which lies beside the support
  // folder.
  for (const std::string bad : {"../../escape", "uc-desktop-x/../../y", "..", "uc-desktop-a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DesktopTidy::manifestURL(bad), FileError);
    Item it = useCaseItem(bad, ItemKind::desktop, "planned");
    add("a.txt");
    add("b.txt");
    // The rest of the item is a good proposal, so the id is the one thing that can stop it. None
    // of the four calls below may throw.
    it.usecase->target = dir().string();
    it.usecase->groups = {{"Work", std::nullopt, {"a.txt", "b.txt"}}};
    TodayStore::shared().save(makeFile({it}));
    DesktopTidy::apply(bad, [this] { return now; });
    UseCases::perform("apply", bad);
    UseCases::perform("undo", bad);
    DesktopTidy::undo(bad);
    EXPECT_TRUE(fs::exists(dir() / "a.txt"));
    EXPECT_FALSE(fs::exists(dir() / "Work"));
    EXPECT_EQ(TodayStore::shared().item(bad)->usecase->state, "planned");
  }
  // Nothing was written beside the support folder.
  for (const auto& entry : fs::directory_iterator(support.root().path()))
    EXPECT_EQ(entry.path().filename(), "support");
}

TEST_F(DesktopApply, UndoLeavesWhatChangedSinceAndCountsIt) {
  propose({{"Work", std::nullopt, {"a.txt", "b.txt", "c.txt"}}});
  apply();
  fs::rename(dir() / "Work/a.txt", dir() / "Work/renamed.txt");  // gone from its place
  writeFile(dir() / "Work/b-new.txt", "another file");
  // The new file is made while the old b.txt still exists, so the two surely have different file
  // numbers; a number freed by deleting could be given out again. Undo has to see that b.txt is
  // not the file it moved.
  fs::rename(dir() / "Work/b-new.txt", dir() / "Work/b.txt");  // same name, another file
  writeFile(dir() / "c.txt", "new file on the Desktop");       // old place taken
  // Does not count as content: the second undo removes Work although this file is still in it.
  writeFile(dir() / "Work/.DS_Store", "");
  DesktopTidy::undo(id);
  EXPECT_EQ(uc().state, "applied");
  EXPECT_EQ(uc().note,
            "Put back 0 files where they were. 3 couldn’t go back (moved, renamed or replaced "
            "since). Undo again once they are back in their folder.");
  EXPECT_EQ(readFile(dir() / "c.txt"), "new file on the Desktop");
  EXPECT_TRUE(fs::exists(dir() / "Work"));

  // Frees the old place of c.txt and takes away the other files in Work, so this undo can bring
  // back one file, finds two stuck and can remove the folder.
  fs::remove(dir() / "c.txt");
  fs::remove(dir() / "Work/b.txt");
  fs::remove(dir() / "Work/renamed.txt");
  TodayStore::shared().save(makeFile({}));  // only the sidecar still knows the item
  // The exception comes after the work: c.txt is back, Work is gone and the result is logged, as
  // checked below.
  EXPECT_THROW(DesktopTidy::undo(id), EngineError);
  EXPECT_EQ(readFile(dir() / "c.txt"), "c.txt");
  EXPECT_FALSE(fs::exists(dir() / "Work"));
  EXPECT_EQ(logged.back(), "desktop: undone, 1 back, 2 stuck");
}

// An undo that cannot be done (its record gone or not its own, the Desktop another
// folder) moves nothing and throws why, for the page action to say on the item, which
// stays applied.
TEST_F(DesktopApply, AnUndoThatCannotBeDoneSaysWhyAndMovesNothing) {
  propose({{"Work", std::nullopt, {"a.txt", "b.txt"}}});
  apply();
  const Item applied = *TodayStore::shared().item(id);
  const fs::path url = DesktopTidy::manifestURL(id);
  const std::string record = readFile(url);
  // Writes a path into one field of the saved item, the field given as a pointer to member, so
  // that two cases can share it.
  const auto set = [&](std::optional<std::string> UseCase::*field, const fs::path& to) {
    UseCases::update(id, [&](Item& it) { (*it.usecase).*field = to.string(); });
  };
  const struct {
    std::function<void()> spoil;
    std::string why;
  } cases[] = {
      {[&] { fs::remove(url); }, "its record of the moves is gone, so nothing was moved back"},
      {[&] { set(&UseCase::manifest, support / "other.json"); },
       "its record of the moves is not its own, so nothing was moved back"},
      {[&] { set(&UseCase::target, support / "Desktop"); },
       "the Desktop folder is not the one it tidied, so nothing was moved back"},
  };
  for (const auto& c : cases) {
    c.spoil();
    // Only FileError is caught; an exception of another type fails the test, and so does an undo
    // that returns.
    try {
      DesktopTidy::undo(id);
      ADD_FAILURE() << c.why;
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), c.why);
    }
    EXPECT_EQ(uc().state, "applied") << c.why;
    EXPECT_TRUE(fs::exists(dir() / "Work/a.txt")) << c.why;
    EXPECT_FALSE(fs::exists(dir() / "a.txt")) << c.why;
    // Puts back both the item and the record, since one case deletes the record and the others
    // change the item, and the next case must start from a sound tidy.
    TodayStore::shared().save(makeFile({applied}));
    writeFile(url, record);
  }
}

// A file the system refuses to move (here a folder proposed into itself) stays where it
// is, and the note counts it and says why: the tidy never claims what it did not move.
TEST_F(DesktopApply, AMoveThatFailsIsCountedInTheNote) {
  propose({{"Work", std::nullopt, {"Work", "a.txt"}}});
  // The plain file is swapped for a folder of the same name. Its time is set back afterwards, as a
  // folder just made would be skipped as just changed before the move is tried.
  fs::remove(dir() / "Work");
  fs::create_directory(dir() / "Work");
  setModified(dir() / "Work", now - std::chrono::hours(1));
  apply();
  const std::string note = uc().note.value_or("");
  // Only the two ends of the note are compared, because the reason between the brackets is the
  // system's own text.
  EXPECT_TRUE(note.starts_with("Moved 1 file into 1 folder. 1 couldn’t be moved (")) << note;
  EXPECT_TRUE(note.ends_with(").")) << note;
  EXPECT_TRUE(fs::exists(dir() / "Work/a.txt"));
  EXPECT_FALSE(fs::exists(dir() / "Work/Work"));
  EXPECT_EQ(DesktopTidy::loadManifest(DesktopTidy::manifestURL(id))->skipped,
            std::vector<std::string>{"Work"});
}

}  // namespace
}  // namespace tidewell
