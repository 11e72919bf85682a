// Paging through /search: slices, busy retries, the content-length ladder,
// halving, budgets, the harvest of a window and the filtered search.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <tuple>

#include "common/engine_error.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "fakes/fake_recorder.h"
#include "recorder/screenpipe_client.h"
#include "testkit/recorded_sleep.h"

namespace tidewell {
namespace {

using fakes::AudioItem;
using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::InputItem;
using fakes::OcrItem;
using fakes::UiItem;
using std::chrono::milliseconds;

const Date kSearchT = *Clock::parse("2026-03-04T12:00:00Z");
// `s` seconds after kSearchT (before it when negative).
Date searchAt(double s) { return Clock::fromEpochSeconds(Clock::epochSeconds(kSearchT) + s); }

// One screen item a minute over the `minutes` before kSearchT.
void fillScreen(FakeRecorder& fake, int minutes) {
  for (int m = 0; m < minutes; ++m)
    fake.add(
        OcrItem{searchAt(-(m * 60 + 30)), "Code", "main.cpp", "line " + std::to_string(m)}.item());
}

// A client of the fake whose waits are recorded, not spent.
struct Harness {
  FakeRecorder fake;
  testkit::RecordedSleep sleep;
  ScreenpipeClient client{fake.config()};
  Harness() { client.sleep = sleep.fn(); }
};

// A /search page of `n` copies of an item, as the recorder sends it.
std::string pageOf(const Json& item, int n = 20) {
  Json page = {{"data", Json::array()}};
  for (int i = 0; i < n; ++i) page["data"].push_back(item);
  return page.dump();
}

// The item of one content type with `text` as its captured text.
Json itemOf(const std::string& contentType, const std::string& text) {
  if (contentType == "audio") return AudioItem{searchAt(-10), text}.item();
  if (contentType == "input")
    return InputItem{searchAt(-10), "text", "Slack", "general", text}.item();
  return OcrItem{searchAt(-10), "Code", "main.cpp", text, 7}.item();
}

// A recorder whose pages of every content type are all full, whatever the offset:
// its slices never end on their own. Pages of `contentType` (all of them when
// empty) hold `page`.
void fullPages(FakeRecorder& fake, const std::string& contentType, std::string page) {
  fake.addRule([=](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (!contentType.empty() && r.query.at("content_type") != contentType) return std::nullopt;
    return FakeReply{200, page};
  });
}

size_t pagesOf(const FakeRecorder& fake, const std::string& contentType) {
  size_t n = 0;
  for (const auto& r : fake.requests("/search")) n += r.query.at("content_type") == contentType;
  return n;
}

EngineError caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no EngineError";
  return EngineError::screenpipe("");
}

TEST(RecorderSearch, SlicesLadderAndBudgetRefusals) {
  using Slices = std::vector<std::pair<Date, Date>>;
  EXPECT_EQ(ScreenpipeClient::slices(searchAt(-4500), kSearchT, 1800),
            (Slices{{searchAt(-1800), kSearchT},
                    {searchAt(-3600), searchAt(-1800)},
                    {searchAt(-4500), searchAt(-3600)}}));
  EXPECT_EQ(ScreenpipeClient::slices(kSearchT, kSearchT, 1800), (Slices{{kSearchT, kSearchT}}));
  EXPECT_EQ(ScreenpipeClient::slices(kSearchT, searchAt(-10), 1800),
            (Slices{{kSearchT, searchAt(-10)}}));

  using L = std::vector<int64_t>;
  EXPECT_EQ(ScreenpipeClient::ladder(8000), (L{8000, 2000, 400}));
  EXPECT_EQ(ScreenpipeClient::ladder(2001), (L{2001, 2000, 400}));
  EXPECT_EQ(ScreenpipeClient::ladder(2000), (L{2000, 400}));
  EXPECT_EQ(ScreenpipeClient::ladder(401), (L{401, 400}));
  EXPECT_EQ(ScreenpipeClient::ladder(400), (L{400}));
  EXPECT_EQ(ScreenpipeClient::ladder(300), (L{300}));

  EXPECT_TRUE(ScreenpipeClient::isBudgetRefusal(500, "{\"error\":\"over the PAYLOAD Budget\"}"));
  EXPECT_FALSE(ScreenpipeClient::isBudgetRefusal(500, "internal error"));
  EXPECT_FALSE(ScreenpipeClient::isBudgetRefusal(503, "payload budget"));
  EXPECT_FALSE(ScreenpipeClient::isBudgetRefusal(500, "\xff payload budget"));  // not UTF-8
}

TEST(RecorderSearch, ARecorderRefusingEveryPageIsReadDownTheLadderAndHalved) {
  Harness h;
  fillScreen(h.fake, 30);
  h.fake.setPayloadBudget(0);
  EngineError e = caught([&] { h.client.harvest(searchAt(-1800), kSearchT); });
  EXPECT_EQ(e.kind(), EngineError::Kind::screenpipeRefused);
  EXPECT_EQ(e.message(), "/search kept refusing the pages (response too large)");
  EXPECT_EQ(h.client.lastHarvest, (HarvestReport{7, 3, 14, 4, 0, 0, 0}));

  // The slice, its newer half and that half's quarters, then the older half's.
  const std::vector<std::pair<double, double>> windows = {
      {-1800, 0}, {-900, 0}, {-450, 0}, {-900, -450}, {-1800, -900}, {-1350, -900}, {-1800, -1350}};
  std::vector<std::tuple<std::string, std::string, std::string>> expected, got;
  for (const auto& [a, b] : windows) {
    for (const char* length : {"8000", "2000", "400"})
      expected.emplace_back(Clock::isoPlain(searchAt(a)), Clock::isoPlain(searchAt(b)), length);
  }
  for (const fakes::LoggedRequest& r : h.fake.requests()) {
    ASSERT_EQ(r.path, "/search");  // the other passes never ran
    EXPECT_EQ(r.query.at("content_type"), "all");
    EXPECT_EQ(r.query.at("offset"), "0");
    EXPECT_EQ(r.query.at("limit"), "20");
    got.emplace_back(r.query.at("start_time"), r.query.at("end_time"),
                     r.query.at("max_content_length"));
  }
  EXPECT_EQ(got, expected);
}

TEST(RecorderSearch, HalvesOfAQuotaSliceShareItsPages) {
  Harness h;
  for (int i = 0; i < 200; ++i) h.fake.add(AudioItem{searchAt(-1790 + i * 8), "words"}.item());
  // Only the whole 30-minute window is too large.
  h.fake.addRule([](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.query.at("start_time") == Clock::isoPlain(searchAt(-1800)) &&
        r.query.at("end_time") == Clock::isoPlain(kSearchT))
      return FakeReply::payloadBudget();
    return std::nullopt;
  });
  auto rows = h.client.search("audio", searchAt(-1800), kSearchT, 100, 2000, 3);
  EXPECT_EQ(rows.size(), 80u);  // 2 pages of 20 in each half
  HarvestReport report = h.client.lastHarvest;
  EXPECT_GT(report.bytes, 0);
  report.bytes = 0;
  EXPECT_EQ(report, (HarvestReport{3, 1, 1, 0, 2, 0, 0}));
}

