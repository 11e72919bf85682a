#include "day/today_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/clock.h"
#include "day/day_reading.h"
#include "day/paths.h"
#include "testkit/background_process.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;
using testkit::TempSupport;

Item makeItem(const std::string& id, const std::string& title = "Reply to Léa") {
  Item i;
  i.id = id;
  i.status = "unfinished";
  i.who = "me";
  i.kind = ItemKind::email;
  i.title = title;
  i.span = {"09:00", "09:10"};
  return i;
}

TodayFile makeFile(std::vector<Item> items, std::string status = "ok") {
  TodayFile f;
  f.generated_at = "2026-03-04T09:05:00+01:00";
  f.now = "09:05";
  f.status = std::move(status);
  f.source = {"http://localhost:3030",
              {"2026-03-04T06:05:00+01:00", "2026-03-04T09:05:00+01:00"},
              std::nullopt};
  f.items = std::move(items);
  return f;
}

FirstLook someLook() {
  return {"watching",
          30,
          false,
          {"Mail", "Firefox"},
          FirstLook::Last{"2026-03-04T09:04:00+01:00", "09:04", "Mail", "Inbox"}};
}

TodayStore& store() { return TodayStore::shared(); }

struct stat statOf(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void expectNotFound(const std::function<void()>& call, const std::string& id) {
  try {
    call();
    ADD_FAILURE() << "no error for " << id;
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), EngineError::Kind::notFound);
    EXPECT_EQ(e.message(), "item " + id);
    EXPECT_STREQ(e.what(), ("Not found: item " + id).c_str());
  }
}

TEST(TodayStore, UpdateChangesOnlyTheFirstItemWithTheIdAndReturnsItAsWritten) {
  TempSupport support;
  store().save(makeFile({makeItem("a", "first"), makeItem("a", "second"), makeItem("b")}));
  Item written = store().update("a", [](Item& i) {
    i.status = "running";
    i.run = tidewell::Run{.progress = 0.5};
  });
  EXPECT_EQ(written.title, "first");
  EXPECT_EQ(written.status, "running");
  std::optional<TodayFile> f = store().load();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->items.size(), 3u);
  EXPECT_EQ(f->items[0], written);
  EXPECT_EQ(f->items[1], makeItem("a", "second"));
  EXPECT_EQ(f->items[2], makeItem("b"));
  EXPECT_EQ(store().item("a"), written);
  EXPECT_FALSE(store().item("zzz"));
}

TEST(TodayStore, AMissingFileOrItemGivesTheNotFoundTextAndCreatesNothing) {
  TempSupport support;
  expectNotFound([] { store().update("a-1", [](Item&) {}); }, "a-1");
  EXPECT_FALSE(std::filesystem::exists(support.path()));
  EXPECT_FALSE(store().load());
  EXPECT_FALSE(store().item("a-1"));

  const std::string notJson = "{\"generated_at\": ";
  Json noStatus = makeFile({makeItem("a")}).toJson();
  noStatus.erase("status");
  for (const std::string& bytes : {std::string(), notJson, noStatus.dump()}) {
    testkit::writeFile(Paths::today(), bytes);
    expectNotFound([] { store().update("a", [](Item& i) { i.title = "x"; }); }, "a");
    EXPECT_EQ(readFile(Paths::today()), bytes);
    EXPECT_FALSE(store().item("a"));
  }

  store().save(makeFile({makeItem("a")}));
  struct stat before = statOf(Paths::today());
  expectNotFound([] { store().update("b", [](Item& i) { i.title = "x"; }); }, "b");
  EXPECT_TRUE(sameFile(before, statOf(Paths::today())));
}

