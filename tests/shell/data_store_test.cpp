#include "shell/data_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include "common/serial_queue.h"
#include "fake_view.h"
#include "manual_loop.h"
#include "shell/page_payload.h"
#include "shell/platform/gio_watch.h"
#include "shell/platform/glib_main_loop.h"
#include "testkit/fifo_trap.h"
#include "testkit/large_day.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testkit::TempSupport;
using testkit::writeFile;

// Writes `bytes` beside the day file and renames it over, as the engine does.
void replaceDay(const std::filesystem::path& day, const std::string& bytes) {
  auto tmp = day.parent_path() / ".today.tmp";
  writeFile(tmp, bytes);
  std::filesystem::rename(tmp, day);
}

struct Counted {
  explicit Counted(DataStore& store) {
    store.onChange = [this] { ++changes; };
  }
  int changes = 0;
};

// Reload rules and the debounce, on a manual loop with no watching.
class DataStoreRules : public ::testing::Test {
 protected:
  // Until the days read have been taken; whether they were.
  bool settle() {
    return loop.runUntil([&] { return !store.loading(); });
  }

  TempSupport support;
  std::filesystem::path day = support / "today.json";
  testing::ManualLoop loop;
  SerialQueue reader;
  DataStore store{loop, reader, day, [](const auto&, auto) { return nullptr; }};
  Counted counted{store};
};

TEST_F(DataStoreRules, IdenticalBytesChangeNothingUnlessForced) {
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  EXPECT_EQ(counted.changes, 1);
  store.reload(false);
  EXPECT_EQ(counted.changes, 1);
  store.reload(true);
  EXPECT_EQ(counted.changes, 2);
}

TEST_F(DataStoreRules, BrokenOrNonObjectDayKeepsThePreviousOneAndSaysWhich) {
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  using Lines = std::vector<std::string>;
  const std::string broken = "Tidewell: today.json is not valid JSON, keeping the previous day";
  struct Case {
    const char* bytes;
    Lines lines;  // the same first line, and why when there is more to say
  };
  for (const Case& c :
       {Case{"{\"items\": [", {broken}}, Case{"", {broken}}, Case{"{\"items\": [}", {broken}},
        Case{"[1,2]",
             {broken, "Tidewell: today.json: its top level is a JSON array, not an object"}},
        Case{"\"x\"",
             {broken, "Tidewell: today.json: its top level is a JSON string, not an object"}},
        Case{"null",
             {broken, "Tidewell: today.json: its top level is a JSON null, not an object"}}}) {
    writeFile(day, c.bytes);
    EXPECT_EQ(testing::logged([&] { store.reload(true); }), c.lines) << c.bytes;
    EXPECT_EQ(store.raw(), R"({"items":[{"id":"a"}]})") << c.bytes;
  }
  EXPECT_EQ(counted.changes, 1);
}

TEST_F(DataStoreRules, ADayNestedTooDeepOrOfTooManyValuesKeepsThePreviousOneAndSaysWhy) {
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  std::string swelling = R"({"items":[{})";
  for (int i = 0; i < 600000; ++i) swelling += ",{}";
  struct Case {
    std::string bytes;
    std::string why;
  } cases[] = {
      // 200 kB of valid JSON: an object holding 100,000 nested arrays.
      {R"({"items":[],"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "nested deeper than 128 levels"},
      // 1.8 MB of valid JSON that would take some 50 MB once read.
      {swelling + "]}", "too large (more than 524288 values)"},
  };
  for (const Case& c : cases) {
    writeFile(day, c.bytes);
    bool settled = false;
    EXPECT_EQ(testing::logged([&] {
                store.reload(true);
                settled = settle();  // the larger one is parsed on the reader
              }),
              (std::vector<std::string>{
                  "Tidewell: today.json is not valid JSON, keeping the previous day",
                  "Tidewell: today.json: " + c.why}));
    ASSERT_TRUE(settled);
    EXPECT_EQ(store.raw(), R"({"items":[{"id":"a"}]})");
    EXPECT_EQ(
        Json::parse(PagePayload::build(store.object(), store.items(), store.text(), {}))["items"],
        Json::parse(R"([{"id":"a"}])"));
  }
  EXPECT_EQ(counted.changes, 1);
}