TEST(RecorderSearch, BusyAnswersAreWaitedOutAsTheyAsk) {
  Harness h;
  fillScreen(h.fake, 1);
  for (const auto& wait : {Json(50), Json(60000), Json(1.5), Json("300")})
    h.fake.queue("/search", FakeReply::busy(wait));
  h.fake.queue("/search", FakeReply::busy(std::nullopt, 429));
  auto rows = h.client.search("all", searchAt(-600), kSearchT, 10, 8000);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(h.sleep.waits(),
            (std::vector<milliseconds>{milliseconds(300), milliseconds(5000), milliseconds(1000),
                                       milliseconds(1000), milliseconds(1000)}));
}

TEST(RecorderSearch, ARecorderBusyForNineAnswersRefusesTheSearch) {
  Harness h;
  for (int i = 0; i < 9; ++i) h.fake.queue("/search", FakeReply::busy(100));
  EngineError e = caught([&] { h.client.search("all", searchAt(-600), kSearchT, 10, 8000); });
  EXPECT_EQ(e.kind(), EngineError::Kind::screenpipeRefused);
  EXPECT_TRUE(e.message().starts_with("/search 503: {\"error\":")) << e.message();
  EXPECT_EQ(h.fake.requests().size(), 9u);
  EXPECT_EQ(h.sleep.waits().size(), 8u);
}

