#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/engine_error.h"
#include "common/redact.h"
#include "common/text.h"
#include "day/context_store.h"
#include "day/paths.h"
#include "day/today_store.h"
#include "detector/detector.h"
#include "detector/item_builders.h"
#include "detector/withheld.h"
#include "fakes/fake_messages_api.h"
#include "fakes/fake_recorder.h"
#include "llm/messages_api.h"
#include "recorder/screenpipe_client.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using fakes::FakeMessagesAPI;
using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::OcrItem;
using testkit::at;

const std::string kDay = "2026-03-02";
const std::string kToken = "ghp_abcdefghijklmnopqrstuvwxyz0123456789AB";

// The model backend under test, with a hook that runs as each call begins, while
// the pass waits for the model.
class WatchedLLM : public LLMBackend {
 public:
  explicit WatchedLLM(std::shared_ptr<const LLMBackend> inner) : inner_(std::move(inner)) {}
  std::function<void()> onCall;
  std::string name() const override { return inner_->name(); }
  std::string complete(const std::string& system, const std::string& prompt, const Budget& budget,
                       const OnText& onText, std::stop_token stop) const override {
    if (onCall) onCall();
    return inner_->complete(system, prompt, budget, onText, stop);
  }

 private:
  std::shared_ptr<const LLMBackend> inner_;
};

// Forty minutes of an afternoon on the recorder: an editor with four TODO lines, a
// terminal whose first frame also shows a token, an AI chat and a note.
void capture(FakeRecorder& recorder) {
  auto frames = [&](int64_t first, const std::string& hm, const std::string& app,
                    const std::string& window, const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      recorder.add(OcrItem{at(kDay, hm) + std::chrono::seconds(5 + 40 * i), app, window, texts[i],
                           first + static_cast<int64_t>(i)}
                       .item());
    }
  };
  const std::string editor =
      "TODO: finish the retry loop of the reader\n"
      "TODO: wire the Alpha exporter to the queue\n"
      "TODO: document the Beta importer flags\n"
      "TODO: rename the Gamma settings panel";
  frames(101, "14:00", "Code", "reader.cpp — tidewell", {editor, editor, editor});
  const std::string make = "make: *** [all] Error 2 after the relink";
  frames(301, "14:20", "Terminal", "build", {make + "\nexport GITHUB_TOKEN=" + kToken, make, make});
  const std::string chat =
      "You said: plan the exporter work\n"
      "ChatGPT said: Start with the Alpha exporter queue wiring today.\n"
      "Then the Beta importer flags need their documentation.\n"
      "Finally the Gamma settings panel wants its new name.";
  recorder.add(
      fakes::InputItem{at(kDay, "14:29") + 5s, "text", "ChatGPT", "", "plan the exporter work"}
          .item());
  frames(201, "14:30", "ChatGPT", "Exporter plan", {chat, chat, chat});
  const std::string note = "Done: sent the Q3 deck to Anna this afternoon";
  frames(401, "14:40", "Notes", "Today", {note, note, note});
}

Json cite(const std::string& ref, const std::string& quote) {
  return {{"ref", ref}, {"quote", quote}};
}

Json proposal(const std::string& title, const std::string& say, const std::vector<Json>& evidence,
              const std::string& kind = "code") {
  return {{"kind", kind},
          {"title", title},
          {"say", say},
          {"step", "Open it and finish it."},
          {"segments", Json::array()},
          {"evidence", evidence},
          {"est_min", 15}};
}

// Proposals the capture bears out. Alpha, Beta and Gamma also quote the AI chat;
// their capitalised names keep them apart.
const Json kRetry =
    proposal("Finish the reader retry", "You left the retry loop of the reader unfinished.",
             {cite("f101", "finish the retry loop of the reader")});
const Json kRelink =
    proposal("Fix the relink build", "The build stopped with an error after the relink.",
             {cite("f301", "Error 2 after the relink")});
const Json kAlpha =
    proposal("Wire the Alpha exporter", "The Alpha exporter is not wired to the queue yet.",
             {cite("f101", "wire the Alpha exporter to the queue"),
              cite("f201", "Start with the Alpha exporter queue wiring")});
const Json kBeta =
    proposal("Document the Beta importer", "The Beta importer flags still have no documentation.",
             {cite("f101", "document the Beta importer flags"),
              cite("f201", "Beta importer flags need their documentation")});
const Json kGamma =
    proposal("Rename the Gamma panel", "The Gamma settings panel still carries its old name.",
             {cite("f101", "rename the Gamma settings panel"),
              cite("f201", "Gamma settings panel wants its new name")});

Json claim(const Json& o, const std::string& quote) { return {{"o", o}, {"quote", quote}}; }

