#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "common/serial_queue.h"
#include "fake_view.h"
#include "manual_loop.h"
#include "recording_desktop.h"
#include "shell/app_config.h"
#include "shell/app_desktop.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;
using testkit::ScopedEnv;
using testkit::TempSupport;
using testkit::writeFile;
using Log = std::vector<std::string>;

std::string opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "none"; }

struct FakeEngine : EngineProtocol, UseCaseActions {
  explicit FakeEngine(Log& log) : log(log) {}
  void refresh() override { log.push_back("refresh"); }
  void refreshIfStale() override { log.push_back("refreshIfStale"); }
  void launch(const std::string& id) override { log.push_back("launch " + id); }
  void launch(const std::string& id, const std::string& c) override {
    log.push_back("launch " + id + " context '" + c + "'");
  }
  void launch(const std::string& id, const std::string& c,
              const std::optional<std::string>& p) override {
    log.push_back("launch " + id + " context '" + c + "' prompt " + opt(p));
  }
  void agentRun(const std::string& id) override { log.push_back("agentRun " + id); }
  void stop(const std::string& id) override { log.push_back("stop " + id); }
  void trackSession(const std::string& id, const std::string& s, const std::string& t,
                    const std::string& f, const std::string& p) override {
    log.push_back("trackSession " + id + " " + s + " " + t + " " + f + " " + p);
  }
  void ask(const std::string& q, TextFn progress, TextFn done) override {
    log.push_back("ask '" + q + "'");
    this->progress = progress;
    this->done = done;
  }
  void search(const std::string& q, const std::optional<std::string>& app, TextFn done) override {
    log.push_back("search '" + q + "' app " + opt(app));
    this->done = done;
  }
  void askHistory(TextFn done) override { done(R"([{"moments":[{"thumb":"frames/5.jpg"}]}])"); }
  void clearAskHistory(std::function<void(const std::optional<std::string>&)> done) override {
    log.push_back("clearAskHistory");
    done(notCleared);
  }
  void copyContext(const std::string& id, TextFn done) override {
    done(id == "ctx" ? "# context" : "");
  }
  void loadDay(const std::string& day, TextFn update) override {
    log.push_back("loadDay " + day);
    done = update;
  }
  void useCase(const std::string& action, const std::string& id) override {
    log.push_back("useCase " + action + " " + id);
  }
  Log& log;
  TextFn progress, done;
  std::optional<std::string> notCleared;
};

struct PlainEngine : FakeEngine {
  using FakeEngine::FakeEngine;
};

struct FakePanels : Panels {
  FakePanels(Log& log, WebHost& drag, WebHost& cmd) : log(log), drag(drag), cmd(cmd) {}
  WebHost& dragHost() override { return drag; }
  WebHost& cmdHost() override { return cmd; }
  void hideDrag() override { log.push_back("hideDrag"); }
  void showCommandBar(const std::optional<std::string>& id, bool run) override {
    log.push_back("showCommandBar " + opt(id) + (run ? " run" : ""));
  }
  void hideCommandBar() override { log.push_back("hideCommandBar"); }
  void setIslands(double top, double gap) override {
    log.push_back("setIslands " + Json(top).dump() + " " + Json(gap).dump());
  }
  bool runView() const override { return open; }
  void setRunView(bool o) override {
    open = o;
    log.push_back(std::string("setRunView ") + (o ? "true" : "false"));
  }
  std::optional<std::string> setMode(const std::string& mode) override {
    log.push_back("setMode " + mode);
    return modeNotKept;
  }
  void setGlass(const Json& m) override { log.push_back("setGlass " + m.dump()); }
  Log& log;
  WebHost& drag;
  WebHost& cmd;
  bool open = false;
  std::optional<std::string> modeNotKept;
};