TEST(RecorderSearch, AStopRequestEndsTheSearch) {
  Harness h;
  h.client.shouldStop = [] { return true; };
  EXPECT_EQ(caught([&] { h.client.search("all", searchAt(-600), kSearchT, 10, 8000); }).message(),
            "stopped");
  EXPECT_TRUE(h.fake.requests().empty());

  // Also while the recorder is busy.
  int polls = 0;
  h.client.shouldStop = [&] { return ++polls > 1; };
  h.fake.queue("/search", FakeReply::busy());
  EXPECT_EQ(caught([&] { h.client.search("all", searchAt(-600), kSearchT, 10, 8000); }).message(),
            "stopped");
  EXPECT_TRUE(h.sleep.waits().empty());
}

TEST(RecorderSearch, RefusedPagesEndTheSearchWithTheirKind) {
  const std::vector<std::pair<FakeReply, EngineError::Kind>> cases = {
      {FakeReply::error(401, "unauthorized"), EngineError::Kind::screenpipe},
      {FakeReply::error(403, "forbidden"), EngineError::Kind::screenpipe},
      {FakeReply::error(500, "database is locked"), EngineError::Kind::screenpipeRefused},
      {FakeReply::error(404, "no"), EngineError::Kind::screenpipeRefused},
  };
  for (const auto& [reply, kind] : cases) {
    Harness h;
    h.fake.queue("/search", reply);
    EngineError e = caught([&] { h.client.harvest(searchAt(-600), kSearchT); });
    EXPECT_EQ(e.kind(), kind) << reply.status;
    EXPECT_EQ(e.message(), "/search " + std::to_string(reply.status) + ": " + reply.body);
    EXPECT_EQ(h.fake.requests().size(), 1u);  // never retried, nothing after it
  }

  Harness h;
  h.fake.queue("/search", FakeReply::json({{"data", {1, 2}}}));
  EXPECT_EQ(caught([&] { h.client.search("all", searchAt(-600), kSearchT, 10, 8000); }).message(),
            "bad /search payload");
  h.fake.queue("/search", {200, "not json", "text/plain"});
  EXPECT_EQ(caught([&] { h.client.search("all", searchAt(-600), kSearchT, 10, 8000); }).message(),
            "bad /search payload: not JSON");
  // A short page of many empty items, which would take many times its size once read.
  std::string swelling = R"({"data":[{})";
  for (size_t i = 0; i < ScreenpipeClient::kReplyBounds.values; ++i) swelling += ",{}";
  h.fake.queue("/search", {200, swelling + "]}", "application/json"});
  EXPECT_EQ(caught([&] { h.client.search("all", searchAt(-600), kSearchT, 10, 8000); }).message(),
            "bad /search payload: too large (more than 131072 values)");
}

TEST(RecorderSearch, AnUnauthorisedRecorderStopsTheHarvest) {
  Harness h;
  fillScreen(h.fake, 5);
  h.fake.requireToken("the-right-one");
  EngineError e = caught([&] { h.client.harvest(searchAt(-600), kSearchT); });
  EXPECT_EQ(e.kind(), EngineError::Kind::screenpipe);
  EXPECT_TRUE(e.message().starts_with("/search 401: ")) << e.message();
  EXPECT_EQ(h.fake.requests().size(), 1u);
}