std::string detection(const std::vector<Json>& items, const std::vector<Json>& done = {}) {
  return Json{{"items", items}, {"done", done}}.dump();
}

// Items of an earlier pass, last seen at 13:00 under the current rules.
Item earlier(const std::string& id, const std::string& title, ItemKind kind, Evidence evidence) {
  Item item = testkit::openItem(id, title, kind, {std::move(evidence)});
  item.say = "Still open from the morning.";
  item.span = {"12:50", "13:00"};
  item.day = kDay;
  item.first_seen = "2026-03-02T12:50:00Z";
  item.last_seen = "2026-03-02T13:00:00Z";
  item.rules = 1;
  return item;
}

Item deck() {
  return earlier("send-deck", "Send the Q3 deck to Anna", ItemKind::email,
                 testkit::quote("09:00", "Can you send me the Q3 deck before Friday", 50, "Mail"));
}

// Its thumbnail shows frame 301, the one with the token.
Item alert() {
  Evidence e = testkit::quote("13:00", "The Grafana alert fired twice", 301, "Terminal");
  e.thumb = "frames/301.jpg";
  return earlier("check-alert", "Check the Grafana alert", ItemKind::other, e);
}

// Items as their JSON text, so a difference shows.
std::string dump(const std::vector<Item>& items) {
  Json list = Json::array();
  for (const Item& item : items) list.push_back(item.toJson());
  return JsonIO::pretty(list);
}

// What today.json showed at one moment of a pass.
struct Seen {
  std::string status;
  std::optional<double> progress;
  std::optional<std::string> message;
  bool operator==(const Seen&) const = default;
};

class DetectionPass : public ::testing::Test {
 protected:
  DetectionPass() {
    capture(recorder);
    recorder.setActivitySummary({{"total_active_minutes", 45.0}});
    recorder.addRule([this](const fakes::LoggedRequest& request) -> std::optional<FakeReply> {
      std::lock_guard guard(mutex);
      return onRequest ? onRequest(request) : std::nullopt;
    });
    detector.clock = [this] {
      const Date now = clock;
      clock += tick;
      return now;
    };
    detector.log = [this](const std::string& line) { logged.push_back(line); };
    client->maxReplyBytes = kReplyBytes;
  }

  TodayFile run(bool write = true) { return detector.run(3, std::nullopt, std::nullopt, write); }

  void answer(const std::string& text) { api.enqueue(FakeMessagesAPI::stream({text})); }
  // The second reader finds every claim of the first `n` items borne out.
  void confirm(int64_t n) {
    Json list = Json::array();
    for (int64_t i = 1; i <= n; ++i) list.push_back({{"n", i}, {"claims", Json::array()}});
    answer(Json{{"items", list}}.dump());
  }

  void saveDay(const std::vector<Item>& items, const std::string& status = "ok") {
    TodayFile file = testkit::dayFile(items, "2026-03-02T14:00:00Z");
    file.status = status;
    store.save(file);
  }
  TodayFile today() { return *store.load(); }
  Seen look() {
    std::optional<TodayFile> file = store.load();
    if (!file) return {"none"};
    return {file->status, file->progress, file->message};
  }
  const Item* find(const TodayFile& file, const std::string& title) {
    for (const Item& item : file.items)
      if (item.title == title) return &item;
    ADD_FAILURE() << "no item " << title;
    return nullptr;
  }

  testkit::ScopedEnv tz{"TZ", "UTC"};
  testkit::ScopedEnv coldStart{"TIDEWELL_COLD_START_MIN", std::nullopt};
  testkit::TempSupport support;
  TodayStore store{support / "today.json"};
  FakeRecorder recorder;
  FakeMessagesAPI api;
  std::mutex mutex;
  std::function<std::optional<FakeReply>(const fakes::LoggedRequest&)> onRequest;
  std::shared_ptr<ScreenpipeClient> client = std::make_shared<ScreenpipeClient>(recorder.config());
  // Replies of the recorder and the model are read up to this.
  static constexpr size_t kReplyBytes = 256 * 1024;
  std::shared_ptr<WatchedLLM> llm = std::make_shared<WatchedLLM>(std::make_shared<MessagesAPI>(
      api.endpoint(), std::map<std::string, std::string>{{"x-api-key", "sk-test"}}, "model-x",
      "key", StreamEvents::ReplyLimits{kReplyBytes, kReplyBytes}));
  Detector detector{client, llm, store};
  // Every reading of the pass's clock moves it on a little, so durations show.
  Date clock = at(kDay, "15:00");
  Date::duration tick = std::chrono::microseconds(12300);
  std::vector<std::string> logged;
};