struct FakeDesktop : Desktop {
  explicit FakeDesktop(Log& log) : log(log) {}
  void copyText(const std::string& t) override { log.push_back("copy " + t); }
  NotDone openApp(const std::string& n) override { return did("openApp " + n); }
  void openRecorder() override { log.push_back("openRecorder"); }
  NotDone runAskAction(const Json& a) override { return did("askAction " + a.dump()); }
  NotDone openMarkdown(const std::filesystem::path& f) override {
    return did("openMarkdown " + f.filename().string());
  }
  std::string defaultTerminal() override { return "GNOME Terminal"; }
  NotDone bringTerminalToFront(const std::string& a) override { return did("front " + a); }
  ClaudeStart openClaudeCode(const Json& item, const std::string& context,
                             const std::optional<std::string>& prompt) override {
    log.push_back("openClaudeCode " + item.at("id").get<std::string>() + " '" + context + "' " +
                  opt(prompt));
    return {ClaudeSession{"s1", "Konsole", "/w", "p"}, std::nullopt};
  }
  NotDone openMailDraft(const std::string& md) override { return did("mailDraft '" + md + "'"); }
  std::string contextMarkdown(const Json& item) override {
    return "built " + item.at("id").get<std::string>();
  }
  Json icons(const std::vector<std::string>& apps) override {
    Json out = Json::object();
    for (const auto& a : apps)
      if (a == "Mail" || a == "Code") out[a] = "icon:" + a;
    return out;
  }
  // Logs `call`; what `failing` says of it, when it names it.
  NotDone did(const std::string& call) {
    log.push_back(call);
    const auto it = failing.find(call);
    return it == failing.end() ? std::nullopt : NotDone(it->second);
  }
  Log& log;
  std::map<std::string, std::string> failing;  // call → why it did not happen
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(support / "today.json", day.dump());
    writeFile(deliverables / "d.md", "# from file");
    writeFile(support.root() / "elsewhere.md", "# not ours");
    writeFile(deliverables / "big.md", std::string(2 * 1024 * 1024 + 1, 'b'));
    std::filesystem::create_symlink(support.root() / "elsewhere.md", deliverables / "link.md");
    store.start();
  }
  // Sends `message` from the page "drag" or "cmd"; returns what happened.
  Log send(const std::string& from, const std::string& message) {
    log.clear();
    drag.view->ran.clear();
    cmd.view->ran.clear();
    for (const std::string& line : testing::logged(
             [&] { bridge.handle(from == "drag" ? drag.host : cmd.host, Json::parse(message)); }))
      log.push_back("log " + line);
    for (const auto& c : drag.view->calls()) log.push_back("drag<- " + c);
    for (const auto& c : cmd.view->calls()) log.push_back("cmd<- " + c);
    return log;
  }

  TempSupport support;
  testkit::TempDir deliverables;
  ScopedEnv deliverablesEnv{"TIDEWELL_DELIVERABLES_DIR", deliverables.path().string()};
  ScopedEnv home{"HOME", deliverables.path().string()};
  ScopedEnv path{"PATH", ""};
  Json day = {{"items",
               {{{"id", "t"}, {"run", {{"terminal", {{"app", "Konsole"}}}}}},
                {{"id", "md"},
                 {"deliverable", {{"markdown", "# md"}, {"path", "~/d.md"}, {"preview", "pv"}}}},
                {{"id", "file"},
                 {"deliverable", {{"markdown", ""}, {"path", "~/d.md"}, {"preview", "pv"}}}},
                {{"id", "outside"},
                 {"deliverable",
                  {{"path", (support.root() / "elsewhere.md").string()}, {"preview", "pv"}}}},
                {{"id", "bare"}, {"deliverable", Json::object()}},
                {{"id", "big"}, {"deliverable", {{"path", "~/big.md"}, {"preview", "pv"}}}},
                {{"id", "link"}, {"deliverable", {{"path", "~/link.md"}, {"preview", "pv"}}}},
                {{"id", "plain"}}}}};
  Log log;
  testing::ManualLoop loop;
  SerialQueue reader;
  DataStore store{loop, reader, support / "today.json", [](const auto&, auto) { return nullptr; }};
  MemoryDefaults defaults;
  testing::FakeHost drag{"drag"};
  testing::FakeHost cmd{"cmd"};
  FakeEngine engine{log};
  FakePanels panels{log, drag.host, cmd.host};
  FakeDesktop desktop{log};
  Bridge bridge{Bridge::Services{
      engine, panels, desktop, store, defaults, [this] { log.push_back("pushData"); },
      [this] { log.push_back("showSettings"); }, [] { return std::string("{\"p\":1}"); }}};
  void loaded() {
    drag.host.navigationFinished();
    cmd.host.navigationFinished();
  }
};