TEST_F(DataStoreRules, APipeAtTheDayFileKeepsThePreviousDayAndSaysWhy) {
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  std::filesystem::remove(day);
  testkit::FifoTrap trap({day});
  store.fallback = [] { return std::nullopt; };
  EXPECT_EQ(testing::logged([&] { store.reload(true); }),
            std::vector<std::string>{"Tidewell: today.json is not a usable day (not a regular "
                                     "file), keeping the previous day"});
  EXPECT_EQ(store.raw(), R"({"items":[{"id":"a"}]})");
  EXPECT_EQ(counted.changes, 1);
  EXPECT_EQ(trap.caught(), 0);
}

TEST_F(DataStoreRules, MissingFileGivesTheFallbackThenTheEmptyDay) {
  store.fallback = [] { return std::optional<std::string>(R"({"items":[{"id":"s"}]})"); };
  store.start();
  EXPECT_TRUE(store.item("s"));
  store.fallback = [] { return std::nullopt; };
  store.reload(false);
  EXPECT_EQ(store.raw(), "{\"items\":[]}");
  EXPECT_EQ(counted.changes, 2);
}

TEST_F(DataStoreRules, ItemsSkipWhatIsNotAnObjectAndLookupNeedsAStringId) {
  writeFile(day, R"({"items":[1, {"id": 2}, {"title": "t"}, {"id": "b", "n": 1}, {"id": "b"}]})");
  store.start();
  EXPECT_EQ(store.items().size(), 4u);
  EXPECT_EQ(store.item("b"), Json({{"id", "b"}, {"n", 1}}));
  EXPECT_FALSE(store.item("2"));
  writeFile(day, R"({"items": {"id": "b"}})");
  store.reload(false);
  EXPECT_TRUE(store.items().empty());
}

// Whatever sets the folder's watch off reloads a damaged day again; the log names it
// once while the file and its fault stay the same, and again when either changes.
TEST_F(DataStoreRules, ADamagedDayIsNamedOncePerChangeOfTheFileOrOfItsFault) {
  using Lines = std::vector<std::string>;
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  const auto reloads = [&] {
    return testing::logged([&] {
      for (int i = 0; i < 60; ++i) {
        store.changed();
        loop.advance(1s);
      }
      store.reload(true);
    });
  };
  const std::string broken = "Tidewell: today.json is not valid JSON, keeping the previous day";
  const Lines notAnObject{broken,
                          "Tidewell: today.json: its top level is a JSON array, not an object"};
  replaceDay(day, "{\"items\": [");
  EXPECT_EQ(reloads(), Lines{broken});
  replaceDay(day, "{\"items\": [");  // the same fault in a new file
  EXPECT_EQ(reloads(), Lines{broken});
  replaceDay(day, "[1]");
  EXPECT_EQ(reloads(), notAnObject);
  std::filesystem::remove(day);
  std::filesystem::create_directory(day);
  EXPECT_EQ(reloads(), (Lines{"Tidewell: today.json is not a usable day (not a regular file), "
                              "keeping the previous day"}));
  std::filesystem::remove(day);
  replaceDay(day, R"({"items":[{"id":"b"}]})");
  EXPECT_EQ(reloads(), Lines{});
  replaceDay(day, "[1]");  // damaged again, as before the sound day
  EXPECT_EQ(reloads(), notAnObject);
  EXPECT_TRUE(store.item("b"));
}

TEST_F(DataStoreRules, ABurstOfChangesGivesOneReloadAfterTheLast) {
  store.start();
  writeFile(day, R"({"items":[{"id":"a"}]})");
  for (int i = 0; i < 10; ++i) {
    store.changed();
    loop.advance(100ms);
  }
  EXPECT_EQ(counted.changes, 1);  // the start only
  loop.advance(49ms);
  EXPECT_EQ(counted.changes, 1);
  loop.advance(1ms);
  EXPECT_EQ(counted.changes, 2);
  EXPECT_EQ(loop.timers(), 0u);
}