TEST_F(DetectionPass, AnUnreachableRecorderWritesItsErrorAndKeepsTheEarlierItems) {
  {
    FakeRecorder gone;
    detector.client = std::make_shared<ScreenpipeClient>(gone.config());
  }
  saveDay({deck(), alert()});

  const TodayFile file = run();
  EXPECT_EQ(file.status, "error");
  EXPECT_EQ(file.error, "screenpipe");
  EXPECT_EQ(file.message, "screenpipe is not running. Open screenpipe, then refresh.");
  EXPECT_EQ(file.source.health, "unreachable");
  EXPECT_EQ(file.source.window,
            (std::vector<std::string>{"2026-03-02T12:00:00Z", "2026-03-02T15:00:00Z"}));
  EXPECT_TRUE(file.items.empty());
  EXPECT_FALSE(file.stats);

  const TodayFile written = today();
  EXPECT_EQ(written.status, "error");
  EXPECT_EQ(written.error, "screenpipe");
  EXPECT_EQ(written.message, file.message);
  ASSERT_EQ(written.items.size(), 2u);
  EXPECT_EQ(written.items[0].id, "send-deck");
  EXPECT_EQ(written.items[1].id, "check-alert");
  EXPECT_FALSE(written.stats);
  EXPECT_TRUE(api.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(support / "timeline.json"));
  EXPECT_EQ(logged, (std::vector<std::string>{"screenpipe: unreachable, last frame none"}));
}