TEST(TodayStore, TheFileIsIndentedSortedPlainAndPrivate) {
  testkit::TempDir root;
  testkit::ScopedEnv env("TIDEWELL_SUPPORT_DIR", (root / "deep/er/support").string());
  Item item = makeItem("a");
  item.evidence.push_back({7, "09:01", "Mail", "Can you send it?", std::nullopt, "frames/7.jpg"});
  TodayFile file = makeFile({item});
  file.message = "a/b";
  store().save(file);

  std::string text = readFile(Paths::today());
  EXPECT_EQ(text, JsonIO::pretty(file.toJson()) + "\n");
  EXPECT_NE(text.find("\n  \"generated_at\": \"2026-03-04T09:05:00+01:00\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"thumb\": \"frames/7.jpg\""), std::string::npos);
  EXPECT_EQ(text.find("\\/"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);
  // Keys sorted at every level: each object's keys come out in order.
  std::function<void(const Json&)> sorted = [&](const Json& j) {
    if (!j.is_structured()) return;
    std::string last;
    for (auto it = j.begin(); j.is_object() && it != j.end(); ++it) {
      EXPECT_LT(last, it.key());
      last = it.key();
    }
    for (const Json& child : j) sorted(child);
  };
  Json parsed = Json::parse(text);
  sorted(parsed);
  EXPECT_LT(text.find("\"agent\""), text.find("\"est_min\""));
  EXPECT_LT(text.find("\"frame_id\""), text.find("\"quote\""));

  EXPECT_EQ(statOf(Paths::today()).st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(Paths::support()).st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(root / "deep").st_mode & 07777, 0700u);
  EXPECT_EQ(TodayStore::encode(file), text);
}

struct Unrenderable {
  Json toJson() const { throw std::runtime_error("cannot render"); }
};

TEST(TodayStore, AStoreOnAGivenFileReadsAndWritesThatFileOnly) {
  TempSupport support;
  testkit::TempDir other;
  TodayStore own(other / "deep" / "today.json");
  own.save(makeFile({makeItem("a")}));
  own.update("a", [](Item& i) { i.title = "Changed"; });
  own.mutate([](TodayFile& f) { f.now = "09:06"; });
  own.merge([](std::optional<TodayFile> f) {
    f->items.push_back(makeItem("b"));
    return *f;
  });

  EXPECT_EQ(own.item("a")->title, "Changed");
  EXPECT_EQ(own.load()->now, "09:06");
  EXPECT_TRUE(own.item("b"));
  EXPECT_EQ(statOf(other / "deep" / "today.json").st_mode & 07777, 0600u);
  EXPECT_EQ(statOf(other / "deep").st_mode & 07777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(Paths::today()));
  EXPECT_FALSE(store().load());
}

TEST(TodayStore, EncodeRendersLikeTheFileAndGivesBracesOnFailure) {
  EXPECT_EQ(TodayStore::encode(makeItem("a")), JsonIO::pretty(makeItem("a").toJson()) + "\n");
  EXPECT_EQ(TodayStore::encode(Unrenderable{}), "{}");
}

TEST(TodayStore, MutateWritesOnlyWhatChanged) {
  TempSupport support;
  store().mutate([](TodayFile& f) { f.status = "error"; });
  EXPECT_FALSE(std::filesystem::exists(support.path()));
  testkit::writeFile(Paths::today(), "[]");
  store().mutate([](TodayFile& f) { f.status = "error"; });
  EXPECT_EQ(readFile(Paths::today()), "[]");

  store().save(makeFile({makeItem("a")}));
  std::string bytes = readFile(Paths::today());
  struct stat before = statOf(Paths::today());
  store().mutate([](TodayFile& f) { f.items[0].title = f.items[0].title; });
  EXPECT_TRUE(sameFile(before, statOf(Paths::today())));
  EXPECT_EQ(readFile(Paths::today()), bytes);

  store().mutate([](TodayFile& f) { f.now = "09:06"; });
  EXPECT_FALSE(sameFile(before, statOf(Paths::today())));
  EXPECT_EQ(store().load()->now, "09:06");
}

// The day last read or written is held, and given again for a file found with the same
// stamp only once that stamp tells the file: its last change came more than a tick of the
// coarsest file times (two seconds) before the read. A change in place within that tick
// can keep size, inode and times all as they were: the file is read again, and its bytes
// decide. A file damaged since gives nothing. The stamps are the store's to ask for, so
// every case meets one stamp before and after the change, on any kernel.
TEST(TodayStore, AFileChangedInPlaceIsReadAgainUntilItsStampTellsIt) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds sinceChange;  // from the file's change time to the read
    bool readAgain;
  };
  const Case cases[] = {
      {"changed as it is read", milliseconds(0), true},
      {"changed a second before", milliseconds(1000), true},
      {"changed a tick before", milliseconds(2000), true},
      {"changed more than a tick before: the stamp alone tells the file", milliseconds(2001),
       false},
  };
  const Date changed = Clock::fromEpochSeconds(1'772'611'200);
  const int64_t changedNanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(changed.time_since_epoch()).count();
  const TodayStore::Stamp alike{1, 2, 3, changedNanos, changedNanos};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const std::filesystem::path path = dir / "today.json";
    Date now = changed;
    TodayStore store(path, {[&](const struct stat&) { return alike; }, [&] { return now; }});
    store.save(makeFile({makeItem("a", "Reply to Ann")}));
    now = changed + c.sinceChange;
    ASSERT_EQ(store.item("a")->title, "Reply to Ann");

    std::string bytes = readFile(path);
    bytes.replace(bytes.find("Ann"), 3, "Bob");
    std::FILE* f = std::fopen(path.c_str(), "r+");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(store.item("a")->title, c.readAgain ? "Reply to Bob" : "Reply to Ann");

    testkit::writeFile(path, bytes.substr(0, 100));
    EXPECT_EQ(!store.load(), c.readAgain);
    EXPECT_EQ(!store.item("a"), c.readAgain);
  }
}

