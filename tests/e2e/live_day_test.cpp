// The application on the live engine, end to end: the recorder and the model are the
// fakes, everything else is real (the engine's threads, the history index, the day
// file, the pages in WebKit, the tray).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json_io.h"
#include "day/clock.h"
#include "day/config.h"
#include "e2e/app_session.h"
#include "testkit/background_process.h"
#include "testkit/lock_holder.h"
#include "testkit/scoped_env.h"
#include "testkit/screen_picture.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using e2e::alive;
using fakes::FakeMessagesAPI;
using fakes::OcrItem;
using testkit::eventually;
using testkit::readFile;

const std::string kTodo = "TODO: finish the retry loop of the reader";
const std::string kInvoice = "Invoice 2041 from Acme, due Friday";
const std::string kDraft = "Retry plan: wrap the read in three attempts with a backoff.";
const std::string kFiller(4096, ' ');

std::string localMinute(Date when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

class LiveDay : public e2e::AppSession {
 protected:
  explicit LiveDay(const std::string& screen = "1280x800") : AppSession(screen) {
    const Date now = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i) {
      recorder.add(
          OcrItem{now - 30min + i * 1min, "Code", "reader.cpp — tidewell", kTodo, 101 + i}.item());
    }
    recorder.add(OcrItem{now - 20min, "Mail", "Inbox", kInvoice, 201}.item());
    model.respond([this](const FakeMessagesAPI::Request& r) { return answer(r); });
  }

  // The model's answer, by what the request asks for.
  std::optional<FakeMessagesAPI::Answer> answer(const FakeMessagesAPI::Request& request) {
    const std::string& body = request.body;
    auto has = [&](const char* part) { return body.find(part) != std::string::npos; };
    if (has("say_fixed")) {  // the second reading: every claim is borne out
      return FakeMessagesAPI::stream({R"({"items":[{"n":1,"claims":[],"say_fixed":""}]})"});
    }
    if (has("Return ONLY this JSON") && failReading_) {
      return FakeMessagesAPI::error(
          429, FakeMessagesAPI::errorBody("rate_limit_error", "Claude is busy right now."));
    }
    if (has("Return ONLY this JSON")) {  // what was left unfinished
      if (endlessModel) return FakeMessagesAPI::endless({}, FakeMessagesAPI::delta(kFiller));
      const Json item{
          {"kind", "code"},
          {"title", "Finish the reader retry"},
          {"say", "You left the retry loop of the reader unfinished."},
          {"step", "Write the retry plan."},
          {"segments", Json::array()},
          {"evidence", {{{"ref", "f101"}, {"quote", "finish the retry loop of the reader"}}}},
          {"est_min", 15}};
      return FakeMessagesAPI::stream({Json{{"done", Json::array()}, {"items", {item}}}.dump()});
    }
    if (has("You turn a question")) {
      const Date now = std::chrono::system_clock::now();
      return FakeMessagesAPI::stream({Json{
          {"lang", "en"},
          {"from", localMinute(now - 24h)},
          {"to", localMinute(now)},
          {"time_only", false},
          {"queries", {{{"q", "Acme"}}}}}.dump()});
    }
    if (has("You answer a person")) {
      return FakeMessagesAPI::stream({Json{
          {"answer", "The Acme invoice 2041 was in Mail; it is due Friday."},
          {"cites", {1}}}.dump()});
    }
    if (has("Step to do now")) {
      std::lock_guard guard(lock_);
      if (stallNextDraft_) {
        stallNextDraft_ = false;
        return FakeMessagesAPI::stalled({"Retry plan: "});
      }
      return FakeMessagesAPI::stream({kDraft});
    }
    return std::nullopt;
  }

  // Whether the history index has read the invoice (into its write-ahead log, at first).
  bool indexed() const {
    return (readFile(support() / "index.sqlite") + readFile(support() / "index.sqlite-wal"))
               .find(kInvoice) != std::string::npos;
  }
  // Once the invoice is indexed, asks the command bar about it and waits until the answer
  // is in the question history.
  void askAboutTheInvoice() {
    ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
    ASSERT_TRUE(eventually([&] { return indexed(); })) << log();
    openCommandBar();
    search("Acme");
    xdotool({"key", "Return"});
    ASSERT_TRUE(eventually([&] { return answered(); })) << log();
  }
  // Whether the answer about the invoice is in the question history.
  bool answered() const {
    return readFile(support() / "ask-history.json").find("Acme invoice 2041") != std::string::npos;
  }

  // What the command bar's page shows now, and what has its keyboard: "<view> <focus>"
  // (the view "searchView", "askView", …; the focus the field "q" or a result "hit").
  std::string commandBarState() {
    return pageSays("cmd",
                    "['searchView', 'askView', 'historyView', 'runView'].filter(function (v) { "
                    "return !document.getElementById(v).hidden }).join('+') + ' ' + "
                    "(document.activeElement.id || document.activeElement.className)");
  }
  // Waits until the command bar shows the answer that names the invoice, at rest.
  void expectAnswerShown() {
    EXPECT_TRUE(pageHolds(
        "cmd", "document.getElementById('answer').textContent.indexOf('Acme invoice 2041') >= 0"))
        << log();
    EXPECT_TRUE(pageAtRest("cmd"));
  }
  // Waits until the drag panel shows `text`, at rest.
  void expectDragShows(const std::string& text) {
    EXPECT_TRUE(pageHolds("drag", "document.body.textContent.indexOf('" + text + "') >= 0"))
        << log();
    EXPECT_TRUE(pageAtRest("drag"));
  }

  // Waits until the engine said that `n` refreshes ended: one asked for while another
  // runs is that one, so a test asks for the next only once the last has ended.
  bool refreshesEnded(int n) const {
    return eventually([&] {
      return testkit::occurrences(readFile(dir / "stdout.txt"), "Tidewell engine: refresh ended") >=
             n;
    });
  }

  Json item() const {
    Json d = day();
    if (!d.is_object() || !d["items"].is_array() || d["items"].empty()) return nullptr;
    return d["items"][0];
  }

  std::mutex lock_;
  bool stallNextDraft_ = true;
  // The detection pass's reply then streams text for ever; the recorder's /search
  // answers likewise. Members, as the servers' rules read them until the fixture ends.
  std::atomic<bool> endlessModel = false;
  std::atomic<bool> endlessRecorder = false;
  std::atomic<bool> failReading_ = false;  // the model refuses to read the day
};