TEST_F(BridgeTest, EveryMessageTypeReachesItsTargetWithItsChecks) {
  loaded();
  const std::string longQ = "  " + std::string(600, 'q') + " \\n";
  // What the page of a draft whose file is gone hears, on that item.
  const auto gone = [](const std::string& id) {
    const std::string why =
        "The draft did not open: its file is no longer in your deliverables folder.";
    return Log{"log Tidewell: " + why, "cmd<- notDone [" + Json(why).dump() + ",\"" + id + "\"]"};
  };
  struct Case {
    std::string from;
    std::string message;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"drag", R"({"type":"launch","id":"a"})", {"launch a"}},
      {"cmd", R"({"type":"launch","id":"a","context":"  notes \n"})", {"launch a context 'notes'"}},
      {"cmd",
       R"({"type":"launch","id":"a","context":"c","prompt":" do it "})",
       {"launch a context '' prompt 'do it'"}},
      {"cmd", R"({"type":"launch","id":"a","prompt":"  \n "})", {"launch a"}},
      {"cmd", R"({"type":"launch","id":3})", {}},
      {"cmd", R"({"type":"stop","id":"a"})", {"stop a"}},
      {"cmd", R"({"type":"stop"})", {}},
      {"drag", R"({"type":"agentRun","id":"a"})", {"agentRun a"}},
      {"drag", R"({"type":"openRun","id":"a"})", {"hideDrag", "showCommandBar 'a' run"}},
      {"drag", R"({"type":"openRun"})", {}},
      {"cmd", R"({"type":"islands","top":120.5})", {"setIslands 120.5 10.0"}},
      {"cmd", R"({"type":"islands","top":12,"gap":"x"})", {"setIslands 12.0 10.0"}},
      {"cmd", R"({"type":"islands","gap":4})", {}},
      {"drag", R"({"type":"islands","top":1})", {}},
      {"cmd", R"({"type":"runView","open":true})", {"setRunView true"}},
      {"cmd", R"({"type":"runView","open":true})", {}},
      {"cmd", R"({"type":"runView"})", {"setRunView false"}},
      {"drag", R"({"type":"runView","open":true})", {}},
      {"cmd", R"({"type":"focusTerminal","id":"t"})", {"front Konsole"}},
      {"cmd", R"({"type":"focusTerminal","id":"plain"})", {"front GNOME Terminal"}},
      {"cmd", R"({"type":"focusTerminal"})", {"front GNOME Terminal"}},
      {"cmd", R"({"type":"ask","q":" \n  "})", {}},
      {"cmd", R"({"type":"ask","q":")" + longQ + R"("})", {"ask '" + std::string(500, 'q') + "'"}},
      {"cmd", R"({"type":"search","q":"  "})", {"search '' app none"}},
      {"cmd",
       R"({"type":"search","q":")" + std::string(300, 's') + R"(","app":")" +
           std::string(100, 'a') + R"("})",
       {"search '" + std::string(200, 's') + "' app '" + std::string(80, 'a') + "'"}},
      {"cmd", R"({"type":"search","q":"x","app":""})", {"search 'x' app none"}},
      {"cmd", R"({"type":"search"})", {}},
      {"cmd",
       R"({"type":"askHistory"})",
       {R"(cmd<- askHistory [[{"moments":[{"thumb":"tidewell://frames/5.jpg"}]}]])"}},
      {"drag", R"({"type":"clearAskHistory"})", {"clearAskHistory", "drag<- askHistory [[]]"}},
      {"cmd",
       R"({"type":"openApp","app":"  )" + std::string(200, 'n') + R"( "})",
       {"openApp " + std::string(120, 'n')}},
      {"cmd", R"({"type":"openApp","app":"  "})", {}},
      {"cmd",
       R"({"type":"askAction","action":{"kind":"copy","text":"x"}})",
       {R"(askAction {"kind":"copy","text":"x"})"}},
      {"cmd", R"({"type":"askAction","action":"copy"})", {}},
      {"cmd", R"({"type":"copyContext","id":"ctx"})", {"copy # context"}},
      {"cmd", R"({"type":"copyContext","id":"plain"})", {"copy built plain"}},
      {"cmd", R"({"type":"copyContext","id":"nobody"})", {}},
      {"cmd", R"({"type":"openDeliverable","id":"md"})", {"openMarkdown d.md"}},
      {"cmd", R"({"type":"openDeliverable","id":"outside"})", gone("outside")},
      {"cmd", R"({"type":"openDeliverable","id":"bare"})", gone("bare")},
      {"cmd", R"({"type":"openDeliverable","id":"plain"})", {}},
      {"drag", R"({"type":"openCommandBar"})", {"hideDrag", "showCommandBar none"}},
      {"drag", R"({"type":"openCommandBar","id":"a"})", {"hideDrag", "showCommandBar 'a'"}},
      {"drag", R"({"type":"close"})", {"hideDrag"}},
      {"cmd", R"({"type":"close"})", {"hideCommandBar"}},
      {"cmd", R"({"type":"refresh"})", {"refresh"}},
      {"drag", R"({"type":"pullOpened"})", {"refreshIfStale"}},
      {"cmd", R"({"type":"copyDeliverable","id":"md"})", {"copy # md"}},
      {"cmd", R"({"type":"copyDeliverable","id":"file"})", {"copy # from file"}},
      {"cmd", R"({"type":"copyDeliverable","id":"outside"})", {"copy pv"}},
      {"cmd",
       R"({"type":"copyDeliverable","id":"bare"})",
       {"log Tidewell: Nothing copied: the draft has no text left.",
        R"(cmd<- notDone ["Nothing copied: the draft has no text left.","bare"])"}},
      {"cmd", R"({"type":"copyDeliverable","id":"plain"})", {}},
      {"cmd",
       R"({"type":"copyDeliverable","id":"big"})",
       {"copy pv", "log Tidewell: " + std::filesystem::canonical(deliverables / "big.md").string() +
                       " is too large (more than 2097152 bytes), its preview taken instead"}},
      {"cmd", R"({"type":"copyDeliverable","id":"link"})", {"copy pv"}},
      {"cmd", R"({"type":"openDeliverable","id":"big"})", {"openMarkdown big.md"}},
      {"cmd", R"({"type":"openDeliverable","id":"link"})", gone("link")},
      {"cmd", R"({"type":"openDraft","id":"file"})", {"mailDraft '# from file'"}},
      {"cmd", R"({"type":"openDraft","id":"bare"})", {"mailDraft ''"}},
      {"cmd", R"({"type":"openDraft","id":"plain"})", {}},
      {"cmd",
       R"({"type":"openInClaudeCode","id":"plain","prompt":"  go  "})",
       {"openClaudeCode plain '' '  go  '", "trackSession plain s1 Konsole /w p"}},
      {"cmd", R"({"type":"openInClaudeCode","id":"nobody"})", {}},
      {"drag", R"({"type":"apply","id":"a"})", {"useCase apply a"}},
      {"drag", R"({"type":"undo","id":"a"})", {"useCase undo a"}},
      {"drag", R"({"type":"undo"})", {}},
      {"drag", R"({"type":"openSettings"})", {"showSettings"}},
      {"cmd", R"({"type":"loadDay","date":"2026-03-04"})", {"loadDay 2026-03-04"}},
      {"cmd", R"({"type":"loadDay","date":"2026-3-4"})", {}},
      {"cmd", R"({"type":"loadDay","date":"2026-03-04\n"})", {}},
      {"cmd", R"({"type":"loadDay","date":"２０２６-03-04"})", {}},
      {"cmd", R"({"type":"loadDay","date":"today"})", {}},
      {"cmd",
       R"({"type":"appIcons","apps":["Mail",3,null,"Nope"]})",
       {R"(cmd<- setIcons [{"Mail":"icon:Mail"}])"}},
      {"cmd", R"({"type":"appIcons","apps":["Nope"]})", {}},
      {"cmd", R"({"type":"setMode","mode":"compact"})", {"setMode compact"}},
      {"drag", R"({"type":"setMode","mode":"compact"})", {}},
      {"drag", R"({"type":"ready"})", {R"(drag<- setData {"p":1})"}},
      {"drag", R"({"type":"glass","on":true})", {R"(setGlass {"on":true,"type":"glass"})"}},
      {"cmd", R"({"type":"glass","on":true})", {}},
      {"cmd", R"({"type":"nonsense"})", {"log Tidewell[cmd] unknown message type 'nonsense'"}},
      {"drag",
       R"({"type":"Launch","id":"a"})",
       {"log Tidewell[drag] unknown message type 'Launch'"}},
      {"cmd", R"({"type":1})", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(send(c.from, c.message), c.expected) << c.from << " " << c.message;
}

TEST_F(BridgeTest, AnswersGoToTheAskingPageWithTheRequestIdAsAString) {
  loaded();
  send("cmd", R"({"type":"ask","q":"why?","rid":"7"})");
  cmd.view->ran.clear();
  engine.progress(
      R"({"matches":[{"app":"Mail","thumb":"frames/1.jpg"}],"sources":[{"app":"Code","n":2}]})");
  engine.done(R"({"moments":[{"app":"Mail","thumb":"frames/2.jpg"}]})");
  engine.done("not json");
  EXPECT_EQ(
      cmd.view->calls(),
      (std::vector<std::string>{
          R"(askProgress [{"icons":{"Code":"icon:Code","Mail":"icon:Mail"},"matches":[{"app":"Mail","thumb":"tidewell://frames/1.jpg"}],"sources":[{"app":"Code","n":2}]},"7"])",
          R"(askResult [{"moments":[{"app":"Mail","thumb":"tidewell://frames/2.jpg"}]},"7"])",
          R"(askResult [null,"7"])"}));
  EXPECT_TRUE(drag.view->ran.empty());
  send("drag", R"({"type":"search","q":"x"})");
  engine.done(R"({"apps":[{"name":"Code"}],"moments":[]})");
  engine.done(R"({"apps":[],"moments":[]})");
  EXPECT_EQ(
      drag.view->calls(),
      (std::vector<std::string>{
          R"(searchResult [{"apps":[{"name":"Code"}],"icons":{"Code":"icon:Code"},"moments":[]},""])",
          R"(searchResult [{"apps":[],"moments":[]},""])"}));
  send("cmd", R"({"type":"loadDay","date":"2026-03-04"})");
  engine.done(R"({"day":"2026-03-04","moments":[{"thumb":"frames/3.jpg"}]})");
  EXPECT_EQ(cmd.view->calls(),
            (std::vector<std::string>{
                R"(setDay [{"day":"2026-03-04","moments":[{"thumb":"frames/3.jpg"}]}])"}));
}

TEST_F(BridgeTest, StoredLaunchContextIsCutUsedOnceAndClearedByABlank) {
  send("cmd", R"({"type":"launchContext","id":"a","text":"  )" + std::string(3000, 'c') + R"("})");
  EXPECT_EQ(send("cmd", R"({"type":"launch","id":"a"})"),
            Log{"launch a context '" + std::string(1998, 'c') + "'"});
  EXPECT_EQ(send("cmd", R"({"type":"launch","id":"a"})"), Log{"launch a"});
  send("cmd", R"({"type":"launchContext","id":"a","text":"x"})");
  send("cmd", R"({"type":"launchContext","id":"a","text":" \n"})");
  EXPECT_EQ(send("cmd", R"({"type":"launch","id":"a"})"), Log{"launch a"});
  send("cmd", R"({"type":"launchContext","id":"a","text":"kept"})");
  EXPECT_EQ(send("cmd", R"({"type":"launch","id":"a","prompt":"p"})"),
            Log{"launch a context '' prompt 'p'"});
  EXPECT_EQ(send("cmd", R"({"type":"launch","id":"a"})"), Log{"launch a"});
  send("cmd", R"({"type":"launchContext","id":"plain","text":" ctx "})");
  EXPECT_EQ(send("cmd", R"({"type":"openInClaudeCode","id":"plain"})"),
            (Log{"openClaudeCode plain ' ctx ' none", "trackSession plain s1 Konsole /w p"}));
}

TEST_F(BridgeTest, AKeyOrInviteIsStoredThenPushedAndRefreshedButNeverEchoed) {
  loaded();
  EXPECT_EQ(send("cmd", R"({"type":"setApiKey","key":"  sk-ant-secret \n"})"),
            (Log{"pushData", "refresh", "cmd<- keySaved [null]"}));
  EXPECT_EQ(AppConfig::string("anthropic_api_key"), "sk-ant-secret");
  EXPECT_EQ(AppConfig::string("backend"), "key");
  EXPECT_EQ(send("drag", R"({"type":"setApiKey","key":"INVITE-42"})"),
            (Log{"pushData", "refresh", "drag<- keySaved [null]"}));
  EXPECT_EQ(AppConfig::string("invite"), "INVITE-42");
  EXPECT_EQ(AppConfig::string("backend"), "proxy");
  EXPECT_EQ(AppConfig::string("anthropic_api_key"), "sk-ant-secret");
  EXPECT_EQ(send("cmd", R"({"type":"setApiKey","key":"  "})"), Log{});
}

// A key the configuration cannot take is not lost without a word: the page it was typed
// in hears why (and keeps it), the log names the key, and nothing is refreshed.
TEST_F(BridgeTest, AKeyThatCannotBeSavedIsAnsweredWithWhy) {
  loaded();
  std::filesystem::create_directories(AppConfig::file());  // a folder in the file's place
  const std::string why = AppConfig::file().string() + " is not a regular file";
  for (const auto& [key, name] :
       {std::pair{"sk-ant-typed", "anthropic_api_key"}, std::pair{"INVITE-7", "invite"}}) {
    EXPECT_EQ(send("drag", R"({"type":"setApiKey","key":")" + std::string(key) + "\"}"),
              (Log{"log Tidewell: \"" + std::string(name) + "\" not saved: " + why,
                   "drag<- keySaved [" + Json(why).dump() + "]"}))
        << key;
  }
  std::filesystem::remove(AppConfig::file());
  EXPECT_EQ(AppConfig::string("anthropic_api_key"), "");
  EXPECT_EQ(AppConfig::string("backend"), "");
}

// The key and the route it goes with are one change: when the file cannot take it, the
// page hears why and neither is stored; when it can, both are.
TEST_F(BridgeTest, AKeyAndItsRouteAreSavedAsOneChange) {
  loaded();
  struct Case {
    const char* typed;
    const char* key;
    const char* route;
  } cases[] = {{"sk-ant-typed", "anthropic_api_key", "key"}, {"INVITE-7", "invite", "proxy"}};
  for (const Case& c : cases) {
    std::filesystem::remove(AppConfig::file());
    const std::string message = R"({"type":"setApiKey","key":")" + std::string(c.typed) + "\"}";
    Log said;
    {
      // Room for the credential alone, not for the route beside it.
      testkit::FileSizeLimit full(JsonIO::pretty(Json{{c.key, c.typed}}).size() + 1);
      said = send("drag", message);
    }
    ASSERT_FALSE(said.empty()) << c.typed;
    EXPECT_NE(said.back(), "drag<- keySaved [null]") << c.typed;
    EXPECT_EQ(AppConfig::string(c.key), "") << c.typed;
    EXPECT_EQ(AppConfig::string("backend"), "") << c.typed;
    EXPECT_EQ(send("drag", message), (Log{"pushData", "refresh", "drag<- keySaved [null]"}));
    EXPECT_EQ(AppConfig::string(c.key), c.typed);
    EXPECT_EQ(AppConfig::string("backend"), c.route);
  }
}