// A look for a state's word through the file's bytes, piece by piece: a word across
// two pieces is found, and a file that could not be loaded names nothing.
TEST(TodayStore, MentionsFindsAWordAnywhereInAFileItCouldLoad) {
  TempSupport support;
  const std::vector<std::string_view> running = {"\"running\""};
  EXPECT_FALSE(store().mentions(running));  // no file
  struct Case {
    std::string bytes;
    bool found;
  };
  const std::string across = std::string((64 << 10) - 4, ' ') + "\"running\"";
  const Case cases[] = {
      {"{\"items\":[{\"status\":\"running\"}]}", true},
      {"{\"items\":[{\"status\":\"unfinished\",\"say\":\"still running\"}]}", false},
      {across, true},
      {std::string(3 << 20, ' ') + "\"running\"", true},
      {std::string(Bound::kDayFileBytes, ' ') + "\"running\"", false},  // too large to load
  };
  for (const Case& c : cases) {
    testkit::writeFile(Paths::today(), c.bytes);
    EXPECT_EQ(store().mentions(running), c.found) << c.bytes.size();
  }
  testkit::writeFile(Paths::today(), "{\"usecase\":{\"state\":\"applied\"}}");
  EXPECT_TRUE(store().mentions({"\"applying\"", "\"applied\""}));
  EXPECT_FALSE(store().mentions({}));
}

TEST(TodayStore, EveryWriteReconcilesTheFirstLook) {
  TempSupport support;
  // A quiet "ok" file whose stats show enough activity: the look turns to nothing open
  // and keeps the apps and the last moment it carried.
  TodayFile quiet = makeFile({});
  quiet.stats = TodayFile::Stats{.active_min = 45};
  quiet.first_look = someLook();
  store().save(quiet);
  std::optional<TodayFile> f = store().load();
  ASSERT_TRUE(f && f->first_look);
  EXPECT_EQ(f->first_look->state, "nothing_open");
  EXPECT_EQ(f->first_look->apps, someLook().apps);
  EXPECT_EQ(f->first_look->last, someLook().last);

  // A file with items shows no look, even after an update that changes nothing.
  TodayFile busy = makeFile({makeItem("a")});
  busy.first_look = someLook();
  testkit::writeFile(Paths::today(), busy.toJson().dump());
  store().update("a", [](Item&) {});
  EXPECT_FALSE(store().load()->first_look);
  EXPECT_EQ(readFile(Paths::today()).find("first_look"), std::string::npos);
}

TEST(TodayStore, SaveKeepsTheFirstLookOnDiskWhenTheNewFileHasNone) {
  TempSupport support;
  TodayFile analyzing = TodayFile::empty("analyzing", "Reading your last hour…", {}, {});
  analyzing.first_look = someLook();
  store().save(analyzing);
  EXPECT_EQ(store().load()->first_look, someLook());

  TodayFile next = TodayFile::empty("analyzing", "Reading your last hour…", {}, {});
  next.progress = 0.35;
  store().save(next);
  std::optional<TodayFile> f = store().load();
  EXPECT_EQ(f->progress, 0.35);
  EXPECT_EQ(f->first_look, someLook());

  FirstLook own = someLook();
  own.apps = {"Xcode"};
  next.first_look = own;
  store().save(next);
  EXPECT_EQ(store().load()->first_look, own);

  testkit::writeFile(Paths::today(), "garbage");
  next.first_look.reset();
  store().save(next);
  f = store().load();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->first_look);
}