TEST_F(LiveDay, StartsRefreshesAndShowsTheDayInThePages) {
  start(false);
  // The start-up order, as the log tells it.
  const std::vector<std::string> steps{
      "Tidewell: using LiveEngine", "Tidewell: loading the pages",
      "Tidewell: watching ",        "Tidewell: hotkey Ctrl+Alt+P registered",
      "Tidewell: first refresh",    "Tidewell: started in "};
  size_t at = 0;
  for (const std::string& step : steps) {
    const size_t found = log().find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " after offset " << at << "\n" << log();
    at = found;
  }
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));

  // The first refresh writes the day: the one item the capture bears out.
  ASSERT_TRUE(eventually([&] { return item().is_object(); }))
      << readFile(support() / "today.json") << log();
  EXPECT_EQ(item()["title"], "Finish the reader retry");
  EXPECT_EQ(item()["status"], "unfinished");

  pull();
  shot("live-drag-panel");
  EXPECT_TRUE(app->running());
}

TEST_F(LiveDay, StartsOverADayFileNestedTooDeepAndTheFirstRefreshReplacesIt) {
  // 200 kB of valid JSON: an object holding 100,000 nested arrays.
  testkit::writeFile(support() / "today.json", R"({"items":[],"x":)" + std::string(100000, '[') +
                                                   std::string(100000, ']') + "}");
  start(false);
  EXPECT_NE(logged("Tidewell: today.json is not valid JSON, keeping the previous day\n"),
            std::string::npos)
      << log();
  EXPECT_NE(logged("Tidewell: today.json: nested deeper than 128 levels\n"), std::string::npos)
      << log();
  ASSERT_TRUE(eventually([&] { return item().is_object(); }))
      << readFile(support() / "today.json").substr(0, 300) << log();
  EXPECT_EQ(item()["title"], "Finish the reader retry");
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  pull();
  shot("live-after-deep-day-file");
  EXPECT_TRUE(app->running());
}

// The application's peak resident memory in kB (VmHWM), 0 when it cannot be read.
long peakKB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