TEST_F(DetectionPass, AWindowStillWarmingUpStopsBeforeTheModel) {
  struct Case {
    const char* name;
    double activeMinutes;
    Date end;
    bool warming;
  };
  const Case cases[] = {
      {"too little activity", 29.9, at(kDay, "15:00"), true},
      {"activity without a segment", 45, at(kDay, "09:00"), true},
      {"just enough activity", 30, at(kDay, "15:00"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.setActivitySummary({{"total_active_minutes", c.activeMinutes}});
    saveDay({deck(), alert()});
    const size_t asked = api.requests().size();
    if (!c.warming) answer("nothing open here");

    const TodayFile file = detector.run(3, std::nullopt, c.end, true);
    EXPECT_EQ(api.requests().size(), asked + (c.warming ? 0 : 1));
    if (!c.warming) {
      EXPECT_EQ(file.status, "ok");
      continue;
    }
    EXPECT_EQ(file.status, "warming_up");
    EXPECT_EQ(file.message, "Tidewell is watching. Come back in an hour.");
    EXPECT_EQ(file.source.health, "healthy");
    EXPECT_TRUE(file.items.empty());
    ASSERT_TRUE(file.stats);
    EXPECT_EQ(file.stats->active_min, c.activeMinutes);
    EXPECT_EQ(file.stats->backend, "key:model-x");
    EXPECT_GT(file.stats->seconds, 0);
    EXPECT_NE(std::round(file.stats->seconds * 10) / 10, file.stats->seconds) << "unrounded";

    // The earlier items survive, so the file on disk reads "ok" with the same message.
    const TodayFile written = today();
    EXPECT_EQ(written.status, "ok");
    EXPECT_EQ(written.message, file.message);
    EXPECT_EQ(written.stats, file.stats);
    ASSERT_EQ(written.items.size(), 2u);
    EXPECT_EQ(written.items[0].id, "send-deck");
    EXPECT_EQ(written.items[1].id, "check-alert");
  }
}

TEST_F(DetectionPass, ANormalPassChecksMergesAndSavesTheDay) {
  saveDay({deck(), alert()});
  testkit::writeFile(support / "frames/301.jpg", FakeRecorder::jpeg());
  testkit::writeFile(support / "frames/101.jpg", FakeRecorder::jpeg());
  testkit::writeFile(ContextStore::file("gone-item"), "[]");
  const Json untitled = {{"kind", 5}};
  const Json badKind = proposal("Reply to bob.smith@example.com", "Bob is waiting for an answer.",
                                {cite("f101", "finish the retry loop of the reader")}, "chore");
  answer("Here is what I found:\n```json\n" +
         detection({kRetry, kRetry, badKind, untitled, kAlpha, kBeta, kGamma, kRelink},
                   {claim("o1", "sent the Q3 deck to Anna"),
                    claim("o2", "Finally the Gamma settings panel")}) +
         "\n```");
  confirm(4);

  const TodayFile file = run();

  // The day file: the earlier items first (one proved done), then the fresh ones.
  EXPECT_EQ(file, today());
  EXPECT_EQ(file.status, "ok");
  EXPECT_FALSE(file.message);
  EXPECT_FALSE(file.error);
  EXPECT_EQ(file.source.screenpipe, recorder.base());
  EXPECT_EQ(file.source.health, "healthy");
  std::vector<std::string> titles;
  for (const Item& item : file.items) titles.push_back(item.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Send the Q3 deck to Anna", "Check the Grafana alert",
                                      "Finish the reader retry", "Wire the Alpha exporter",
                                      "Document the Beta importer", "Fix the relink build"}));
  EXPECT_EQ(file.items[0].status, "shipped");
  EXPECT_EQ(file.items[1].status, "unfinished");
  for (size_t i = 2; i < file.items.size(); ++i) {
    EXPECT_EQ(file.items[i].status, "unfinished");
    EXPECT_EQ(file.items[i].day, kDay);
    EXPECT_EQ(file.items[i].rules, 1);
    EXPECT_TRUE(file.items[i].first_seen);
  }

  // The counters.
  ASSERT_TRUE(file.stats);
  const TodayFile::Stats& stats = *file.stats;
  const std::optional<Timeline> timeline = Timeline::load();
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->segments.size(), 4u);
  EXPECT_EQ(stats.rows, 13);
  EXPECT_EQ(stats.segments, 4);
  EXPECT_EQ(stats.active_min, 45);
  EXPECT_EQ(stats.condensed_chars, static_cast<int64_t>(Text::count(timeline->render())));
  EXPECT_EQ(stats.proposed, 8);
  EXPECT_EQ(stats.kept, 4);
  EXPECT_EQ(stats.backend, "key:model-x");
  EXPECT_GT(stats.seconds, 0);
  EXPECT_EQ(std::round(stats.seconds * 10) / 10, stats.seconds) << "rounded to a tenth";
  EXPECT_EQ(stats.second_reader, "ok");
  EXPECT_FALSE(stats.unverified);
  EXPECT_EQ(stats.ai_chat_kept, 2);
  EXPECT_EQ(stats.secrets_masked, 1);
  EXPECT_EQ(stats.thumbs_withheld, 1);
  EXPECT_FALSE(stats.harvest_incomplete);
  EXPECT_FALSE(stats.audio_sampled);
  EXPECT_EQ(stats.dropped,
            (std::vector<std::string>{
                "Check the Grafana alert: done refused (the line is an assistant's text)",
                "Finish the reader retry: duplicate",
                Redact::pii("Reply to bob.smith@example.com") + ": bad kind", "?: bad kind",
                "Rename the Gamma panel: AI chat cap"}));
  EXPECT_EQ(stats.dropped[2].find("bob.smith@"), std::string::npos);

  // The frame with the token is withheld and its thumbnails are gone.
  EXPECT_EQ(Withheld::load(), (Withheld::Record{{301}, {}}));
  EXPECT_FALSE(std::filesystem::exists(support / "frames/301.jpg"));
  EXPECT_TRUE(std::filesystem::exists(support / "frames/101.jpg"));
  EXPECT_FALSE(file.items[1].evidence[0].thumb);

  // Context files for the items the timeline shows; none for an item no longer kept.
  for (size_t i = 2; i < file.items.size(); ++i)
    EXPECT_TRUE(std::filesystem::exists(ContextStore::file(file.items[i].id))) << i;
  EXPECT_FALSE(std::filesystem::exists(ContextStore::file("gone-item")));

  // What the model was asked.
  ASSERT_EQ(api.requests().size(), 2u);
  const Json request = api.requests()[0].json();
  EXPECT_EQ(request.at("max_tokens"), 4000);
  const std::string prompt = request.at("messages").at(0).at("content").dump();
  EXPECT_NE(prompt.find("Window: 12:00–15:00 (2026-03-02). Now: 15:00."), std::string::npos);
  EXPECT_NE(prompt.find("Send the Q3 deck to Anna"), std::string::npos);

  const auto has = [&](const std::string& line) {
    return std::find(logged.begin(), logged.end(), line) != logged.end();
  };
  EXPECT_TRUE(has("screenpipe: healthy, last frame 1115s ago"));
  EXPECT_TRUE(has("harvest: 13 rows → 4 segments, 11.5 active min, " +
                  std::to_string(stats.condensed_chars) + " chars (~" +
                  std::to_string(stats.condensed_chars / 4) + " tokens)"));
  EXPECT_TRUE(has("detect: 8 proposed, 1 earlier item(s) finished"));
  EXPECT_TRUE(has("  done refused: the line is an assistant's text"));
  EXPECT_TRUE(has("  drop: bad kind"));
}