TEST(TodayStore, AFailedWriteLeavesTheOldBytesAndTheLockFree) {
  TempSupport support;
  store().save(makeFile({makeItem("a")}));
  const std::string old = readFile(Paths::today());
  TodayFile bigger = makeFile({makeItem("a", std::string(4000, 'x'))});
  {
    testkit::FileSizeLimit limit(old.size() + 100);
    EXPECT_THROW(store().save(bigger), FileError);
    EXPECT_THROW(store().update("a", [](Item& i) { i.title = std::string(4000, 'y'); }), FileError);
    EXPECT_THROW(store().mutate([](TodayFile& f) { f.message = std::string(4000, 'z'); }),
                 FileError);
    EXPECT_THROW(store().merge([&](std::optional<TodayFile>) { return bigger; }), FileError);
  }
  EXPECT_EQ(readFile(Paths::today()), old);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(support.path()))
    left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"today.json"});

  store().update("a", [](Item& i) { i.title = "after"; });
  EXPECT_EQ(store().item("a")->title, "after");
}

TEST(TodayStore, ASupportFolderThatIsAFileFailsEveryWrite) {
  testkit::TempDir root;
  testkit::writeFile(root / "support", "not a folder");
  testkit::ScopedEnv env("TIDEWELL_SUPPORT_DIR", (root / "support").string());
  EXPECT_THROW(store().save(makeFile({})), FileError);
  EXPECT_THROW(store().merge([](std::optional<TodayFile>) { return makeFile({}); }), FileError);
  EXPECT_EQ(readFile(root / "support"), "not a folder");
}

TEST(TodayStore, MergeReadsAndWritesUnderTheLockEvenWithoutAFile) {
  TempSupport support;
  std::optional<TodayFile> seen = makeFile({});
  TodayFile written = store().merge([&](std::optional<TodayFile> current) {
    seen = current;
    TodayFile f = makeFile({makeItem("a")});
    f.first_look = someLook();
    return f;
  });
  EXPECT_FALSE(seen);
  EXPECT_FALSE(written.first_look);  // a file with items shows no look
  EXPECT_EQ(store().load(), written);

  store().update("a", [](Item& i) { i.status = "running"; });
  store().merge([&](std::optional<TodayFile> current) {
    seen = current;
    TodayFile f = makeFile({makeItem("b")});
    f.items.insert(f.items.begin(), current->items.begin(), current->items.end());
    return f;
  });
  ASSERT_TRUE(seen);
  std::optional<TodayFile> f = store().load();
  ASSERT_EQ(f->items.size(), 2u);
  EXPECT_EQ(f->items[0].status, "running");
  EXPECT_EQ(f->items[1].id, "b");

  // An empty result keeps the look on disk, as a save does.
  TodayFile quiet = makeFile({}, "warming_up");
  quiet.first_look = someLook();
  store().save(quiet);
  written = store().merge([](std::optional<TodayFile>) { return makeFile({}, "warming_up"); });
  EXPECT_EQ(written.first_look, someLook());
}

TEST(TodayStore, ConcurrentWritersLoseNoChange) {
  TempSupport support;
  constexpr int kItems = 6;
  constexpr int kRounds = 15;
  std::vector<Item> items;
  for (int i = 0; i < kItems; ++i) items.push_back(makeItem("item-" + std::to_string(i)));
  store().save(makeFile(items));

  std::vector<std::thread> writers;
  for (int i = 0; i < kItems; ++i) {
    writers.emplace_back([i] {
      for (int r = 0; r < kRounds; ++r) {
        store().update("item-" + std::to_string(i), [r](Item& item) {
          item.evidence.push_back({r, "09:00", "Mail", "quote " + std::to_string(r)});
        });
      }
    });
  }
  // A whole-file writer that keeps the items it reads, as the detector's final save does.
  writers.emplace_back([] {
    for (int r = 0; r < kRounds; ++r) {
      store().merge([](std::optional<TodayFile> current) {
        TodayFile f = *current;
        f.stats = f.stats.value_or(TodayFile::Stats{});
        f.stats->rows += 1;
        return f;
      });
    }
  });
  for (auto& w : writers) w.join();

  std::optional<TodayFile> f = store().load();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->items.size(), static_cast<size_t>(kItems));
  for (const Item& item : f->items) {
    ASSERT_EQ(item.evidence.size(), static_cast<size_t>(kRounds)) << item.id;
    for (int r = 0; r < kRounds; ++r) EXPECT_EQ(item.evidence[r].frame_id, r);
  }
  EXPECT_EQ(f->stats->rows, kRounds);
}