TEST_F(LiveDay, StartsRefreshesAndAnswersWithPipesUnderItsOwnFileNames) {
  // Each of the application's own files a pipe: read, the pipe would wait for a writer.
  const std::filesystem::path home = dir / "home";
  for (const std::filesystem::path& file :
       {support() / "today.json", support() / "withheld-frames.json", support() / "reads.json",
        support() / "ask-history.json", support() / "timeline.json", support() / "panels.log",
        home / ".config/Tidewell/defaults.ini"}) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
  }
  start(false);
  EXPECT_NE(logged("Tidewell: today.json is not a usable day (not a regular file), keeping the "
                   "previous day"),
            std::string::npos)
      << log();
  ASSERT_TRUE(eventually([&] { return item().is_object(); })) << log();
  EXPECT_EQ(item()["title"], "Finish the reader retry");
  askAboutTheInvoice();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(std::filesystem::exists(support() / "ask-history.json.bad"));
  EXPECT_TRUE(std::filesystem::is_regular_file(support() / "today.json"));
  expectAnswerShown();
  shot("live-answer-over-pipes");
  EXPECT_TRUE(app->running());
  std::cout << "peak resident memory of the application: " << peakKB(app->pid()) << " kB\n";
}

// A new user whose home is on NFS, eCryptfs or 9p, where renameat2 refuses its flags,
// with the program users get: the first refresh keeps a damaged day file aside and
// writes the day, and a question's answer is kept in the history.
TEST_F(LiveDay, OnAHomeThatRefusesRenameFlagsTheFirstRunWritesTheDayAndTheHistory) {
  binary = usersBuild;
  extraEnv["LD_PRELOAD"] = TIDEWELL_NO_RENAME_FLAGS;
  // The test build's program loads its sanitizer's runtime after the preloaded library.
  const char* asan = std::getenv("ASAN_OPTIONS");
  extraEnv["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  testkit::writeFile(support() / "today.json", "{\"items\": [");
  start(false);
  ASSERT_TRUE(eventually([&] { return item().is_object(); })) << log();
  EXPECT_EQ(item()["title"], "Finish the reader retry");
  EXPECT_EQ(readFile(support() / "today.json.bad"), "{\"items\": [");
  askAboutTheInvoice();
  if (HasFatalFailure()) return;
  expectAnswerShown();
  EXPECT_EQ(logged("Invalid argument"), std::string::npos) << log();
  EXPECT_EQ(logged("not saved"), std::string::npos) << log();
}

// Obsidian as the desktop knows it: a vault in its list of vaults, and a handler of
// obsidian:// links that writes its pid and the link it got, then keeps running (as
// Obsidian does, in the foreground where xdg-open does not know the desktop).
class ObsidianDesktop : public LiveDay {
 protected:
  ObsidianDesktop() {
    const std::filesystem::path home = dir / "home";
    std::filesystem::create_directories(vault / ".obsidian");
    testkit::writeFile(
        home / ".config/obsidian/obsidian.json",
        Json{{"vaults", {{"v1", {{"path", vault.string()}, {"ts", 1}, {"open", true}}}}}}.dump());
    testkit::writeFile(handler, "#!/bin/sh\necho \"$$ $1\" > " + opened.string() + ".part\nmv " +
                                    opened.string() + ".part " + opened.string() +
                                    "\nexec sleep 600\n");
    ::chmod(handler.c_str(), 0755);
    testkit::writeFile(home / ".local/share/applications/fake-obsidian.desktop",
                       "[Desktop Entry]\nType=Application\nName=Fake Obsidian\nExec=" +
                           handler.string() + " %u\nMimeType=x-scheme-handler/obsidian;\n");
    testkit::writeFile(home / ".config/mimeapps.list",
                       "[Default Applications]\nx-scheme-handler/obsidian=fake-obsidian.desktop\n");
    extraEnv["TIDEWELL_DEBUG"] = "1";
    stallNextDraft_ = false;
  }
  ~ObsidianDesktop() override {
    if (handlerPid > 0) ::kill(handlerPid, SIGKILL);
  }

  // Runs `script` in the drag page through the debug command; whether it was taken.
  bool inPage(const std::string& script) { return debug("'js:drag:" + script + "'"); }

  const std::filesystem::path vault = dir / "home/Notes";
  const std::filesystem::path handler = dir / "obsidian-handler.sh";
  const std::filesystem::path opened = dir / "opened.txt";
  int handlerPid = 0;
};

TEST_F(ObsidianDesktop, AFiledDraftOpensInObsidianWhichStaysOpen) {
  start(false);
  ASSERT_TRUE(eventually([&] { return item().is_object(); })) << log();
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  const std::string id = item()["id"];
  ASSERT_TRUE(eventually([&] { return inPage("TW.post(\"launch\",{id:\"" + id + "\"})"); }));
  ASSERT_TRUE(eventually([&] { return item()["deliverable"]["path"].is_string(); }))
      << item().dump();
  ASSERT_TRUE(inPage("TW.post(\"apply\",{id:\"" + id + "\"})"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opened); })) << log();

  std::istringstream line(readFile(opened));
  std::string link;
  line >> handlerPid >> link;
  EXPECT_EQ(link.rfind("obsidian://open?path=" + vault.string() + "/Tidewell/", 0), 0u) << link;
  ASSERT_TRUE(item()["obsidian"].is_string()) << item().dump();
  // Started by the desktop's launcher, the handler is no child of the application: nothing
  // of the application waits for it or ends it, not even its quit.
  EXPECT_EQ(descendants().count(handlerPid), 0u);
  quitFromMenu();
  ASSERT_TRUE(eventually([&] { return !app->running(); })) << log();
  EXPECT_EQ(app->exitCode(), 0) << readFile(dir / "stdout.txt");
  EXPECT_TRUE(alive(handlerPid));
}

