/*
 * Drives an indexer against a fake recorder and a temporary vault, then checks what reached the
 * index by SQL, which requests were sent and which lines were logged. The first half calls read()
 * over a period cut into 30-minute slices. It steers the recorder with rules that pause the
 * indexer or answer with errors at a chosen request. The second half calls notes() on files, links
 * and pipes written to the vault, often several times in one test, because each scan is judged
 * against what the one before left in the index. Clock times are counted in minutes from T0, so
 * slice edges can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "common/bounds.h"
#include "privacy/panel_log.h"
#include "search/indexer_fixture.h"
#include "testkit/fifo_trap.h"
#include "testkit/scoped_env.h"

namespace tidewell {
namespace {

using fakes::AudioItem;
using fakes::FakeReply;
using fakes::LoggedRequest;
using fakes::OcrItem;
using fakes::UiItem;
using testkit::IndexerFixture;

// The text must parse, since the result is dereferenced unchecked.
Date at(const std::string& iso) { return *Clock::parse(iso); }
Date T0() { return at("2026-06-20T08:00:00Z"); }
Date plusMin(Date d, int minutes) { return d + std::chrono::minutes(minutes); }

// ---- Reading capture

TEST(IndexerRead, AnEmptyPeriodAsksNothing) {
  IndexerFixture f(T0());
  // An end equal to the start, and one before it, both count as a complete read of nothing.
  EXPECT_EQ(f.indexer->read(T0(), T0(), 600), (Indexer::ReadResult{0, true}));
  EXPECT_EQ(f.indexer->read(T0(), plusMin(T0(), -5), 600), (Indexer::ReadResult{0, true}));
  EXPECT_TRUE(f.recorder.requests("/search").empty());
}

TEST(IndexerRead, SlicesNewestFirstAndTurnsRowsIntoDocuments) {
  IndexerFixture f(T0());
  // Slices are cut back from the end, so 130 minutes give 130–100, 100–70, 70–40, 40–10 and a
  // short 10–0: five slices, with the remainder in the oldest.
  const Date from = T0(), to = plusMin(T0(), 130);
  f.recorder.add(OcrItem{plusMin(T0(), 5), "Safari", "Plan", "the quarterly plan draft", 11,
                         "https://example.org/plan"}
                     .item());
  // Minute 100 is the edge shared by the two newest slices; the row must still become one
  // document.
  f.recorder.add(
      OcrItem{plusMin(T0(), 100), "Mail", "Inbox", "reply to the supplier soon", 12}.item());
  f.recorder.add(
      AudioItem{plusMin(T0(), 50), "we should ship the release on friday", "Input", "Alice"}
          .item());
  f.recorder.add(UiItem{plusMin(T0(), 60), "Notes", "Ideas", "ui text only"}.item());

  const auto r = f.indexer->read(from, to, 600);
  ASSERT_TRUE(r);
  // Three of the four rows: the UI item is not indexed. The third member stays unset because the
  // read reached its start.
  EXPECT_EQ(*r, (Indexer::ReadResult{3, true}));

  const auto ocr = f.firstPages("ocr");
  ASSERT_EQ(ocr.size(), 5u);
  EXPECT_EQ(ocr[0].query.at("end_time"), Clock::isoPlain(to));
  EXPECT_EQ(ocr[0].query.at("start_time"), Clock::isoPlain(plusMin(T0(), 100)));
  EXPECT_EQ(ocr[4].query.at("start_time"), Clock::isoPlain(from));
  EXPECT_EQ(ocr[4].query.at("end_time"), Clock::isoPlain(plusMin(T0(), 10)));
  EXPECT_EQ(ocr[0].query.at("max_content_length"), "4000");
  const auto audio = f.firstPages("audio");
  ASSERT_EQ(audio.size(), 5u);
  EXPECT_EQ(audio[0].query.at("max_content_length"), "2000");

  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE kind='screen' AND app='Safari' AND "
                      "window='Plan' AND url='https://example.org/plan' AND frame_id=11"),
            1);
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE kind='audio' AND app='Audio' AND "
                      "window='' AND url='' AND frame_id IS NULL AND speaker='Alice'"),
            1);
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs"), 3);
}

TEST(IndexerRead, ScreenRowsDuringOwnPanelsAreDroppedAudioStays) {
  IndexerFixture f(plusMin(T0(), 60));
  // The two screen rows at exactly these times are expected to go, so the panel's period includes
  // both its ends.
  const Date shown = plusMin(T0(), 10), hidden = plusMin(T0(), 20);
  PanelLog::shown("bar", shown);
  PanelLog::hidden("bar", hidden);
  f.recorder.add(OcrItem{shown, "Code", "main.cpp", "edge at the start of the panel", 1}.item());
  f.recorder.add(OcrItem{hidden, "Code", "main.cpp", "edge at the end of the panel", 2}.item());
  f.recorder.add(
      OcrItem{plusMin(T0(), 30), "Code", "main.cpp", "after the panel closed", 3}.item());
  f.recorder.add(AudioItem{plusMin(T0(), 15), "spoken while the panel was open"}.item());

  // Left are the audio at minute 15, inside the panel's period, and the screen row at minute 30,
  // after it.
  ASSERT_EQ(f.indexer->read(T0(), plusMin(T0(), 60), 600), (Indexer::ReadResult{2, true}));
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE frame_id IN (1, 2)"), 0);
  EXPECT_EQ(f.docs("screen"), 1);
  EXPECT_EQ(f.docs("audio"), 1);
}

// One screen row per 30-minute slice of T0 … T0+150 min (slice 1 is the newest).
void addSliceRows(IndexerFixture& f) {
  for (int slice = 1; slice <= 5; ++slice) {
    // The middle of the slice, so no row lies on an edge: slice 1 gives minute 135, slice 5 gives
    // minute 15. The slice number doubles as the frame id.
    const Date t = plusMin(T0(), 150 - 30 * slice + 15);
    f.recorder.add(OcrItem{t, "Editor", "slice " + std::to_string(slice),
                           "text of slice number " + std::to_string(slice), slice}
                       .item());
    f.recorder.add(AudioItem{t, "audio of slice number " + std::to_string(slice)}.item());
  }
}

// Whether a request is for the given page (by offset) of one slice's content type.
bool inSlice(const LoggedRequest& r, int slice, const std::string& type,
             const std::string& offset) {
  // The path is compared first, so the parameters are looked up only for searches. A slice is
  // known by its start: slice 2 starts at minute 90.
  return r.path == "/search" && r.query.at("content_type") == type &&
         r.query.at("offset") == offset &&
         r.query.at("start_time") == Clock::isoPlain(plusMin(T0(), 150 - 30 * slice));
}

// A read stopped part way says where: the start of the oldest slice it read whole.
TEST(IndexerRead, AHoldBetweenSlicesEndsTheReadWhereItStoppedWithoutALine) {
  IndexerFixture f(T0());
  addSliceRows(f);
  // The rule runs while the request is being answered. Returning nullopt lets the recorder answer
  // as usual, so the hold is noticed only after this reply.
  f.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    // The empty page that ends slice 2's audio search.
    if (inSlice(r, 2, "audio", "1")) f.indexer->pause();
    return std::nullopt;
  });
  // Slices 1 and 2 are whole, two rows each, so 4 documents and a stop at 150 - 60 = minute 90. A
  // hold found between slices is no failure, hence the empty log.
  EXPECT_EQ(f.indexer->read(T0(), plusMin(T0(), 150), 600),
            (Indexer::ReadResult{4, true, plusMin(T0(), 90)}));
  EXPECT_TRUE(f.log().empty());
  EXPECT_EQ(f.docs("screen"), 2);
  EXPECT_EQ(f.docs("audio"), 2);
  EXPECT_EQ(f.firstPages("ocr").size(), 2u);
}

TEST(IndexerRead, AHoldDuringASearchStopsItAtTheNextPage) {
  IndexerFixture f(T0());
  addSliceRows(f);
  f.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (inSlice(r, 3, "audio", "0")) f.indexer->pause();
    return std::nullopt;
  });
  // Two whole slices and slice 3's screen row make 5, yet the position stays at minute 90, the
  // start of slice 2: slice 3 is unfinished, and a later read from that position covers it again.
  EXPECT_EQ(f.indexer->read(T0(), plusMin(T0(), 150), 600),
            (Indexer::ReadResult{5, true, plusMin(T0(), 90)}));
  // Unlike a hold between slices, one that cuts a search short is logged as a failed read.
  EXPECT_EQ(f.log(), std::vector<std::string>{"read failed (screenpipe)"});
  EXPECT_EQ(f.docs("screen"), 3);  // slice 3's screen text was stored before its audio
  EXPECT_EQ(f.docs("audio"), 2);
  const auto audio = f.searches("audio");
  EXPECT_TRUE(inSlice(audio.back(), 3, "audio", "0"));  // no page after the hold
}

TEST(IndexerRead, AnIncompleteSliceMakesTheWholeReadIncomplete) {
  IndexerFixture f(T0());
  addSliceRows(f);
  f.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    const Date start = *Clock::parse(r.query.at("start_time"));
    // Slice 3 runs from minute 60 to 90. The range matches a search starting anywhere inside it,
    // not just at its edge.
    if (r.path == "/search" && r.query.at("content_type") == "ocr" && start >= plusMin(T0(), 60) &&
        start < plusMin(T0(), 90)) {
      return FakeReply::payloadBudget();
    }
    return std::nullopt;
  });
  const auto r = f.indexer->read(T0(), plusMin(T0(), 150), 600);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->complete);
  EXPECT_EQ(r->n, 9);  // every row except slice 3's screen text
  // The last screen search starts at T0, so the read went on through slices 4 and 5 instead of
  // stopping at the incomplete one.
  EXPECT_TRUE(f.searches("ocr").back().query.at("start_time") == Clock::isoPlain(T0()));
}

TEST(IndexerRead, ARecorderErrorEndsTheReadWithItsCode) {
  IndexerFixture f(T0());
  addSliceRows(f);
  f.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (inSlice(r, 2, "ocr", "0")) return FakeReply::error(500, "database locked");
    return std::nullopt;
  });
  // Only slice 1 was read whole, so the stop is at minute 120. The flag is still true: it speaks
  // for the part that was read, and the third member tells how far that reaches.
  EXPECT_EQ(f.indexer->read(T0(), plusMin(T0(), 150), 600),
            (Indexer::ReadResult{2, true, plusMin(T0(), 120)}));
  EXPECT_EQ(f.log(), std::vector<std::string>{"read failed (screenpipe_refused)"});
  EXPECT_EQ(f.docs("screen"), 1);

  // Stopped in its first slice, a read has nothing to say.
  f.recorder.addRule([&](const LoggedRequest& r) -> std::optional<FakeReply> {
    if (inSlice(r, 1, "ocr", "0")) return FakeReply::error(500, "database locked");
    return std::nullopt;
  });
  // With no whole slice there is no position to report, so the result is empty instead of a count
  // of 0.
  EXPECT_FALSE(f.indexer->read(T0(), plusMin(T0(), 150), 600));
}

// ---- Scanning the vault

struct VaultFixture : IndexerFixture {
  // The base builds its indexer before the members below exist, so the vault's path has to be
  // looked up at scan time. The members are declared in order of use: the folder, the path in it,
  // then the variable naming that path.
  VaultFixture() : IndexerFixture(T0()) {}
  testkit::TempDir dir;
  // Just a path: the folder appears when the first note is written. Its last part is the vault
  // name expected in the links.
  std::filesystem::path vault = dir / "Work";
  testkit::ScopedEnv env{"TIDEWELL_OBSIDIAN_VAULT", vault.string()};

  std::filesystem::path note(const std::string& rel, const std::string& text) {
    testkit::writeFile(vault / rel, text);
    return vault / rel;
  }
  // Sorted by the query, so tests can compare whole lists whatever order the scan met the files
  // in.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    index->with([&](SQLiteDB& db) {
      db.run("SELECT window FROM docs WHERE kind='note' ORDER BY window", {},
             [&](const SQLiteDB::Row& row) { out.push_back(row.text(0)); });
      return 0;
    });
    return out;
  }
};

TEST(IndexerNotes, IndexesMarkdownNotesButNotOwnFolderHiddenOrOtherFiles) {
  VaultFixture f;
  std::filesystem::create_directories(f.vault);
  f.note("Projects/Plan.md", "the launch plan for the autumn");
  f.note("Loud.MD", "capital extension note body");
  f.note("Readme.txt", "not markdown at all");
  f.note(".hidden/Secret.md", "inside a hidden folder");
  f.note(".Dot.md", "a hidden note file");
  f.note("Tidewell/2026-06-20 Loose ends.md", "the application's own note");
  // Needs a file system that tells upper from lower case; otherwise this note would land in the
  // application's own folder.
  f.note("tidewell/Lower.md", "lower-case folder is the user's");
  f.note("Sub/Tidewell/Deep.md", "nested folder of that name is the user's");

  // The extension matches in either case, but the application's folder is left out only at the top
  // of the vault and only in its exact spelling.
  EXPECT_EQ(f.indexer->notes(), 4);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Loud", "Projects/Plan", "Sub/Tidewell/Deep",
                                                  "tidewell/Lower"}));
  EXPECT_EQ(f.log(), std::vector<std::string>{"notes +4"});
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE kind='note' AND app='Obsidian'"), 4);
}

TEST(IndexerNotes, TitleLinkAndPathOfANote) {
  VaultFixture f;
  const auto path = f.note("Daily/2026-03-20.md", "standup notes of the day");
  f.note("A & B=c+d #1.md", "odd characters in the name");
  ASSERT_EQ(f.indexer->notes(), 2);
  std::vector<std::string> links;
  f.index->with([&](SQLiteDB& db) {
    db.run("SELECT url, path FROM docs WHERE window='Daily/2026-03-20'", {},
           [&](const SQLiteDB::Row& row) {
             links = {row.text(0), row.text(1)};
           });
    db.run("SELECT url FROM docs WHERE window='A & B=c+d #1'", {},
           [&](const SQLiteDB::Row& row) { links.push_back(row.text(0)); });
    return 0;
  });
  // Slashes stay as they are, while a space, &, =, + and # are escaped: left bare, & would end the
  // file parameter and # would begin a fragment.
  EXPECT_EQ(links, (std::vector<std::string>{
                       "obsidian://open?vault=Work&file=Daily/2026-03-20", path.string(),
                       "obsidian://open?vault=Work&file=A%20%26%20B%3Dc%2Bd%20%231"}));
}

// A linked note counts by its target: a note linked to a file outside the vault is
// not read (and one indexed before is forgotten), a note linked to another note of
// the vault is, and a vault reached through a link of its own reads the same.
TEST(IndexerNotes, NotesLinkedOutOfTheVaultAreLeftOut) {
  namespace fs = std::filesystem;
  VaultFixture f;
  f.note("Plan.md", "the plan for the week");
  const auto replaced = f.note("Diary.md", "a note of the vault for now");
  testkit::writeFile(f.dir / "private.txt", "the door code is 4921");
  fs::create_symlink(f.vault / "Plan.md", f.vault / "Alias.md");
  fs::create_symlink("Plan.md", f.vault / "Relative.md");
  fs::create_symlink("../private.txt", f.vault / "Out.md");
  fs::create_directories(f.vault / "Sub");
  fs::create_symlink(f.dir / "private.txt", f.vault / "Sub" / "Far.md");
  // Plan and Diary are files; Alias and Relative are links to Plan, each indexed under its own
  // name. Out and Far lead outside.
  ASSERT_EQ(f.indexer->notes(), 4);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Alias", "Diary", "Plan", "Relative"}));

  fs::remove(replaced);
  fs::create_symlink(f.dir / "private.txt", replaced);
  // Nothing new is indexed, but the scan also drops Diary, whose name now leads outside the vault.
  EXPECT_EQ(f.indexer->notes(), 0);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Alias", "Plan", "Relative"}));

  fs::create_directory_symlink(f.vault, f.dir / "Linked");
  testkit::ScopedEnv linked{"TIDEWELL_OBSIDIAN_VAULT", (f.dir / "Linked").string()};
  // All three are indexed afresh although the files are the same, and each title is still listed
  // once: entries made through the former vault path do not linger.
  EXPECT_EQ(f.indexer->notes(), 3);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"Alias", "Plan", "Relative"}));
  // Looks at the stored text itself, which a check of titles alone would not cover.
  EXPECT_EQ(f.integer("SELECT count(*) FROM fts WHERE text LIKE '%door code%'"), 0);
}

// A note that another program keeps swapping between a link into the vault and a
// link out of it, while the indexer scans: whichever moment the swap falls on, what
// the scan reads is what it checked, and the outside file's text never reaches the
// index.
TEST(IndexerNotes, ANoteSwappedForALinkOutOfTheVaultIsNeverReadThroughIt) {
  namespace fs = std::filesystem;
  VaultFixture f;
  const auto inside = f.note("Plan.md", "the plan for the week");
  const auto outside = f.dir / "private.txt";
  testkit::writeFile(outside, "the door code is 4921");
  // Two times apart: each swap makes the note look changed, so scans read it again.
  fs::last_write_time(outside, fs::last_write_time(inside) - std::chrono::hours(1));
  const auto swapped = f.vault / "Swapped.md";
  const auto next = f.vault / ".next";  // hidden: never a note itself
  fs::create_symlink(inside, swapped);
  // Declared after the fixture, so if an assertion ends the test early the thread is stopped and
  // joined before the folder goes away.
  std::jthread swapper([&](std::stop_token stop) {
    for (bool out = true; !stop.stop_requested(); out = !out) {
      ASSERT_EQ(::symlink((out ? outside : inside).c_str(), next.c_str()), 0);
      // A rename replaces the old link in one step, so the note's name never goes missing between
      // swaps. It also frees the hidden name, without which the next symlink call would fail.
      ASSERT_EQ(::rename(next.c_str(), swapped.c_str()), 0);
    }
  });
  // The outcome depends on timing, so many scans are tried, and the index is checked after each to
  // name the one that let the text in.
  for (int scan = 0; scan < 300; ++scan) {
    f.indexer->notes();
    ASSERT_EQ(f.integer("SELECT count(*) FROM fts WHERE text LIKE '%door code%'"), 0)
        << "scan " << scan;
  }
  swapper.request_stop();
  // The thread must be finished before the link is set by hand, or it could swap it again.
  swapper.join();
  // Through the link into the vault, the note is read.
  fs::remove(swapped);
  fs::create_symlink(inside, swapped);
  f.indexer->notes();
  // Shows that the scans above did not pass merely by refusing every link. The document keeps the
  // link's own path, not its target's.
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE path=?", {swapped.string()}), 1);
}

TEST(IndexerNotes, APipeNamedLikeANoteIsNeitherWaitedForNorRead) {
  VaultFixture f;
  f.note("Plan.md", "the plan for the week");
  testkit::FifoTrap trap({f.vault / "Pipe.md"});
  // Opening a pipe for reading normally blocks until a writer comes, which would hang the scan.
  // This link stays inside the vault, so the target's kind has to be checked as well as its place.
  std::filesystem::create_symlink(f.vault / "Pipe.md", f.vault / "Piped.md");
  EXPECT_EQ(f.indexer->notes(), 1);
  EXPECT_EQ(f.titles(), std::vector<std::string>{"Plan"});
  EXPECT_EQ(trap.caught(), 0);
}

TEST(IndexerNotes, UnchangedNotesAreNotReadAgainChangedOnesAre) {
  VaultFixture f;
  const auto path = f.note("Plan.md", "first version of the plan");
  ASSERT_EQ(f.indexer->notes(), 1);
  EXPECT_EQ(f.indexer->notes(), 0);

  f.note("Plan.md", "second version of the plan, rewritten");
  // Moves the time well past the first version's, so the change shows even if both writes fell
  // within one tick of the file system's clock.
  const auto later = std::filesystem::last_write_time(path) + std::chrono::seconds(5);
  std::filesystem::last_write_time(path, later);
  EXPECT_EQ(f.indexer->notes(), 1);
  // The new version replaces the old document instead of joining it.
  EXPECT_EQ(f.docs("note"), 1);
}

TEST(IndexerNotes, NotesOfTwoMillionBytesOrMoreAreLeftOutAndForgotten) {
  VaultFixture f;
  // One byte under the limit; Big.md later reaches exactly 2000000, which is already too large.
  const auto small = f.note("Small.md", std::string(1999999, 'a'));
  const auto big = f.note("Big.md", "a note that will grow");
  ASSERT_EQ(f.indexer->notes(), 2);

  f.note("Big.md", std::string(2000000, 'b'));
  std::filesystem::last_write_time(big,
                                   std::filesystem::last_write_time(big) + std::chrono::seconds(5));
  // The grown note adds nothing to the count, and its earlier document is removed too, although
  // the file still exists.
  EXPECT_EQ(f.indexer->notes(), 0);
  EXPECT_EQ(f.titles(), std::vector<std::string>{"Small"});
  EXPECT_EQ(f.integer("SELECT count(*) FROM docs WHERE path=?", {small.string()}), 1);
}

TEST(IndexerNotes, InvalidTextIsSkippedACharacterCutAtTheLimitIsNot) {
  VaultFixture f;
  f.note("Broken.md", "bad \xff\xfe bytes");
  // 199999 ASCII bytes, then a two-byte character across the 200000-byte limit.
  f.note("Long.md", std::string(199999, 'x') + "\xc3\xa9" + "tail");
  // Cutting Long.md at 200000 bytes leaves the first half of its last character, which is the
  // cut's doing and must not count as invalid. The bytes in Broken.md can occur nowhere in UTF-8.
  EXPECT_EQ(f.indexer->notes(), 1);
  EXPECT_EQ(f.titles(), std::vector<std::string>{"Long"});
}

TEST(IndexerNotes, NoVaultKeepsTheIndexedNotes) {
  VaultFixture f;
  f.note("Plan.md", "the plan for the week ahead");
  ASSERT_EQ(f.indexer->notes(), 1);
  std::filesystem::remove_all(f.vault);
  // A missing vault folder is not taken for a vault whose notes were all deleted.
  EXPECT_EQ(f.indexer->notes(), 0);
  EXPECT_EQ(f.docs("note"), 1);
}

TEST(IndexerNotes, AScanConsidersAtMostFiveThousandMarkdownFiles) {
  VaultFixture f;
  for (int i = 0; i < 5010; ++i) {
    f.note("n/" + std::to_string(i) + ".md", "note number " + std::to_string(i) + " of many");
  }
  // Ten files are left over. Only the number is checked, as the order in which a folder lists its
  // files is not fixed.
  EXPECT_EQ(f.indexer->notes(), 5000);
  EXPECT_EQ(f.docs("note"), 5000);
}

// The descriptor limit that leaves `free` descriptors to open.
rlim_t limitLeaving(int free) {
  // The limit bounds descriptor numbers, not how many are open, so unused numbers are counted
  // upwards from 0. With 0, 1, 2 and 5 taken and free at 3, it counts 3, 4 and 6 and returns 7.
  std::set<int> used;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    used.insert(std::stoi(entry.path().filename().string()));
  }
  int fd = 0;
  for (; free > 0; ++fd) {
    if (!used.contains(fd)) --free;
  }
  return static_cast<rlim_t>(fd);
}

TEST(IndexerNotes, AScanCutShortByAFolderItCannotOpenForgetsNothing) {
  VaultFixture f;
  for (int i = 0; i < 8; ++i) f.note("f" + std::to_string(i) + "/note.md", "a kept note");
  // Seventeen folders deep: a walk that keeps each level open needs far more descriptors than the
  // few left below.
  f.note("deep/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/note.md", "a note far down");
  ASSERT_EQ(f.indexer->notes(), 9);

  // Few descriptors left: the scan cannot open the deep folders and ends early.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Just the soft limit is lowered; the hard one stays, so the saved value can be put back.
  rlimit tight = saved;
  tight.rlim_cur = limitLeaving(3);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Its result is ignored; what counts is the index afterwards. The limit is restored before
  // anything is checked, since the checks may need descriptors themselves.
  f.indexer->notes();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // Notes in folders the scan could not open must not be mistaken for deleted ones.
  EXPECT_EQ(f.docs("note"), 9);
}

// A scan stopped at its bound leaves the notes it did not reach as they are (found as
// before) and says so; a note too large to read is left out, and said.
TEST(IndexerNotes, WhatAScansBoundsLeaveOutIsSaidAndNotForgotten) {
  VaultFixture f;
  f.note("A.md", "the first note");
  f.note("B.md", "the second note");
  f.note("C.md", "the third note");
  ASSERT_EQ(f.indexer->notes(), 3);
  f.indexer->notesPerScan = 1;
  // The one note the scan may consider is unchanged, so it adds nothing; the two past the bound
  // stay indexed.
  EXPECT_EQ(f.indexer->notes(), 0);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"A", "B", "C"}));

  f.indexer->notesPerScan = Bound::kVaultNotes;
  // Exactly at the limit, which already counts as too large. A sparse file has the size without
  // the data being written.
  testkit::sparseFile(f.vault / "Huge.md", Bound::kVaultNoteBytes, "# a huge note");
  EXPECT_EQ(f.indexer->notes(), 0);
  EXPECT_EQ(f.titles(), (std::vector<std::string>{"A", "B", "C"}));
  // One line for each of the three scans: a scan that indexes nothing adds no "notes +0".
  EXPECT_EQ(f.log(),
            (std::vector<std::string>{"notes +3",
                                      "notes: the scan stopped at its 1 notes; those past them are "
                                      "neither indexed nor forgotten",
                                      "notes: 1 note(s) of 2000000 bytes or more left out"}));
}

}  // namespace
}  // namespace tidewell