// Reads of the whole day take turns: asks that come while one is under way (here, the
// test holds its turn) wait for it, and share the one day the first of them decodes,
// whether the stamp of the file tells it then or its bytes do.
TEST(TodayStore, AsksDuringAReadWaitForItThenShareOneDecodedDay) {
  struct Case {
    const char* name;
    std::chrono::seconds sinceWritten;
  };
  for (const Case& c :
       {Case{"just written: its bytes tell it", std::chrono::seconds(0)},
        Case{"written a minute before: its stamp tells it", std::chrono::minutes(1)}}) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    testkit::writeFile(dir / "today.json", TodayStore::encode(makeFile({makeItem("a")})));
    const Date now = Clock::now() + c.sinceWritten;
    DayReading turns;
    TodayStore store(dir / "today.json",
                     {TodayStore::Stamp::of, [now] { return now; }, {}, &turns});

    std::optional<DayReading::Turn> other(std::in_place, turns);
    std::atomic<int> done = 0;
    std::shared_ptr<const TodayFile> first, second;
    std::thread a([&] {
      first = store.day();
      ++done;
    });
    std::thread b([&] {
      second = store.day();
      ++done;
    });
    EXPECT_TRUE(testkit::eventually([&] { return turns.waiting() == 2 || done == 2; }));
    EXPECT_EQ(done, 0) << "read during another read's turn";
    other.reset();
    a.join();
    b.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->items.at(0).id, "a");
    EXPECT_EQ(first.get(), second.get()) << "the day decoded once for each ask";
  }
}

// A store on dir/today.json whose log lines are kept.
struct LoggedStore {
  explicit LoggedStore(const testkit::TempDir& dir)
      : path(dir / "today.json"),
        store(path, {TodayStore::Stamp::of, Clock::now,
                     [this](const std::string& line) { lines.push_back(line); }}) {}
  std::filesystem::path path;
  std::vector<std::string> lines;
  TodayStore store;
};

// A day file that cannot be read (a refresh cut short, a hand edit, a file past its
// limit) is kept aside, under a name no earlier copy has, before a save or a merge
// writes a new one, and the log names the copy. A change of items finds no day there
// and keeps nothing aside, for it writes nothing.
TEST(TodayStore, AnUnreadableDayFileIsKeptAsideBeforeAWriteReplacesIt) {
  const std::string day = makeFile({makeItem("a")}).toJson().dump();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"cut short", day.substr(0, day.size() / 2)},
      {"JSON but not a day", R"({"items": "none"})"},
      {"past its limit", day + std::string(Bound::kDayFileBytes, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    LoggedStore s(dir);
    testkit::writeFile(s.path, c.bytes);
    EXPECT_THROW(s.store.update("a", [](Item&) {}), EngineError);
    s.store.mutate([](TodayFile& f) { f.now = "10:00"; });
    EXPECT_EQ(readFile(s.path), c.bytes);
    EXPECT_TRUE(s.lines.empty());

    std::optional<TodayFile> seen = makeFile({});
    s.store.merge([&](std::optional<TodayFile> current) {
      seen = current;
      return makeFile({}, "error");
    });
    EXPECT_FALSE(seen);
    EXPECT_EQ(readFile(dir / "today.json.bad"), c.bytes);
    EXPECT_EQ(s.store.load()->status, "error");
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_NE(s.lines[0].find("the day file could not be read ("), std::string::npos);
    EXPECT_NE(s.lines[0].find("): kept as today.json.bad"), std::string::npos);

    // Damaged again: the first copy stays, the second has a name of its own.
    testkit::writeFile(s.path, "{");
    s.store.save(makeFile({makeItem("b")}));
    EXPECT_EQ(readFile(dir / "today.json.bad"), c.bytes);
    EXPECT_EQ(readFile(dir / "today.json.bad.1"), "{");
    EXPECT_EQ(s.store.item("b")->id, "b");
    ASSERT_EQ(s.lines.size(), 2u);
    EXPECT_NE(s.lines[1].find("kept as today.json.bad.1"), std::string::npos);
  }
}