TEST_F(LiveDay, WithNoRecorderReachableThePagesSaySo) {
  recorderURL = "http://127.0.0.1:9";  // nothing listens on the discard port
  start(false);
  ASSERT_TRUE(eventually([&] { return day()["error"] == "screenpipe"; }))
      << readFile(support() / "today.json") << log();
  EXPECT_EQ(day()["status"], "error");
  EXPECT_TRUE(day()["items"].empty());
  EXPECT_TRUE(model.requests().empty());
  pull();
  shot("live-no-recorder");
}

// A config.json that cannot be read (a hand edit left a trailing comma) holds the
// routes and the recorder: no refresh reads the day with defaults in their place, the
// day says which file stands in the way and why, and the log names it once.
TEST_F(LiveDay, ASettingsFileThatCannotBeReadIsNamedByTheDay) {
  configText = [](const Json& config) {
    std::string text = config.dump();
    return text.insert(text.size() - 1, ",");
  };
  start(false);
  ASSERT_TRUE(eventually([&] { return day()["error"] == "settings"; }))
      << readFile(support() / "today.json") << log();
  EXPECT_EQ(day()["status"], "error");
  {
    testkit::ScopedEnv same("TIDEWELL_SUPPORT_DIR", support().string());
    EXPECT_EQ(day()["message"], Config::unreadableMessage("not JSON"));
  }
  EXPECT_TRUE(model.requests().empty());
  pull();
  shot("live-settings-unreadable");
  EXPECT_EQ(lines("config.json cannot be read (not JSON)").size(), 1u) << log();
  EXPECT_EQ(logged("window 'Welcome to Tidewell' shown"), std::string::npos);
}

// Asked a question, the user reads the answer; Escape goes back a level at a time (to
// the results, from a result to the field) and only the last one closes the bar.
TEST_F(LiveDay, CommandBarSearchesTheIndexAnswersWithCitationsAndEscapeStepsBack) {
  extraEnv["TIDEWELL_DEBUG"] = "";
  start(false);
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
  // The history index has read the capture (into its write-ahead log, at first).
  // Its passes are a minute apart and wait for the first refresh.
  ASSERT_TRUE(eventually([&] { return indexed(); })) << log();

  openCommandBar();
  search("Acme");
  shot("live-search");

  xdotool({"key", "Return"});
  ASSERT_TRUE(eventually([&] { return answered(); })) << log();
  expectAnswerShown();
  shot("live-answer");
  // The answer was written from the moments found, the invoice first.
  const auto asked = model.requests();
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().body.find("You answer a person"), std::string::npos);
  EXPECT_NE(asked.back().body.find(kInvoice), std::string::npos);
  const Json history = Json::parse(readFile(support() / "ask-history.json"));
  ASSERT_TRUE(history.is_array() && !history.empty());
  EXPECT_NE(history.dump().find("Acme"), std::string::npos);
  EXPECT_FALSE(recorder.requests("/search").empty());

  ASSERT_EQ(commandBarState().rfind("askView ", 0), 0u) << log();
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return commandBarState() == "searchView q"; }))
      << commandBarState() << "\n"
      << log();
  ASSERT_FALSE(windows(700).empty()) << "Escape closed the bar from the answer";
  shot("live-escape-to-results");
  xdotool({"key", "Down"});
  ASSERT_TRUE(eventually([&] { return commandBarState() == "searchView hit"; }))
      << commandBarState();
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return commandBarState() == "searchView q"; })) << commandBarState();
  ASSERT_FALSE(windows(700).empty()) << "Escape closed the bar from a result";
  xdotool({"key", "Escape"});
  EXPECT_TRUE(eventually([&] { return windows(700).empty(); }));
}