TEST_F(DetectionPass, ProgressFilesOnlyWhileTheDayShowsNothingWorthKeeping) {
  std::vector<Seen> seen;
  int searches = 0;
  onRequest = [&](const fakes::LoggedRequest& request) -> std::optional<FakeReply> {
    if (request.path == "/health" || (request.path == "/search" && searches++ == 0))
      seen.push_back(look());
    return std::nullopt;
  };
  llm->onCall = [&] {
    std::lock_guard guard(mutex);
    seen.push_back(look());
  };
  const std::string reading = "Reading your last 3 hours…";
  const std::vector<Seen> progress = {{"analyzing", 0.05, reading},
                                      {"analyzing", 0.12, reading},
                                      {"analyzing", 0.35, reading},
                                      {"analyzing", 0.75, reading}};
  struct Case {
    const char* name;
    std::optional<std::string> status;  // nothing: no day file; "": one that does not decode
    bool withItems;
    bool shows;
  };
  const Case cases[] = {
      {"no day file", std::nullopt, false, true},
      {"an unreadable day file", "", false, true},
      {"an earlier pass's progress", "analyzing", false, true},
      {"a day warming up", "warming_up", false, true},
      {"an error without items", "error", false, true},
      {"an error that still shows items", "error", true, false},
      {"a day with items", "ok", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Paths::today());
    if (c.status && c.status->empty()) testkit::writeFile(Paths::today(), "{\"status\": 4}");
    if (c.status && !c.status->empty())
      saveDay(c.withItems ? std::vector<Item>{deck()} : std::vector<Item>{}, *c.status);
    answer(detection({kRetry}));
    confirm(1);
    seen.clear();
    searches = 0;

    EXPECT_EQ(run().status, "ok");
    if (c.shows) {
      EXPECT_EQ(seen, progress);
    } else {
      EXPECT_EQ(seen, std::vector<Seen>(4, Seen{*c.status}));
    }
  }
}

TEST_F(DetectionPass, ProgressNamesTheWindowByItsWholeHours) {
  std::optional<std::string> message;
  onRequest = [&](const fakes::LoggedRequest& request) -> std::optional<FakeReply> {
    if (request.path != "/health") return std::nullopt;
    message = look().message;
    return FakeReply::cutConnection();  // the recorder goes away: the pass ends here
  };
  const std::pair<std::chrono::minutes, const char*> cases[] = {
      {89min, "Reading your last hour…"},
      {90min, "Reading your last 2 hours…"},
      {8h + 24min, "Reading your last 8 hours…"},
      {8h + 30min, "Reading your day…"},
  };
  for (const auto& [length, expected] : cases) {
    std::filesystem::remove(Paths::today());
    EXPECT_EQ(detector.run(1, clock - length, clock, true).status, "error");
    EXPECT_EQ(message, expected);
  }
}