// Another program (a second copy, a sync tool) writes the day file between a change's
// read and its write: the write does not land over it; the change is made again on what
// it wrote, and a damaged file of its own is kept aside first.
TEST(TodayStore, AWriteLandsOnlyOnTheVersionItsChangeWasMadeFrom) {
  const std::string other = makeFile({makeItem("theirs")}).toJson().dump();
  struct Case {
    const char* name;
    std::string between;            // what the other program writes
    std::vector<std::string> seen;  // the items each run of the change found
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"a day of its own", other, {"mine", "theirs"}, {"theirs", "new"}},
      {"a damaged file", "{", {"mine", ""}, {"new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    LoggedStore s(dir);
    s.store.save(makeFile({makeItem("mine")}));
    std::vector<std::string> seen;
    s.store.merge([&](std::optional<TodayFile> current) {
      seen.push_back(current ? current->items.at(0).id : "");
      if (seen.size() == 1) testkit::writeFile(s.path, c.between);
      TodayFile out = makeFile(current ? current->items : std::vector<Item>{});
      out.items.push_back(makeItem("new"));
      if (current && current->items.at(0).id == "mine") out.items.erase(out.items.begin());
      return out;
    });
    EXPECT_EQ(seen, c.seen);
    std::vector<std::string> written;
    const std::optional<TodayFile> day = s.store.load();
    for (const Item& i : day->items) written.push_back(i.id);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(std::filesystem::exists(dir / "today.json.bad"), c.between == "{");
  }

  // An item's change is made again on the other program's day, as is a save's look.
  testkit::TempDir dir;
  LoggedStore s(dir);
  s.store.save(makeFile({makeItem("a", "mine")}));
  int runs = 0;
  const Item changed = s.store.update("a", [&](Item& i) {
    if (++runs == 1)
      testkit::writeFile(s.path, makeFile({makeItem("a", "theirs")}).toJson().dump());
    i.status = "running";
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(changed.title, "theirs");
  EXPECT_EQ(s.store.item("a")->title, "theirs");
  EXPECT_EQ(s.store.item("a")->status, "running");
}

// A day of `bytes` in all as the store writes it (indented): one item's "say" holds it.
TodayFile dayOfBytes(size_t bytes) {
  TodayFile day = makeFile({makeItem("a")});
  const size_t bare = JsonIO::pretty(day.toJson()).size() + 1;
  day.items[0].say = std::string(bytes - bare, 's');
  return day;
}

// A failed refresh's error day over a day just under the bound its readers read it with:
// indented, the day would pass it (by 240 bytes); on one line it keeps every item and
// text whole, and the store and the shell read it, at this refresh and the next.
TEST(TodayStore, ADayThatWouldPassItsBoundIndentedIsWrittenOnOneLine) {
  testkit::TempDir dir;
  LoggedStore s(dir);
  const TodayFile day = dayOfBytes(16'777'151);
  s.store.save(day);
  ASSERT_EQ(std::filesystem::file_size(s.path), 16'777'151u);
  for (int refresh = 0; refresh < 2; ++refresh) {
    SCOPED_TRACE(refresh);
    s.store.merge([](std::optional<TodayFile> previous) {
      TodayFile error = makeFile({}, "error");
      error.message = "Screenpipe is not running. Start it, then refresh.";
      error.error = "screenpipe";
      error.items = previous->items;
      return error;
    });
    const std::string bytes = readFile(s.path);
    EXPECT_LE(bytes.size(), Bound::kDayFileBytes);
    const std::optional<Json> shell = JsonFile::tryRead(s.path, Bound::kDayFileBytes);
    ASSERT_TRUE(shell);
    EXPECT_EQ(bytes, JsonIO::compact(*shell) + "\n");
    const std::optional<TodayFile> read = TodayStore(s.path).load();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, "error");
    EXPECT_EQ(read->items, day.items);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "today.json.bad"));
  EXPECT_TRUE(s.lines.empty());
}

// `piece` again and again, up to `bytes`.
std::string repeated(const std::string& piece, size_t bytes) {
  std::string out;
  out.reserve(bytes);
  while (out.size() + piece.size() <= bytes) out += piece;
  return out;
}

// A cut text: what was kept of it, and the characters its mark says were left out.
struct CutText {
  std::string kept;
  size_t left = 0;
};

CutText cutText(const std::string& text) {
  static const std::string start = "… [";
  static const std::string end = " characters cut to fit the day file]";
  const size_t at = text.rfind(start);
  if (at == std::string::npos || text.size() < end.size() ||
      text.compare(text.size() - end.size(), end.size(), end) != 0)
    return {text, 0};
  const size_t digits = at + start.size();
  return {text.substr(0, at), std::stoul(text.substr(digits, text.size() - end.size() - digits))};
}

// A day past its bound even on one line keeps every item: its longest texts are cut, each
// at the end of a character, until it fits. A cut text ends with the count of the
// characters left out of it, those of its earlier cuts too; the log says what was cut.
TEST(TodayStore, ADayPastItsBoundOnOneLineHasItsLongestTextsCut) {
  testkit::TempDir dir;
  LoggedStore s(dir);
  const std::string accented = "e\u0301";  // one character of three bytes
  const std::string say = repeated(accented, 10 * Bound::kMiB);
  const std::string quote = repeated("q", 10 * Bound::kMiB);
  TodayFile day = makeFile({makeItem("a"), makeItem("b"), makeItem("c")});
  day.items[0].say = say;
  day.items[1].evidence.push_back({1, "09:01", "Mail", quote, std::nullopt, "frames/1.jpg"});
  day.items[2].step = repeated("s", Bound::kMiB);  // long, but not among the longest

  size_t cut = 0;  // the characters the log says were left out
  std::optional<Item> written;
  for (size_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 0) {
      s.store.save(day);
    } else {  // the day grows again: the same texts are cut further
      const std::string step = repeated("t", 2 * Bound::kMiB);
      written = s.store.update("a", [&](Item& i) { i.step = step; });
      day.items[0].step = step;
    }
    EXPECT_LE(std::filesystem::file_size(s.path), Bound::kDayFileBytes);
    ASSERT_TRUE(JsonFile::tryRead(s.path, Bound::kDayFileBytes));
    const std::optional<TodayFile> read = TodayStore(s.path).load();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->items.size(), 3u);
    EXPECT_EQ(read->items[0].step, day.items[0].step);
    EXPECT_EQ(read->items[1].evidence[0].thumb, "frames/1.jpg");
    EXPECT_EQ(read->items[2], day.items[2]);

    const CutText a = cutText(read->items[0].say);
    EXPECT_LT(a.kept.size(), say.size());
    EXPECT_EQ(a.kept.size() % accented.size(), 0u);
    EXPECT_EQ(say.compare(0, a.kept.size(), a.kept), 0);
    EXPECT_EQ(a.left, (say.size() - a.kept.size()) / accented.size());
    const CutText b = cutText(read->items[1].evidence[0].quote);
    EXPECT_LT(b.kept.size(), quote.size());
    EXPECT_EQ(quote.compare(0, b.kept.size(), b.kept), 0);
    EXPECT_EQ(b.left, quote.size() - b.kept.size());

    ASSERT_EQ(s.lines.size(), round + 1);
    const std::string& line = s.lines.back();
    EXPECT_NE(line.find("16777216 bytes"), std::string::npos) << line;
    EXPECT_NE(line.find("its 2 longest texts cut"), std::string::npos) << line;
    cut += std::stoul(line.substr(line.find(", ") + 2));
    EXPECT_EQ(cut, a.left + b.left) << line;
    // What the store holds and returns is what it wrote.
    EXPECT_EQ(s.store.load(), read);
    if (written) {
      EXPECT_EQ(*written, read->items[0]);
    }
  }
}