TEST_F(LiveDay, ALaunchCanBeStoppedAndTheNextWritesADeliverable) {
  start(false);
  ASSERT_TRUE(eventually([&] { return item().is_object(); })) << log();
  pull();
  // The first card has the keyboard, its actions show: "Launch", under the title, what
  // was left open, the next step, the place and the evidence.
  ASSERT_TRUE(clickButton("Launch", 863, 246));
  ASSERT_TRUE(eventually([&] { return item()["status"] == "running"; })) << item().dump();
  ASSERT_TRUE(pointAt("Stop", 922, 243));
  shot("live-running");

  ASSERT_TRUE(clickButton("Stop", 922, 243));
  ASSERT_TRUE(eventually([&] { return item()["status"] == "unfinished"; })) << item().dump();
  EXPECT_EQ(item()["run"]["stopped"], true) << item().dump();

  // The pointer over the card shows its actions again; "Launch" sits under the
  // "Stopped at" line now.
  xdotool({"mousemove", "1100", "150"});
  ASSERT_TRUE(clickButton("Launch", 863, 269));
  ASSERT_TRUE(eventually([&] { return item()["deliverable"]["path"].is_string(); }))
      << item().dump();
  EXPECT_EQ(item()["status"], "shipped") << item().dump();
  const std::filesystem::path written = item()["deliverable"]["path"].get<std::string>();
  EXPECT_EQ(written.string().rfind((dir / "home/Documents/Tidewell").string(), 0), 0u) << written;
  EXPECT_NE(readFile(written).find(kDraft), std::string::npos) << readFile(written);
  expectDragShows("Done today");  // the card's fade into it
  shot("live-deliverable");
}

// A recorder answer that never ends, then a model reply that never ends: each ends
// its refresh with its own error on the banner, and the next refresh reads the day.
TEST_F(LiveDay, EndlessRepliesEndTheRefreshWithTheirErrorAndTheNextReadsTheDay) {
  endlessRecorder = true;
  recorder.addRule([&](const fakes::LoggedRequest& r) -> std::optional<fakes::FakeReply> {
    if (!endlessRecorder || r.path != "/search") return std::nullopt;
    return fakes::FakeReply::endless(R"({"data":[)", kFiller);
  });
  start(false);
  auto shows = [&](const char* code, const std::string& message) {
    return eventually([&] { return day()["error"] == code && day()["message"] == message; });
  };
  ASSERT_TRUE(shows("screenpipe",
                    "screenpipe: /search sent more than 32 MB, so Tidewell stopped reading it."))
      << readFile(support() / "today.json") << log();
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  pull();
  shot("live-endless-recorder");

  endlessRecorder = false;
  endlessModel = true;
  ASSERT_TRUE(refreshesEnded(1)) << log();
  ASSERT_TRUE(clickButton("Try again", 590, 120));  // the banner's
  ASSERT_TRUE(shows("claude", "Claude sent more than 16 MB, so Tidewell stopped reading it."))
      << readFile(support() / "today.json") << log();
  expectDragShows("Claude sent more than 16 MB");  // the page takes the day, fades its lines in
  shot("live-endless-model");

  endlessModel = false;
  ASSERT_TRUE(refreshesEnded(2)) << log();
  ASSERT_TRUE(clickButton("Try again", 590, 120));
  ASSERT_TRUE(eventually([&] { return item().is_object(); }))
      << readFile(support() / "today.json") << log();
  EXPECT_EQ(item()["title"], "Finish the reader retry");
  expectDragShows("Finish the reader retry");
  shot("live-after-endless-replies");
  EXPECT_TRUE(app->running());
}