TEST_F(DetectionPass, AFailureWritesItsErrorAndLeavesThePreviousItemsAsTheyWere) {
  struct Case {
    const char* name;
    std::optional<FakeReply> search;               // how the recorder answers /search
    std::optional<FakeMessagesAPI::Answer> model;  // how the model answers
    std::string code;
    std::string message;
  };
  const std::string refused = "screenpipe is running but refused the request: ";
  const Case cases[] = {
      {"the harvest is refused", FakeReply::error(500, "database is locked"), std::nullopt,
       "screenpipe_refused", refused},
      {"the recorder wants another token", FakeReply::error(403, "forbidden"), std::nullopt,
       "screenpipe", "screenpipe: /search 403"},
      {"the recorder drops the connection", FakeReply::cutConnection(), std::nullopt, "network",
       "Can't reach screenpipe right now (network). Tidewell will retry."},
      {"the key is refused", std::nullopt,
       FakeMessagesAPI::error(401, FakeMessagesAPI::errorBody("authentication_error", "bad key")),
       "apikey", "Invalid API key."},
      {"the quota is spent", std::nullopt,
       FakeMessagesAPI::error(
           429, FakeMessagesAPI::errorBody("rate_limit_error", "Over your rate limit")),
       "quota", "Over your rate limit"},
      {"the model's stream is cut", std::nullopt, FakeMessagesAPI::unfinished({"{\"items\""}, true),
       "network", "Can't reach Claude right now (network). Tidewell will retry."},
      {"the recorder's answer never ends",
       FakeReply::endless(R"({"data":[)", R"({"type":"OCR","content":{"text":"more"}},)"),
       std::nullopt, "screenpipe",
       "screenpipe: /search sent more than 256 KB, so Tidewell stopped reading it."},
      {"the model's stream never ends", std::nullopt,
       FakeMessagesAPI::endless({"{\"items\""}, FakeMessagesAPI::delta(std::string(900, ' '))),
       "claude", "Claude sent more than 256 KB, so Tidewell stopped reading it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveDay({deck(), alert()});
    const TodayFile before = today();
    onRequest = [&](const fakes::LoggedRequest& request) -> std::optional<FakeReply> {
      if (request.path == "/search" && c.search) return c.search;
      return std::nullopt;
    };
    if (c.model) api.enqueue(*c.model);

    try {
      run();
      ADD_FAILURE() << "the pass did not fail";
    } catch (const std::exception& e) {
      EXPECT_EQ(errorCode(e), c.code);
    }
    const TodayFile written = today();
    EXPECT_EQ(written.status, "error");
    EXPECT_EQ(written.error, c.code);
    EXPECT_TRUE(written.message && written.message->starts_with(c.message)) << *written.message;
    EXPECT_EQ(dump(written.items), dump(before.items));
    EXPECT_FALSE(written.stats);
    EXPECT_FALSE(written.source.health);
    EXPECT_EQ(written.source.window,
              (std::vector<std::string>{"2026-03-02T12:00:00Z", "2026-03-02T15:00:00Z"}));
  }
}

TEST_F(DetectionPass, AReplyThatIsNotJsonLeavesNothingOpen) {
  saveDay({deck(), alert()});
  answer("I looked carefully and nothing seems open.");

  const TodayFile file = run();
  EXPECT_EQ(file.status, "ok");
  EXPECT_EQ(file.message, "Nothing left open in this window.");
  ASSERT_TRUE(file.stats);
  EXPECT_EQ(file.stats->proposed, 0);
  EXPECT_EQ(file.stats->kept, 0);
  EXPECT_EQ(file.stats->ai_chat_kept, 0);
  EXPECT_FALSE(file.stats->second_reader);
  ASSERT_EQ(file.items.size(), 2u);
  EXPECT_EQ(file.items[0].id, "send-deck");
  EXPECT_EQ(api.requests().size(), 1u) << "no second reader without items";
}

// A recorder whose newest slice never ends is read up to the slice's budget; the pass
// goes on with what it read, says so, and counts the slice as incomplete.
TEST_F(DetectionPass, PastTheReadBudgetThePassGoesOnWithWhatItRead) {
  Json filler = {{"data", Json::array()}};
  for (int i = 0; i < 20; ++i) {
    filler["data"].push_back(
        OcrItem{at(kDay, "14:50"), "Notes", "Filler", std::string(8000, 'f'), 900 + i}.item());
  }
  const std::string page = filler.dump();
  onRequest = [&](const fakes::LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path != "/search" || r.query.at("content_type") != "all" ||
        r.query.at("start_time") != "2026-03-02T14:30:00Z" || r.query.at("offset") == "0")
      return std::nullopt;
    return FakeReply{200, page};
  };
  client->sliceBytes = 300'000;
  answer("I looked carefully and nothing seems open.");

  const TodayFile file = run();
  EXPECT_EQ(file.status, "ok");
  ASSERT_TRUE(file.stats);
  EXPECT_EQ(file.stats->harvest_incomplete, 1);
  EXPECT_EQ(file.stats->rows, 13 + 40);  // the capture and two pages of the endless slice
  const std::string said = " slice(s) stopped early; going on with what was read";
  const auto line = std::find_if(logged.begin(), logged.end(), [](const std::string& l) {
    return l.starts_with("harvest: read budget reached after ");
  });
  ASSERT_NE(line, logged.end());
  EXPECT_TRUE(line->ends_with(" MB, 1" + said)) << *line;
}

// The titles the detection request lists under "Still open from earlier", in order.
std::vector<std::string> listedEarlier(const FakeMessagesAPI::Request& request) {
  const std::string prompt = request.json().at("messages").at(0).at("content");
  std::vector<std::string> titles;
  size_t at = prompt.find("Still open from earlier");
  for (size_t n = 1; at != std::string::npos; ++n) {
    const std::string mark = "\no" + std::to_string(n) + ". ";
    at = prompt.find(mark, at);
    if (at == std::string::npos) break;
    at += mark.size();
    titles.push_back(prompt.substr(at, prompt.find(':', at) - at));
  }
  return titles;
}