TEST(RecorderSearch, HarvestKeepsScreenAudioAndChosenUiRowsSortedByTime) {
  Harness h;
  h.fake.addItems({
      OcrItem{searchAt(-100), "Code", "main.cpp", "cafe\u0301 menu", 11, "https://x.test"}.item(),
      OcrItem{searchAt(-50), "Firefox", "Inbox", "mail", 12}.item(),
      AudioItem{searchAt(-80), "hello there", "Input"}.item(),
      AudioItem{searchAt(-60), "answer", "Output", "Alice"}.item(),
      InputItem{searchAt(-90), "window_focus", "Code", "main.cpp"}.item(),
      InputItem{searchAt(-70), "click", "Code", "main.cpp"}.item(),
      InputItem{searchAt(-40), "text", "Slack", "general", "typed words"}.item(),
      InputItem{searchAt(-30), "app_switch", "Slack", "general"}.item(),
      UiItem{searchAt(-20), "Code", "main.cpp", "tree text"}.item(),
  });
  auto rows = h.client.harvest(searchAt(-600), kSearchT);
  std::vector<std::tuple<RawRow::Kind, double, std::string, std::string>> got;
  for (const RawRow& r : rows)
    got.emplace_back(r.kind, Clock::seconds(r.date, kSearchT), r.app, r.text + r.eventType);
  using K = RawRow::Kind;
  const std::vector<std::tuple<RawRow::Kind, double, std::string, std::string>> expected = {
      {K::screen, -100, "Code", "caf\u00e9 menu"},  // NFC
      {K::ui, -90, "Code", "window_focus"},        {K::audio, -80, "Conversation", "hello there"},
      {K::audio, -60, "Conversation", "answer"},   {K::screen, -50, "Firefox", "mail"},
      {K::ui, -40, "Slack", "typed wordstext"},    {K::ui, -30, "Slack", "app_switch"},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(rows[2].speaker, "Mic");
  EXPECT_EQ(rows[3].speaker, "Alice");
  EXPECT_EQ(rows[0].url, "https://x.test");
  EXPECT_EQ(rows[0].frameID, 11);
  EXPECT_EQ(rows[0].textSource, "ocr");
  EXPECT_EQ(h.client.lastHarvest.audioRows, 2);
  EXPECT_EQ(h.client.lastHarvest.slices, 3);
  EXPECT_EQ(h.client.lastHarvest.incomplete, 0);

  std::vector<std::pair<std::string, std::string>> passes;
  for (const auto& r : h.fake.requests())
    passes.emplace_back(r.query.at("content_type"), r.query.at("max_content_length"));
  // Each pass pages until an empty page.
  EXPECT_EQ(passes, (std::vector<std::pair<std::string, std::string>>{{"all", "8000"},
                                                                      {"all", "8000"},
                                                                      {"audio", "8000"},
                                                                      {"audio", "8000"},
                                                                      {"input", "300"},
                                                                      {"input", "300"}}));
}

TEST(RecorderSearch, TheHarvestSurvivesARefusedOrTimedOutAudioPassOnly) {
  struct Case {
    std::optional<FakeReply> audio;  // none: an answer that comes only after the harvest
    bool survives;
  };
  const std::vector<Case> cases = {
      {FakeReply::error(500, "whisper crashed"), true},
      {std::nullopt, true},
      {FakeReply::cutConnection(), false},
      {FakeReply::error(401, "unauthorized"), false},
  };
  for (const Case& c : cases) {
    Harness h;
    std::promise<void> late;  // goes before the recorder, which then answers
    const FakeReply audio =
        c.audio.value_or(FakeReply::json(Json::object()).heldUntil(late.get_future().share()));
    h.client.requestTimeout = 1;
    fillScreen(h.fake, 5);
    h.fake.addRule([&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.query.count("content_type") && r.query.at("content_type") == "audio") return audio;
      return std::nullopt;
    });
    if (c.survives) {
      auto rows = h.client.harvest(searchAt(-600), kSearchT);
      EXPECT_EQ(rows.size(), 5u);
      EXPECT_EQ(h.client.lastHarvest.incomplete, 1);
      EXPECT_EQ(h.client.lastHarvest.audioRows, 0);
      EXPECT_FALSE(h.fake.requests("/search").back().query.at("content_type") == "audio");
    } else {
      EXPECT_ANY_THROW(h.client.harvest(searchAt(-600), kSearchT));
    }
  }
}

// Unlike a refused or slow audio pass, an answer that never ends is the recorder's
// error wherever it comes.
TEST(RecorderSearch, AnAnswerThatNeverEndsStopsTheHarvest) {
  for (const char* type : {"all", "audio", "input"}) {
    SCOPED_TRACE(type);
    Harness h;
    h.client.maxReplyBytes = 64 * 1024;
    fillScreen(h.fake, 5);
    h.fake.addRule([&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.query.count("content_type") && r.query.at("content_type") == type)
        return FakeReply::endless(R"({"data":[)", R"({"type":"Audio","content":{}},)");
      return std::nullopt;
    });
    const EngineError e = caught([&] { h.client.harvest(searchAt(-600), kSearchT); });
    EXPECT_EQ(errorCode(e), "screenpipe");
    EXPECT_EQ(e.message(), "/search sent more than 64 KB, so Tidewell stopped reading it.");
  }
}