// Another program holds the writers' lock of each of the application's own files (as a
// sync tool or a stopped second copy would): each save asked for goes on without its turn
// and says so, the main thread answers meanwhile, and SIGTERM ends the process.
TEST_F(LiveDay, SavesGoOnAndSayWhyWhileAnotherProgramHoldsTheirLocks) {
  using Kind = testkit::LockHolder::Kind;
  start(false);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
  // The engine's lines are on the application's standard error, as the log's are.
  const std::filesystem::path output = dir / "stdout.txt";
  ASSERT_TRUE(refreshesEnded(1)) << readFile(output);
  ASSERT_TRUE(item().is_object()) << log();
  const std::filesystem::path preferences = dir / "home/.config/Tidewell";
  std::filesystem::create_directories(preferences);
  const std::string day = readFile(support() / "today.json");
  const auto holds = [](const std::filesystem::path& file, const std::string& part) {
    return readFile(file).find(part) != std::string::npos;
  };

  // Another program's lock on each file's writers' lock.
  const std::vector<std::pair<std::filesystem::path, Kind>> locks{
      {support() / ".config.json.lock", Kind::posixRead},
      {support() / ".today.json.lock", Kind::openFileDescription},
      {support() / ".ask-history.json.lock", Kind::posixWrite},
      {preferences / ".defaults.ini.lock", Kind::openFileDescription}};
  std::vector<std::unique_ptr<testkit::LockHolder>> held;
  for (const auto& [lock, kind] : locks) {
    held.push_back(std::make_unique<testkit::LockHolder>(lock, kind));
    ASSERT_TRUE(held.back()->holds()) << lock;
  }

  // What the user does (through the page's own messages), and the line that says the save
  // went on: without waiting on the main thread, after its bounded wait on a worker.
  const std::string now = " is being saved by another writer: this save goes on without waiting";
  const std::string later = " is being saved by another writer: this save waited 1000 ms for";
  struct Save {
    std::filesystem::path file;
    std::string script;  // "<page>:<script>"
    std::string said;
    std::function<bool()> ended;
  };
  const std::filesystem::path history = support() / "ask-history.json";
  const std::vector<Save> saves{
      {support() / "config.json", "drag:TW.post('setApiKey', {key: 'e2e-invite-held'})", now,
       [&] { return holds(support() / "config.json", "e2e-invite-held"); }},
      {support() / "today.json", "drag:TW.post('refresh', {})", later,
       [&] { return readFile(support() / "today.json") != day; }},
      {history, "cmd:TW.post('ask', {q: 'Where is the Acme invoice?', rid: 'held'})", later,
       [&] { return answered(); }},
      {history, "cmd:TW.post('clearAskHistory', {})", later,
       [&] { return readFile(history) == "[]"; }},
      {preferences / "defaults.ini", "drag:TW.post('pullHintSeen', {})", now,
       [&] { return holds(preferences / "defaults.ini", "pullHintSeen=true"); }},
  };
  size_t answers = lines("Tidewell: dot at ").size();
  for (const Save& save : saves) {
    SCOPED_TRACE(save.script);
    const std::string line = save.file.string() + save.said;
    const int said = testkit::occurrences(readFile(output), line);
    ASSERT_TRUE(debug("js:" + save.script));
    EXPECT_TRUE(eventually([&] { return testkit::occurrences(readFile(output), line) > said; }))
        << readFile(output);
    EXPECT_TRUE(eventually(save.ended)) << readFile(output);
    // The main thread answers the debug bus.
    ASSERT_TRUE(debug("where"));
    EXPECT_TRUE(waitLog("Tidewell: dot at ", ++answers)) << log();
  }

  // SIGTERM ends the process as the menu's Quit does, the locks still held, while a
  // refresh saves the day (the one asked for now, or one under way).
  ASSERT_TRUE(debug("js:drag:TW.post('refresh', {})"));
  ::kill(app->pid(), SIGTERM);
  ASSERT_TRUE(eventually([&] { return !app->running(); })) << log();
  EXPECT_EQ(app->exitCode(), 0) << readFile(output);
  EXPECT_NE(logged("Tidewell: quit"), std::string::npos) << log();
}