TEST_F(DetectionPass, OnlyTheOpenItemsTheMergeKeepsFirstAreListedToTheModel) {
  auto title = [](size_t i) { return "Answer Contact" + std::to_string(i); };
  // Open items t0, t1… written in that order, each last seen that many minutes after
  // 12:00, or (-1) when the file does not say: at the file's time, 14:00.
  auto items = [&](const std::vector<int>& minutes) {
    std::vector<Item> out;
    for (size_t i = 0; i < minutes.size(); ++i) {
      Item item = earlier("t" + std::to_string(i), title(i), ItemKind::other,
                          testkit::quote("12:00", "Seen about " + title(i)));
      item.last_seen.reset();
      if (minutes[i] >= 0) item.last_seen = Clock::isoFmt(at(kDay, "12:00") + minutes[i] * 1min);
      out.push_back(item);
    }
    return out;
  };
  // The titles of items `from` to `to` but those of `but`.
  auto titles = [&](size_t from, size_t to, const std::set<size_t>& but = {}) {
    std::vector<std::string> out;
    for (size_t i = from; i <= to; ++i)
      if (!but.count(i)) out.push_back(title(i));
    return out;
  };
  std::vector<int> spread;  // 0 to 22 minutes, t0, t10 and t20 the earliest
  for (int i = 0; i < 23; ++i) spread.push_back(i * 7 % 23);
  std::vector<Item> withOthers = items(std::vector<int>(20, 30));
  Item desktop = withOthers[0];
  desktop.id = "tidy";
  desktop.title = "Tidy the desktop";
  desktop.kind = ItemKind::desktop;
  desktop.last_seen = Clock::isoFmt(at(kDay, "12:59"));
  Item running = withOthers[1];
  running.id = "run";
  running.title = "Running item";
  running.status = "running";
  Item shipped = withOthers[2];
  shipped.id = "ship";
  shipped.title = "Shipped item";
  shipped.status = "shipped";
  withOthers.insert(withOthers.begin(), {desktop, running, shipped});
  struct Case {
    const char* name;
    std::vector<Item> day;
    std::vector<std::string> listed;
    std::vector<std::string> alsoKept;  // by the day, before the listed ones
    size_t leftOut;
  };
  const Case cases[] = {
      {"fewer than the bound: all of them", items({5, 3, 9}), titles(0, 2), {}, 0},
      {"the most recently seen, in the file's order",
       items(spread),
       titles(0, 22, {0, 10, 20}),
       {},
       3},
      {"seen alike: the first ones in the file",
       items(std::vector<int>(22, 30)),
       titles(0, 19),
       {},
       2},
      {"one the file does not date counts as seen when it was written",
       items({30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, -1}),
       titles(0, 20, {19}),
       {},
       1},
      {"a use case's open item counts but is not listed; others neither count nor show",
       withOthers,
       titles(0, 18),
       {"Tidy the desktop", "Running item", "Shipped item"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveDay(c.day);
    logged.clear();
    answer("I looked carefully and nothing seems open.");

    const TodayFile file = run();
    EXPECT_EQ(listedEarlier(api.requests().back()), c.listed);
    // The day keeps what the merge's bound keeps; what is left out is said.
    std::vector<std::string> kept = c.alsoKept;
    kept.insert(kept.end(), c.listed.begin(), c.listed.end());
    std::vector<std::string> written;
    for (const Item& item : file.items) written.push_back(item.title);
    EXPECT_EQ(written, kept);
    const std::string n = std::to_string(c.leftOut);
    for (const std::string& line :
         {"carried: " + n +
              " earlier open item(s) past the 20 most recently seen left out of "
              "this pass",
          "merge: " + n + " open item(s) past the 20 most recently seen left out of the day"})
      EXPECT_EQ(std::count(logged.begin(), logged.end(), line), c.leftOut >= 1 ? 1 : 0) << line;
  }
}

TEST_F(DetectionPass, DoneClaimsNameAnOpenItemByItsNumber) {
  saveDay({deck(), alert()});
  // Every claim about the alert quotes an assistant's line, so each one that is
  // taken up leaves a refusal; those skipped leave nothing.
  answer(detection({}, {
                           claim("o1", "sent the Q3 deck to Anna"),         // taken: done
                           claim("o2", "Then the Beta importer flags"),     // taken
                           claim("2", "Finally the Gamma settings panel"),  // taken
                           claim(2, "Start with the Alpha exporter"),       // a number: skipped
                           claim("3", "Start with the Alpha exporter"),     // no third item
                           claim("o2", "  Beta   im "),                     // 7 characters
                       }));

  const TodayFile file = run();
  ASSERT_TRUE(file.stats);
  const std::string refusal =
      "Check the Grafana alert: done refused (the line is an assistant's text)";
  EXPECT_EQ(file.stats->dropped, (std::vector<std::string>{refusal, refusal}));
  ASSERT_EQ(file.items.size(), 2u);
  EXPECT_EQ(file.items[0].status, "shipped");
  EXPECT_EQ(file.items[1].status, "unfinished");
  const auto log =
      std::find(logged.begin(), logged.end(), "detect: 0 proposed, 1 earlier item(s) finished");
  EXPECT_NE(log, logged.end());
}

TEST_F(DetectionPass, WithoutWritingOnlyTheTimelineIsSaved) {
  saveDay({deck(), alert()});
  testkit::writeFile(Withheld::path(), "{\"secret\": [999], \"unknown\": []}\n");
  testkit::writeFile(support / "frames/301.jpg", FakeRecorder::jpeg());
  testkit::writeFile(ContextStore::file("gone-item"), "[]");
  const std::string day = testkit::readFile(Paths::today());
  answer(detection({kRetry, kRelink}, {claim("o1", "sent the Q3 deck to Anna")}));
  confirm(2);

  const TodayFile file = run(false);
  EXPECT_EQ(file.status, "ok");
  ASSERT_EQ(file.items.size(), 2u);
  EXPECT_EQ(file.items[0].title, "Finish the reader retry");
  EXPECT_FALSE(file.items[0].first_seen) << "not merged";
  EXPECT_EQ(file.stats->thumbs_withheld, 1);

  EXPECT_EQ(testkit::readFile(Paths::today()), day);
  EXPECT_EQ(testkit::readFile(Withheld::path()), "{\"secret\": [999], \"unknown\": []}\n");
  EXPECT_TRUE(std::filesystem::exists(support / "frames/301.jpg"));
  std::vector<std::string> contexts;
  for (const auto& entry : std::filesystem::directory_iterator(support / "ctx"))
    contexts.push_back(entry.path().filename().string());
  EXPECT_EQ(contexts, (std::vector<std::string>{"gone-item.json"}));
  EXPECT_TRUE(Timeline::load());
}

TEST_F(DetectionPass, AnUnreadableWithheldListIsKeptAsideAndTheSecretThumbnailStillGoes) {
  testkit::writeFile(Withheld::path(), "{\"secret\": [7, ");
  testkit::writeFile(support / "frames/301.jpg", FakeRecorder::jpeg());
  answer(detection({kRelink}));
  confirm(1);

  const TodayFile file = run();
  ASSERT_EQ(file.items.size(), 1u);
  EXPECT_EQ(file.stats->thumbs_withheld, 1);
  EXPECT_EQ(testkit::readFile(support / "withheld-frames.json.bad"), "{\"secret\": [7, ");
  EXPECT_EQ(Withheld::load(), (Withheld::Record{{301}, {}}));
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "withheld frames: damaged file kept as withheld-frames.json.bad"),
            logged.end());
  EXPECT_FALSE(std::filesystem::exists(support / "frames/301.jpg"));
}

