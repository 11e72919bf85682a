#include "day/today_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "day/clock.h"
#include "day/paths.h"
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

}  // namespace
}  // namespace tidewell