TEST_F(LiveDay, QuitEndsTheEngineAndLeavesNoProcessBehind) {
  start(false);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(eventually([&] { return item().is_object(); })) << log();
  const std::set<int> children = descendants();
  EXPECT_FALSE(children.empty()) << "the web processes";

  quitFromMenu();
  ASSERT_TRUE(eventually([&] { return !app->running(); })) << log();
  EXPECT_NE(logged("Tidewell: quit"), std::string::npos) << log();
  for (int pid : children) {
    EXPECT_TRUE(eventually([&] { return !alive(pid); }))
        << pid << ": " << readFile("/proc/" + std::to_string(pid) + "/cmdline");
  }
}

// The panels on a full-HD screen, drawn as users get them (WebKit's compositor, which
// the application asks for) and as users set them to get around a graphics driver
// (WEBKIT_DISABLE_COMPOSITING_MODE).
class LiveDayFullHD : public LiveDay, public ::testing::WithParamInterface<bool> {
 protected:
  LiveDayFullHD() : LiveDay("1920x1080") {
    compositingOff = GetParam();
    stallNextDraft_ = false;
  }
};

TEST_P(LiveDayFullHD, PanelsDrawWholeAndACardThatLeftLeavesNoTrace) {
  start(false);
  ASSERT_TRUE(eventually([&] { return item().is_object(); })) << log();
  pull();
  // A reading of the day that fails puts its banner between the title row and the card;
  // the banner's words and buttons are on its left, its right is plain. (The first frame
  // of the unrolled panel may take a few seconds of software GL: until then the sheet
  // is the glass alone.)
  failReading_ = true;
  ASSERT_TRUE(refreshesEnded(1)) << log();
  ASSERT_TRUE(clickButton("Refresh", 1810, 57));
  ASSERT_TRUE(eventually([&] { return day()["status"] == "error"; })) << day().dump();
  Sheet banner = sheetShot("fullhd-drag-banner", [](const Sheet& s) {
    return s.drawn(16, 46, 280, 64) && s.flat(300, 50, 420, 55);
  });
  ASSERT_EQ(banner.box.w, 740) << banner.path;
  expectDrawn(banner.path, *banner.picture,
              {{"the title row", banner.part(16, 4, 708, 40)},
               {"the banner", banner.part(16, 46, 708, 64)},
               {"the first card", banner.part(280, 120, 450, 215)}});

  // The next reading succeeds: the card comes back up under the title row.
  failReading_ = false;
  ASSERT_TRUE(refreshesEnded(2)) << log();
  ASSERT_TRUE(clickButton("Refresh", 1810, 57));
  ASSERT_TRUE(eventually([&] { return day()["status"] == "ok"; })) << day().dump();
  Sheet card =
      sheetShot("fullhd-drag-card", [](const Sheet& s) { return s.drawn(300, 50, 420, 55); });
  expectDrawn(card.path, *card.picture,
              {{"the title row", card.part(16, 4, 708, 40)},
               {"the first card", card.part(280, 56, 450, 220)}});

  // The card ships and fades into "Done today": below that line the list is empty down
  // to the sheet's foot. The sheet is as tall as what it holds, and early in the day the
  // day strip holds few hours.
  ASSERT_TRUE(clickButton("Launch", 1503, 246));
  ASSERT_TRUE(eventually([&] { return item()["status"] == "shipped"; })) << item().dump();
  const auto emptyBelow = [](const Sheet& s) {
    const int h = std::min(240, s.box.h - 95 - 12);  // above the rounded foot
    return h >= 40 && s.flat(280, 95, 450, h);
  };
  Sheet shipped = sheetShot("fullhd-drag-shipped", [&](const Sheet& s) {
    return s.drawn(16, 4, 708, 40) && emptyBelow(s);
  });
  EXPECT_TRUE(emptyBelow(shipped)) << "a trace of the card that left, in " << shipped.path;

  expectSearchDrawn("fullhd-search", "Acme", 60);
}

INSTANTIATE_TEST_SUITE_P(Drawn, LiveDayFullHD, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithoutCompositing" : "AsTheApplicationAsks";
                         });

}  // namespace
}  // namespace tidewell