TEST_F(DetectionPass, AFrameStoredAsUnknownThatNowReadsCleanKeepsItsThumbnail) {
  Evidence e = testkit::quote("14:00", "wire the Alpha exporter to the queue", 102, "Code");
  e.thumb = "frames/102.jpg";
  saveDay({earlier("wire-alpha", "Wire the Alpha exporter", ItemKind::code, e)});
  testkit::writeFile(Withheld::path(), R"({"secret":[],"unknown":[102]})");
  testkit::writeFile(support / "frames/102.jpg", FakeRecorder::jpeg());
  answer(detection({kRelink}));
  confirm(1);

  const TodayFile file = run();
  EXPECT_EQ(Withheld::load(), (Withheld::Record{{301}, {}}));
  const Item* alpha = find(file, "Wire the Alpha exporter");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->evidence[0].thumb, "frames/102.jpg");
  EXPECT_EQ(today(), file);
  EXPECT_TRUE(std::filesystem::exists(support / "frames/102.jpg"));
}

TEST_F(DetectionPass, AnItemChangedDuringThePassKeepsItsChange) {
  Item retry = earlier("finish-retry", "Finish the reader retry", ItemKind::code,
                       testkit::quote("13:00", "finish the retry loop of the reader", 90, "Code"));
  saveDay({alert(), retry});
  tidewell::Run launched;
  launched.progress = 0.5;
  launched.started = "14:59";
  const Deliverable draft{"markdown", "/tmp/draft.md", "A first draft", std::nullopt};
  llm->onCall = [&] {
    if (api.requests().size() > 0) return;  // only while the detection call is out
    store.update("check-alert", [&](Item& item) {
      item.status = "running";
      item.run = launched;
    });
    store.update("finish-retry", [&](Item& item) { item.deliverable = draft; });
  };
  // The model proves the alert done and finds the retry again.
  answer(detection({kRetry}, {claim("o1", "Error 2 after the relink")}));
  confirm(1);

  const TodayFile file = run();
  ASSERT_EQ(file.items.size(), 2u);
  const Item& alerted = file.items[0];
  EXPECT_EQ(alerted.id, "check-alert");
  EXPECT_EQ(alerted.status, "running");
  EXPECT_EQ(alerted.run, launched);
  const Item& found = file.items[1];
  EXPECT_EQ(found.id, "finish-retry");
  EXPECT_EQ(found.status, "unfinished");
  EXPECT_EQ(found.deliverable, draft);
  EXPECT_EQ(found.say, "You left the retry loop of the reader unfinished.");
  EXPECT_EQ(today(), file);
}

}  // namespace
}  // namespace tidewell