TEST(RecorderSearch, PageBudgetsSampleSlicesAndCountWhatWasLeft) {
  {
    Harness h;
    for (int i = 0; i < 220; ++i) h.fake.add(AudioItem{searchAt(-1700 + i * 7), "w"}.item());
    auto rows = h.client.search("audio", searchAt(-1800), kSearchT, 30, 8000, 10);
    EXPECT_EQ(rows.size(), 200u);
    EXPECT_EQ(h.fake.requests().size(), 10u);
    EXPECT_EQ(h.client.lastHarvest.sampled, 1);
    EXPECT_EQ(h.client.lastHarvest.incomplete, 0);
  }
  {
    Harness h;
    fillScreen(h.fake, 90);
    auto rows = h.client.search("all", searchAt(-5400), kSearchT, 1, 8000);
    EXPECT_EQ(rows.size(), 20u);
    EXPECT_EQ(h.client.lastHarvest.incomplete, 2);  // two slices never read
  }
  {
    Harness h;
    fillScreen(h.fake, 10);
    h.client.search("all", searchAt(-1800), kSearchT, 1, 8000);
    EXPECT_EQ(h.client.lastHarvest.incomplete, 1);  // the only slice may be cut short
  }
}

TEST(RecorderSearch, TheAudioBudgetIsSpreadOverTheSlices) {
  Json full = {{"data", Json::array()}};
  for (int i = 0; i < 20; ++i) full["data"].push_back(AudioItem{kSearchT, "w"}.item());
  const std::string fullPage = full.dump();
  struct Case {
    double hours;
    int64_t perSlice;
  };
  for (const Case& c : {Case{6.5, 30}, Case{7, 28}, Case{24, 8}, Case{40, 6}}) {
    Harness h;
    std::map<std::string, int64_t> pagesPerSlice;
    // The override stands in for the recorder: every audio page is full.
    h.client.fetchOverride = [&](const std::string&, const ScreenpipeClient::Query& q) {
      if (q.at("content_type") != "audio") return ScreenpipeClient::Reply{R"({"data":[]})", 200};
      ++pagesPerSlice[q.at("start_time")];
      return ScreenpipeClient::Reply{fullPage, 200};
    };
    h.client.harvest(searchAt(-c.hours * 3600), kSearchT);
    const auto slices = static_cast<int64_t>(
        ScreenpipeClient::slices(searchAt(-c.hours * 3600), kSearchT, 1800).size());
    EXPECT_EQ(static_cast<int64_t>(pagesPerSlice.size()), slices) << c.hours;
    for (const auto& [start, pages] : pagesPerSlice) EXPECT_EQ(pages, c.perSlice) << c.hours;
    EXPECT_EQ(h.client.lastHarvest.sampled, slices);
    EXPECT_EQ(h.client.lastHarvest.audioRows, slices * c.perSlice * 20);
    EXPECT_TRUE(h.fake.requests().empty());
  }
}