// A history the engine could not clear is never answered as cleared: the page that asked
// hears why and keeps its list (no empty list is sent), and the log says so.
TEST_F(BridgeTest, AHistoryThatWasNotClearedIsToldWhyNotAnsweredEmpty) {
  loaded();
  engine.notCleared = "cannot write /s/ask-history.json: File too large";
  const std::string why = "Your questions were not cleared: " + *engine.notCleared;
  for (const std::string page : {"cmd", "drag"})
    EXPECT_EQ(send(page, R"({"type":"clearAskHistory"})"),
              (Log{"clearAskHistory", "log Tidewell: " + why,
                   page + "<- notDone [" + Json(why).dump() + "]"}));
}

// Whatever the desktop (or the bar's size) could not do for a page is told to that page,
// on the item it was asked for or on the page as a whole, and logged: nothing is left as
// if it happened.
TEST_F(BridgeTest, WhatTheDesktopCouldNotDoIsToldOnItsItemOrPage) {
  loaded();
  struct Case {
    std::string message, call;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {R"({"type":"openDeliverable","id":"md"})", "openMarkdown d.md", "md"},
      {R"({"type":"openDraft","id":"file"})", "mailDraft '# from file'", "file"},
      {R"({"type":"focusTerminal","id":"t"})", "front Konsole", "t"},
      {R"({"type":"focusTerminal"})", "front GNOME Terminal", std::nullopt},
      {R"({"type":"openApp","app":"Figma"})", "openApp Figma", std::nullopt},
      {R"({"type":"askAction","action":{"kind":"open_url","url":"https://x.y"}})",
       R"(askAction {"kind":"open_url","url":"https://x.y"})", std::nullopt},
  };
  panels.modeNotKept = "This size is not remembered for next time: disk full";
  EXPECT_EQ(send("cmd", R"({"type":"setMode","mode":"compact"})"),
            (Log{"setMode compact", "log Tidewell: " + *panels.modeNotKept,
                 "cmd<- notDone [" + Json(*panels.modeNotKept).dump() + "]"}));
  for (const Case& c : cases) {
    const std::string why = "not done: " + c.call;
    desktop.failing = {{c.call, why}};
    const std::string args = Json(why).dump() + (c.id ? "," + Json(*c.id).dump() : "");
    EXPECT_EQ(send("cmd", c.message),
              (Log{c.call, "log Tidewell: " + why, "cmd<- notDone [" + args + "]"}))
        << c.message;
  }
}

// With no terminal application, "Open in Claude Code" follows no session, and the page
// it was clicked in says on that item what to install.
TEST_F(BridgeTest, OpenInClaudeCodeWithNoTerminalSaysSoOnTheItemAndFollowsNothing) {
  loaded();
  testing::RecordingDesktop platform;
  AppDesktop real(platform);
  Bridge withRealDesktop{Bridge::Services{engine, panels, real, store, defaults,
                                          [this] { log.push_back("pushData"); }, [] {},
                                          [] { return std::string("{}"); }}};
  log.clear();
  withRealDesktop.handle(drag.host, Json::parse(R"({"type":"openInClaudeCode","id":"plain"})"));
  EXPECT_EQ(log, Log{});  // no session followed
  const std::string told =
      "No terminal application found. Install one (such as GNOME Terminal or Konsole), or set "
      "x-terminal-emulator to yours.";
  EXPECT_EQ(drag.view->calls(),
            std::vector<std::string>{
                "notDone [" + Json("Claude Code did not open. " + told).dump() + ",\"plain\"]"});
}

TEST_F(BridgeTest, UseCaseActionsNeedAnEngineThatOffersThem) {
  struct SampleLike : EngineProtocol {
    void refresh() override {}
    void refreshIfStale() override {}
    void launch(const std::string&) override {}
    void launch(const std::string&, const std::string&) override {}
    void launch(const std::string&, const std::string&,
                const std::optional<std::string>&) override {}
    void agentRun(const std::string&) override {}
    void stop(const std::string&) override {}
    void trackSession(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) override {}
    void ask(const std::string&, TextFn, TextFn) override {}
    void search(const std::string&, const std::optional<std::string>&, TextFn) override {}
    void askHistory(TextFn) override {}
    void clearAskHistory(std::function<void(const std::optional<std::string>&)>) override {}
    void copyContext(const std::string&, TextFn) override {}
    void loadDay(const std::string&, TextFn) override {}
  } sample;
  Bridge plain{Bridge::Services{sample, panels, desktop, store, defaults, [] {}, [] {},
                                [] { return std::string(); }}};
  plain.handle(drag.host, Json::parse(R"({"type":"apply","id":"a"})"));
  EXPECT_TRUE(log.empty());
}

TEST_F(BridgeTest, PullHintIsRemembered) {
  send("drag", R"({"type":"pullHintSeen"})");
  EXPECT_TRUE(defaults.boolean("pullHintSeen"));
}

}  // namespace
}  // namespace tidewell