// A day that no cut of its texts brings within the bound (more values than its readers
// take, or past its bytes without its texts) is not written: the file keeps the day
// before, and the write's error says why.
TEST(TodayStore, ADayNoCutBringsWithinItsBoundIsNotWritten) {
  TodayFile values = makeFile({makeItem("a")});
  values.items[0].span.assign(Bound::kDayFileBytes / Bound::kFileBytesPerJsonValue, "09:00");
  TodayFile bytes = makeFile({makeItem("a")});
  bytes.items[0].span.assign(200'000, std::string(100, 'w'));
  struct Case {
    const char* name;
    const TodayFile& day;
    std::string why;
  };
  const Case cases[] = {
      {"too many values", values, "the day is too large (more than 524288 values)"},
      {"too many bytes", bytes, "the day is too large (more than 16777216 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    LoggedStore s(dir);
    s.store.save(makeFile({makeItem("before")}));
    const std::string before = readFile(s.path);
    try {
      s.store.save(c.day);
      ADD_FAILURE() << "written";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + s.path.string() + ": " + c.why);
    }
    EXPECT_TRUE(readFile(s.path) == before);
    const std::optional<TodayFile> read = s.store.load();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->items.at(0).id, "before");
  }
}

}  // namespace
}  // namespace tidewell