TEST(RecorderSearch, SearchQueryPagesWithFiltersAndKeepsWhatItHas) {
  Harness h;
  for (int i = 0; i < 30; ++i)
    h.fake.add(
        OcrItem{searchAt(-i * 10 - 5), i % 2 ? "Code" : "Slack", "w", std::to_string(i)}.item());
  auto read = h.client.searchQuery("all", searchAt(-600), kSearchT, 5, 1000,
                                   {{"limit", "100"}, {"app_name", "Code"}, {"q", "1"}});
  std::vector<std::string> texts;
  for (const RawRow& r : read.rows) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "11", "13", "15", "17", "19", "21"}));
  EXPECT_FALSE(read.cut);
  auto first = h.fake.requests().at(0);
  EXPECT_EQ(first.query.at("limit"), "20");
  EXPECT_EQ(first.query.at("max_content_length"), "1000");
  EXPECT_EQ(h.client.lastHarvest, HarvestReport{});

  const size_t before = h.fake.requests().size();
  EXPECT_TRUE(h.client.searchQuery("all", searchAt(-600), kSearchT, 0, 1000).rows.empty());
  EXPECT_THROW(h.client.searchQuery("all", searchAt(-600), kSearchT, -1, 1000),
               std::invalid_argument);
  EXPECT_EQ(h.fake.requests().size(), before);

  h.fake.queue("/search", FakeReply::payloadBudget());
  EXPECT_EQ(
      caught([&] { h.client.searchQuery("all", searchAt(-600), kSearchT, 5, 1000); }).description(),
      "screenpipe is running but refused the request: /search 500");
  h.fake.queue("/search", FakeReply::error(403, "forbidden"));
  EXPECT_EQ(
      caught([&] { h.client.searchQuery("all", searchAt(-600), kSearchT, 5, 1000); }).description(),
      "screenpipe: /search 403");

  // A page count that ends on a full page leaves the rest unread, and says so.
  read = h.client.searchQuery("all", searchAt(-600), kSearchT, 1, 1000);
  EXPECT_EQ(read.rows.size(), 20u);
  EXPECT_TRUE(read.cut);

  // A refusal for size after a first page keeps that page; so does a bad body. Both
  // leave the rest unread.
  FakeReply second;
  h.fake.addRule([&second](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.query.at("offset") == "20") return second;
    return std::nullopt;
  });
  for (const FakeReply& reply :
       {FakeReply::payloadBudget(), FakeReply{200, "<html>", "text/html"}}) {
    second = reply;
    read = h.client.searchQuery("all", searchAt(-600), kSearchT, 5, 1000);
    EXPECT_EQ(read.rows.size(), 20u);
    EXPECT_TRUE(read.cut);
  }
}

// The recorder is asked for texts of at most so many characters; a recorder that
// sends longer ones has them cut there, by characters, whole characters only.
TEST(RecorderSearch, RowsAreCutToTheContentLengthAskedFor) {
  // "x" then "e" with a combining accent (one character, three bytes, "é" once
  // normalised), 9,000 times.
  std::string sent(9, 'x');
  for (int i = 0; i < 9000; ++i) sent += "e\u0301";
  auto cut = [](size_t chars) {
    std::string out(9, 'x');
    for (size_t i = 9; i < chars; ++i) out += "\u00e9";
    return out;
  };
  struct Case {
    std::string contentType;
    std::function<std::vector<RawRow>(ScreenpipeClient&)> read;
    size_t chars;
  };
  const Date from = searchAt(-600);
  const std::vector<Case> cases = {
      {"all", [&](auto& c) { return c.search("all", from, kSearchT, 5, 8000); }, 8000},
      {"audio", [&](auto& c) { return c.search("audio", from, kSearchT, 5, 8000); }, 8000},
      {"input", [&](auto& c) { return c.search("input", from, kSearchT, 5, 300); }, 300},
      {"all", [&](auto& c) { return c.searchQuery("all", from, kSearchT, 5, 160).rows; }, 160},
      {"audio", [&](auto& c) { return c.harvest(from, kSearchT); }, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType + " " + std::to_string(c.chars));
    Harness h;
    const std::string page = pageOf(itemOf(c.contentType, sent), 2);
    h.fake.addRule([&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.query.at("content_type") != c.contentType || r.query.at("offset") != "0")
        return std::nullopt;
      return FakeReply{200, page};
    });
    const std::vector<RawRow> rows = c.read(h.client);
    ASSERT_EQ(rows.size(), 2u);
    for (const RawRow& row : rows) {
      EXPECT_EQ(Text::count(row.text), c.chars);
      EXPECT_TRUE(row.text == cut(c.chars));
    }
  }

  // After a refusal for size, at the smaller length asked for.
  Harness h;
  h.fake.queue("/search", FakeReply::payloadBudget());
  const std::string page = pageOf(itemOf("all", sent), 2);
  h.fake.addRule([&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.query.at("offset") != "0") return std::nullopt;
    return FakeReply{200, page};
  });
  const auto rows = h.client.search("all", searchAt(-600), kSearchT, 5, 8000);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text::count(rows[0].text), 2000u);
  EXPECT_TRUE(rows[0].text == cut(2000));
}