// A day of megabytes is parsed on the reader: the main loop goes on with its work (here,
// while the reader is held), and takes the day once it is parsed.
TEST_F(DataStoreRules, ALargeDayIsParsedOffTheMainLoopWhichAnswersMeanwhile) {
  writeFile(day, testkit::largeDay(8500));
  std::promise<void> gate;
  reader.submit([held = gate.get_future().share()](std::stop_token) { held.wait(); });
  store.start();
  EXPECT_TRUE(store.loading());
  EXPECT_TRUE(store.items().empty());
  bool answered = false;
  loop.post([&] { answered = true; });
  loop.drain();
  EXPECT_TRUE(answered);
  EXPECT_EQ(counted.changes, 0);
  gate.set_value();
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.items().size(), 8500u);
  EXPECT_EQ(counted.changes, 1);
  const Json pushed =
      Json::parse(PagePayload::build(store.object(), store.items(), store.text(), {}));
  EXPECT_EQ(pushed.at("items").size(), 8500u);
  EXPECT_EQ(pushed.at("status"), "ok");
}

// Days are taken in the order they were asked for: a small day read while a large one is
// parsed waits for it, and a file that went back to the day held is taken again.
TEST_F(DataStoreRules, DaysReadWhileALargeOneIsParsedAreTakenInTurn) {
  const std::string small = R"({"items":[{"id":"small"}]})";
  writeFile(day, small);
  store.start();
  writeFile(day, testkit::largeDay(1));
  store.reload(false);
  std::promise<void> parsed, gate;  // the reader has parsed the large day, and waits
  reader.submit([&parsed, held = gate.get_future().share()](std::stop_token) {
    parsed.set_value();
    held.wait();
  });
  parsed.get_future().wait();
  writeFile(day, small);
  store.reload(false);
  EXPECT_TRUE(store.item("small"));
  gate.set_value();
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.raw(), small);
  EXPECT_EQ(counted.changes, 3);
}

// The main loop reads nothing of a large day: the reader reads it when it comes to it, so
// a day put in its place meanwhile is the one taken, and one gone meanwhile keeps the day.
TEST_F(DataStoreRules, ALargeDayIsReadByTheReaderWhenItComesToIt) {
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  const auto held = [&] {
    auto gate = std::make_shared<std::promise<void>>();
    reader.submit([waited = gate->get_future().share()](std::stop_token) { waited.wait(); });
    return gate;
  };
  auto gate = held();
  replaceDay(day, testkit::dayOfSize(2, DataStore::kParseAtOnce * 2));
  store.reload(false);
  replaceDay(day, testkit::dayOfSize(3, DataStore::kParseAtOnce * 2));
  gate->set_value();
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.items().size(), 3u);
  EXPECT_EQ(counted.changes, 2);

  gate = held();
  replaceDay(day, testkit::dayOfSize(4, DataStore::kParseAtOnce * 2));
  store.reload(false);
  std::filesystem::remove(day);
  std::filesystem::create_directory(day);
  gate->set_value();
  EXPECT_EQ(testing::logged([&] { ASSERT_TRUE(settle()); }),
            std::vector<std::string>{"Tidewell: today.json is not a usable day (not a regular "
                                     "file), keeping the previous day"});
  EXPECT_EQ(store.items().size(), 3u);
  EXPECT_EQ(counted.changes, 2);
}

// Until a first day read is taken, what the store holds (its initial empty day) is not the
// day. Once that read ends, taken or refused, its owner hears of it; a day read later,
// with a day held, is no first read.
TEST_F(DataStoreRules, UntilTheFirstDayReadIsTakenTheStoreSaysItLoads) {
  const std::string large = testkit::dayOfSize(3, DataStore::kParseAtOnce * 2);
  struct Case {
    const char* name;
    std::string bytes;
    size_t items;
  } cases[] = {{"a large day", large, 3},
               {"a large day cut short", large.substr(0, large.size() - 100), 0}};
  for (const Case& c : cases) {
    writeFile(day, c.bytes);
    DataStore first{loop, reader, day, [](const auto&, auto) { return nullptr; }};
    Counted heard{first};
    std::promise<void> gate;
    reader.submit([held = gate.get_future().share()](std::stop_token) { held.wait(); });
    bool taken = false;
    testing::logged([&] {
      first.start();
      EXPECT_TRUE(first.loadingFirst()) << c.name;
      EXPECT_TRUE(first.items().empty()) << c.name;
      gate.set_value();
      taken = loop.runUntil([&] { return !first.loading(); });
    });
    ASSERT_TRUE(taken) << c.name;
    EXPECT_FALSE(first.loadingFirst()) << c.name;
    EXPECT_EQ(heard.changes, 1) << c.name;
    EXPECT_EQ(first.items().size(), c.items) << c.name;
  }
  writeFile(day, R"({"items":[{"id":"a"}]})");
  store.start();
  std::promise<void> gate;
  reader.submit([held = gate.get_future().share()](std::stop_token) { held.wait(); });
  writeFile(day, large);
  store.reload(false);
  EXPECT_TRUE(store.loading());
  EXPECT_FALSE(store.loadingFirst());
  gate.set_value();
  ASSERT_TRUE(settle());
  EXPECT_EQ(store.items().size(), 3u);
}