// A recorder whose slices never end is read up to the bytes a slice may hold, and a
// search up to its own budget; what was read is kept, and the report says where
// the read stopped.
TEST(RecorderSearch, SlicesAndSearchesStopAtTheirByteBudgets) {
  Harness h;
  // A page of 20 rows of 8,000 characters costs about 165 kB.
  fullPages(h.fake, "", pageOf(itemOf("all", std::string(8000, 'a'))));
  h.client.sliceBytes = 300'000;
  const auto rows =
      h.client.search("all", searchAt(-5400), kSearchT, 1500, 8000, std::nullopt, 450'000);
  // Two pages fill the newest slice; the next stops after one, at the search's budget;
  // the oldest is not read.
  EXPECT_EQ(rows.size(), 60u);
  EXPECT_EQ(pagesOf(h.fake, "all"), 3u);
  EXPECT_EQ(h.client.lastHarvest.slices, 2);
  EXPECT_EQ(h.client.lastHarvest.overBudget, 2);
  EXPECT_EQ(h.client.lastHarvest.incomplete, 3);
  EXPECT_GE(h.client.lastHarvest.bytes, 450'000);
  EXPECT_LT(h.client.lastHarvest.bytes, 600'000);
}

// A page costs what came in or what its rows keep, whichever is more: long texts
// cut short cost their bytes, tiny items the rows they make.
TEST(RecorderSearch, APageCostsItsBytesOrItsRowsWhicheverIsMore) {
  struct Case {
    const char* name;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"long texts", pageOf(itemOf("all", std::string(40000, 'a')))},
      {"tiny items",
       pageOf(Json{{"type", "OCR"}, {"content", {{"timestamp", "2026-03-04T11:59:00Z"}}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    fullPages(h.fake, "", c.page);
    const size_t rowBytes = 20 * sizeof(RawRow);
    const size_t cost = std::max(c.page.size(), rowBytes);
    // Cut to 2,000 characters, the long texts' rows hold a tenth of their page; the
    // tiny items' page is a fraction of the rows it makes.
    ASSERT_GT(cost, 2 * std::min(c.page.size(), rowBytes));
    h.client.sliceBytes = cost * 3 / 2;
    const auto rows = h.client.search("all", searchAt(-1800), kSearchT, 1500, 2000);
    EXPECT_EQ(pagesOf(h.fake, "all"), 2u);
    EXPECT_EQ(rows.size(), 40u);
    EXPECT_EQ(h.client.lastHarvest.overBudget, 1);
  }
}

// A page that holds more items than the 20 asked for is read 20 at a time: the next
// page starts after those read, so none is lost, in a search or a filtered one.
TEST(RecorderSearch, APageOfMoreItemsThanAskedIsReadOnByTheNextPage) {
  struct Case {
    const char* name;
    std::function<std::vector<RawRow>(ScreenpipeClient&)> read;
  };
  const Date from = searchAt(-1800);
  const std::vector<Case> cases = {
      {"search", [&](auto& c) { return c.search("all", from, kSearchT, 1500, 8000); }},
      {"searchQuery", [&](auto& c) { return c.searchQuery("all", from, kSearchT, 10, 8000).rows; }},
  };
  Json all = Json::array();
  for (int i = 0; i < 50; ++i)
    all.push_back(
        OcrItem{searchAt(-10 - i), "Code", "main.cpp", "item " + std::to_string(i)}.item());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    for (const Json& item : all) h.fake.add(item);
    // The first page sends every item, whatever it asked for.
    h.fake.addRule([&all](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
      if (r.query.at("offset") != "0") return std::nullopt;
      return FakeReply::json({{"data", all}});
    });
    const auto rows = c.read(h.client);
    std::vector<std::string> texts;
    for (const RawRow& row : rows) texts.push_back(row.text);
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) expected.push_back("item " + std::to_string(i));
    EXPECT_EQ(texts, expected);
    std::vector<std::string> offsets;
    for (const auto& r : h.fake.requests("/search")) offsets.push_back(r.query.at("offset"));
    EXPECT_EQ(offsets, (std::vector<std::string>{"0", "20", "40", "50"}));
    EXPECT_EQ(h.client.lastHarvest.incomplete, 0);
  }
}

// A search in pieces reads a slice whole, whatever it costs, and hands its rows on a
// piece at a time, each before the next page is asked for. A slice refused for size
// once it handed rows on keeps them and counts as incomplete, not read again in halves.
TEST(RecorderSearch, ASearchInPiecesReadsEachSliceWholeAPieceAtATime) {
  using Pieces = std::vector<std::pair<size_t, size_t>>;  // rows, pages asked so far
  struct Case {
    std::optional<std::string> refusedAt;  // the offset refused for size
    Pieces pieces;
    int64_t incomplete;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {{60, 3}, {60, 6}, {60, 9}, {20, 11}}, 0},
      {"80", {{60, 3}, {20, 7}}, 1},  // the fifth page asked at each of three lengths
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusedAt.value_or("whole"));
    Harness h;
    // 200 items of about 4,000 bytes: a page costs about 85 kB.
    for (int i = 0; i < 200; ++i)
      h.fake.add(OcrItem{searchAt(-1 - i * 8), "Code", "main.cpp",
                         std::to_string(i) + " " + std::string(4000, 'x')}
                     .item());
    if (c.refusedAt) {
      h.fake.addRule(
          [at = *c.refusedAt](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
            if (r.query.at("offset") == at) return FakeReply::payloadBudget();
            return std::nullopt;
          });
    }
    h.client.sliceBytes = 100'000;  // a slice held whole would stop after two pages
    Pieces pieces;
    h.client.searchInPieces("all", searchAt(-1800), kSearchT, 600, 4000, SIZE_MAX, 200'000,
                            [&](std::vector<RawRow>&& rows) {
                              pieces.emplace_back(rows.size(), pagesOf(h.fake, "all"));
                            });
    EXPECT_EQ(pieces, c.pieces);
    for (const auto& r : h.fake.requests("/search"))
      EXPECT_EQ(r.query.at("start_time"), Clock::isoPlain(searchAt(-1800)));
    EXPECT_EQ(h.client.lastHarvest.incomplete, c.incomplete);
    EXPECT_EQ(h.client.lastHarvest.splits, 0);
    EXPECT_EQ(h.client.lastHarvest.overBudget, 0);
  }
}

// Past its budgets a harvest goes on with what it read: each pass stops at its own,
// and the next one still reads.
TEST(RecorderSearch, AHarvestPastItsBudgetsGoesOnWithWhatItRead) {
  Harness h;
  fullPages(h.fake, "all", pageOf(itemOf("all", std::string(8000, 's'))));
  fullPages(h.fake, "audio", pageOf(itemOf("audio", std::string(8000, 'a'))));
  fullPages(h.fake, "input", pageOf(itemOf("input", std::string(300, 'i'))));
  h.client.sliceBytes = 300'000;
  h.client.harvestBytes = {400'000, 200'000, 30'000};
  const auto rows = h.client.harvest(searchAt(-5400), kSearchT);
  std::map<RawRow::Kind, size_t> kinds;
  for (const RawRow& r : rows) ++kinds[r.kind];
  EXPECT_EQ(kinds[RawRow::Kind::screen], 60u);  // 2 pages, then 1 at the pass's budget
  EXPECT_EQ(kinds[RawRow::Kind::audio], 40u);   // 2 pages at the pass's budget
  EXPECT_GT(kinds[RawRow::Kind::ui], 0u);
  EXPECT_EQ(pagesOf(h.fake, "all"), 3u);
  EXPECT_EQ(pagesOf(h.fake, "audio"), 2u);
  EXPECT_LT(pagesOf(h.fake, "input"), 10u);
  const HarvestReport& report = h.client.lastHarvest;
  EXPECT_EQ(report.overBudget, 4);
  EXPECT_LT(report.bytes, 400'000 + 200'000 + 30'000 + 3 * 170'000);
  EXPECT_EQ(report.audioRows, 40);
}

// With the budgets it is built with, the harvest of a recorder whose one slice never
// ends holds one slice's worth of screen text, however many pages were allowed.
TEST(RecorderSearch, TheHarvestOfAnEndlessSliceHoldsOneSlicesBudget) {
  Harness h;
  // 20 rows of 8,000 characters: about 165 kB a page.
  fullPages(h.fake, "all", pageOf(itemOf("all", std::string(8000, 's'))));
  const auto rows = h.client.harvest(searchAt(-1800), kSearchT);
  EXPECT_EQ(pagesOf(h.fake, "all"), 101u);  // 16 MiB
  EXPECT_EQ(rows.size(), 101u * 20);
}

}  // namespace
}  // namespace tidewell