// A store that is gone when its day has been parsed drops it.
TEST(DataStore, ADayParsedForAStoreThatIsGoneIsDropped) {
  TempSupport support;
  writeFile(support / "today.json", testkit::largeDay(1));
  testing::ManualLoop loop;
  SerialQueue reader;
  {
    DataStore store{loop, reader, support / "today.json",
                    [](const auto&, auto) { return nullptr; }};
    store.onChange = [] { FAIL() << "taken by a store that is gone"; };
    store.reload(true);
  }
  reader.drain();
  loop.drain();
}

// Real GIO watches on the GLib main context.
class DataStoreWatching : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(support.path());
    store.start();
  }
  // Runs the loop until `changes` reaches `n`, then a little longer so extra
  // reloads would show; whether it reached `n`.
  bool waitFor(int n) {
    if (!GlibMainLoop::runUntil([&] { return counted.changes >= n; }, testkit::patience))
      return false;
    settle();
    return true;
  }
  // Runs the loop past the debounce, for changes that must not show.
  void settle() {
    GlibMainLoop::runUntil([] { return false; }, 500ms);
  }

  TempSupport support;
  std::filesystem::path day = support / "today.json";
  GlibMainLoop loop;
  SerialQueue reader;
  DataStore store{loop, reader, day, GioWatch::factory()};
  Counted counted{store};
};

TEST_F(DataStoreWatching, CreationRenameAndALaterChangeAreAllSeen) {
  ASSERT_EQ(counted.changes, 1);
  replaceDay(day, R"({"items":[{"id":"created"}]})");
  ASSERT_TRUE(waitFor(2));
  EXPECT_TRUE(store.item("created"));
  replaceDay(day, R"({"items":[{"id":"renamed"}]})");
  ASSERT_TRUE(waitFor(3));
  EXPECT_TRUE(store.item("renamed"));
  writeFile(day, R"({"items":[{"id":"written"}]})");  // in place, on the new file
  ASSERT_TRUE(waitFor(4));
  EXPECT_TRUE(store.item("written"));
  EXPECT_EQ(counted.changes, 4);
}

TEST_F(DataStoreWatching, TenQuickWritesGiveOneReload) {
  for (int i = 0; i < 10; ++i)
    replaceDay(day, R"({"items":[{"id":")" + std::to_string(i) + "\"}]}");
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(counted.changes, 2);
  EXPECT_TRUE(store.item("9"));
}

TEST_F(DataStoreWatching, IdenticalRewriteIsIgnoredAndDeletionEmptiesTheDay) {
  replaceDay(day, R"({"items":[{"id":"a"}]})");
  ASSERT_TRUE(waitFor(2));
  replaceDay(day, R"({"items":[{"id":"a"}]})");
  settle();
  EXPECT_EQ(counted.changes, 2);
  replaceDay(day, "{\"items\": [");
  settle();
  EXPECT_TRUE(store.item("a"));
  std::filesystem::remove(day);
  ASSERT_TRUE(waitFor(3));
  EXPECT_EQ(counted.changes, 3);
  EXPECT_EQ(store.raw(), "{\"items\":[]}");
}

TEST_F(DataStoreWatching, APipeAtTheDayFileIsWatchedAndReplacedByTheNextDay) {
  replaceDay(day, R"({"items":[{"id":"a"}]})");
  ASSERT_TRUE(waitFor(2));
  std::filesystem::remove(day);
  testkit::FifoTrap trap({day});
  settle();
  EXPECT_TRUE(store.item("a"));
  replaceDay(day, R"({"items":[{"id":"b"}]})");
  ASSERT_TRUE(waitFor(3));
  EXPECT_TRUE(store.item("b"));
  EXPECT_EQ(trap.caught(), 0);
}

}  // namespace
}  // namespace tidewell
