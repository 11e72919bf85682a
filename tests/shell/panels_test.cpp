// The drag panel and the command bar over recording platform windows, with the
// panel log in a temporary support folder.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "day/clock.h"
#include "fake_panel.h"
#include "fake_view.h"
#include "manual_loop.h"
#include "shell/command_bar.h"
#include "shell/drag_controller.h"
#include "shell/platform/key_file_defaults.h"
#include "shell/shell_log.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using testing::FakeGlass;
using testing::FakeHost;
using testing::FakePanelWindow;
using testing::ManualLoop;

const Monitor monitor{{0, 0, 2560, 1440}, {0, 28, 2560, 1412}};

// The lines of panels.log without their times ("pull\tshown", ...).
std::vector<std::string> panelLog(const testkit::TempSupport& support) {
  std::vector<std::string> out;
  std::istringstream in(testkit::readFile(support / "panels.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find('\t') + 1));
  return out;
}

// A host whose page has loaded, so calls reach its view at once.
void loaded(FakeHost& page) {
  page.host.load();
  page.host.navigationFinished();
  page.view->ran.clear();
}

class DragPanel : public ::testing::Test {
 protected:
  DragPanel() { loaded(page); }
  Json call(size_t i) {
    std::string c = page.view->calls().at(i);
    return Json::parse(c.substr(c.find(' ') + 1)).at(0);
  }
  std::vector<std::string> functions() {
    std::vector<std::string> out;
    for (const std::string& c : page.view->calls()) out.push_back(c.substr(0, c.find(' ')));
    return out;
  }
  // The phases of the pull the page was told, from call `from` on.
  std::vector<std::string> phases(size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < functions().size(); ++i) {
      if (functions()[i] == "drag") out.push_back(call(i)["phase"]);
    }
    return out;
  }
  // The number of the hold that the page was told last (with a pull's start or end).
  int lastHold() {
    for (size_t i = functions().size(); i-- > 0;) {
      if (functions()[i] == "drag" && call(i).contains("hold")) return call(i)["hold"];
    }
    return 0;
  }
  // The page's glass for a sheet `h` high, saying it has drawn what hold `drawn` asked.
  static Json glassAt(double h, std::optional<int> drawn = std::nullopt) {
    Json g = {{"x", 216}, {"y", 8}, {"w", 740}, {"h", h}, {"a", 1}};
    if (drawn) g["drawn"] = *drawn;
    return g;
  }
  // The page has drawn the pull at its start.
  void startDrawn() { drag.setGlass(glassAt(0, lastHold())); }

  testkit::TempSupport support;
  FakeHost page{"drag"};
  FakePanelWindow window;
  FakeGlass glass;
  ManualLoop loop;
  MemoryDefaults defaults;
  DragController drag{{page.host, window, glass, loop, defaults, [] { return Monitors{monitor}; }}};
  Rect dot{1188, 3, 24, 22};
};

TEST_F(DragPanel, PullUnrollsFollowsAndOpens) {
  drag.begin(dot, {1200, 14});
  EXPECT_EQ(window.frame(), (Rect{1200 - 776, 28, 1220, 1412}));
  EXPECT_TRUE(window.visible());
  EXPECT_EQ(window.inputArea, Rect{});  // clicks pass through while pulling
  EXPECT_FALSE(window.focused());
  EXPECT_EQ(call(0), Json::parse(R"({"phase":"start","x":776.0,"y":-14.0,"inset":0.0,
                                     "lineX":776.0,"lineY":-14.0,"hint":true,
                                     "w":1220,"h":1412,"resized":true,"hold":1})"));
  drag.move({1210, 300.4});
  EXPECT_EQ(call(1), Json::parse(R"({"phase":"move","x":786.0,"y":272.0,"inset":0.0})"));
  drag.end({1210, 500});
  EXPECT_EQ(call(2)["phase"], "end");
  EXPECT_TRUE(window.focused());
  ASSERT_TRUE(window.presses);

  // A click in another application closes it; the page hears "hidden".
  window.presses({10, 700});
  EXPECT_FALSE(window.visible());
  EXPECT_FALSE(window.presses);
  EXPECT_EQ(functions().back(), "hidden");
  EXPECT_EQ(panelLog(support), (std::vector<std::string>{"pull\tshown", "pull\thidden"}));
}

TEST_F(DragPanel, OpenItTakesTheClicksOnItsSheetAndClosesOnAPressAnywhereElseButTheDot) {
  // The panel's frame is (424, 28, 1220, 1412); the page lays its sheet at (216, 8), 560
  // left of the dot, as deep as the pull: 300 for a release at 336.
  struct Case {
    const char* where;
    Point at;
    bool stays;
  };
  const std::vector<Case> cases = {
      {"on the dot, whose own click closes the panel", {1200, 14}, true},
      {"on the sheet", {424 + 216 + 10, 28 + 8 + 10}, true},
      {"beside the sheet, where the panel draws nothing", {424 + 100, 400}, false},
      {"below the sheet", {424 + 600, 28 + 8 + 300 + 5}, false},
      {"in another application", {10, 700}, false}};
  for (const Case& c : cases) {
    drag.begin(dot, {1200, 14});
    drag.setGlass(glassAt(300, lastHold()));
    EXPECT_EQ(window.inputArea, Rect{});
    drag.end({1210, 336});
    EXPECT_EQ(window.inputArea, (Rect{216, 8, 740, 300}));
    window.presses(c.at);
    EXPECT_EQ(window.visible(), c.stays) << c.where;
    drag.hide();
    EXPECT_EQ(window.inputArea, Rect{});
  }

  // A pull that began before the tray sized the dot (just after start): a click on the
  // dot where it is now still closes the panel as the dot's own.
  drag.locateDot([&] { return dot; });
  drag.begin(Rect{1199, 3, 1, 1}, {1200, 14});
  drag.end({1210, 500});
  window.presses({1190, 20});
  EXPECT_TRUE(window.visible());
  drag.hide();

  // The sheet takes its place at once, drawn or not yet, and grows as it opens; the clicks
  // it takes with it.
  drag.begin(dot, {1200, 14});
  drag.end({1210, 500});
  EXPECT_EQ(window.inputArea, (Rect{216, 8, 740, 464}));
  drag.setGlass(glassAt(760, lastHold()));
  window.markedFrame();
  EXPECT_EQ(window.inputArea, (Rect{216, 8, 740, 760}));
}

// The page may still show what it drew before a pull (the day the pull before opened, a
// sheet laid out for the panel's earlier size), and may lag the pointer. Through the
// pull the panel draws the sheet's glass where the page lays the sheet out for the
// pointer, whatever the page has drawn or says; from the pull's start the window shows
// the page only from its frame marked with that start.
TEST_F(DragPanel, PulledTheSheetsGlassFollowsThePointerAndThePageShowsFromItsMarkedStart) {
  for (const std::string pull : {"first", "later"}) {
    drag.begin(dot, {1200, 14});
    // The page waits for the panel's new size only when the panel took one for this pull.
    EXPECT_EQ(call(functions().size() - 1)["resized"], pull == "first") << pull;
    EXPECT_TRUE(window.visible()) << pull;
    const int start = lastHold();
    EXPECT_EQ(window.heldUntil, start) << pull;
    EXPECT_FALSE(glass.visible) << pull;  // the pointer is still on the dot
    drag.setGlass(glassAt(120));          // laid out before the panel took its size
    EXPECT_FALSE(glass.visible) << pull;
    drag.move({1210, 300});
    EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 264})) << pull;
    EXPECT_TRUE(glass.visible) << pull;
    // The page's answer lays out the start, shallower than the pointer: the glass stays.
    drag.setGlass(glassAt(16, start));
    EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 264})) << pull;
    EXPECT_EQ(window.heldUntil, start) << pull;  // until the frame the page answered with
    window.markedFrame();
    EXPECT_FALSE(window.heldUntil) << pull;
    EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 264})) << pull;
    drag.setGlass(glassAt(262));
    EXPECT_EQ(glass.frame.h, 264) << pull;
    drag.move({1210, 320});
    EXPECT_EQ(glass.frame.h, 284) << pull;
    drag.end({1210, 336});
    drag.setGlass(glassAt(760, lastHold()));
    window.markedFrame();
    drag.hide();
  }
}

// Once the pull has ended, the frames and glass of the pull the page has yet to draw are
// not shown. The panel shows the sheet's glass alone, where the page lays the sheet out
// for the release, until the window has the page's frame marked with that end; then the
// page with the glass it gave last.
TEST_F(DragPanel, ReleasedItShowsTheSheetsGlassAloneUntilTheWindowHasThePagesAnswer) {
  const Rect released{216, 8, 740, 300};
  drag.begin(dot, {1200, 14});
  startDrawn();
  window.markedFrame();
  drag.setGlass(glassAt(250));  // the page is a step behind
  drag.end({1210, 336});
  EXPECT_EQ(call(1)["hold"], 2);
  for (const Json& given :
       {glassAt(120), glassAt(760), glassAt(760, 7), glassAt(760, 1), glassAt(700, 2)}) {
    drag.setGlass(given);
    EXPECT_EQ(window.heldUntil, 2) << given;
    EXPECT_EQ(glass.frame, released) << given;
    EXPECT_TRUE(glass.visible) << given;
    EXPECT_EQ(window.inputArea, released) << given;
  }
  // The page's frames show from the one marked with the end's answer, and its glass.
  window.markedFrame();
  EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 700}));
  EXPECT_EQ(window.inputArea, (Rect{216, 8, 740, 700}));
  drag.setGlass(glassAt(600));
  EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 600}));
  EXPECT_EQ(window.inputArea, (Rect{216, 8, 740, 600}));

  // A page that has drawn nothing of the pull yet: the sheet all the same.
  drag.hide();
  drag.begin(dot, {1200, 14});
  drag.end({1210, 336});
  EXPECT_TRUE(glass.visible);
  EXPECT_EQ(glass.frame, released);

  // Hidden, or pulled again, before the page answered: the late answer is left aside.
  drag.end({1210, 336});  // no pull under way: nothing to answer
  for (bool hidden : {true, false}) {
    drag.begin(dot, {1200, 14});
    drag.end({1210, 336});
    const int n = lastHold();
    ASSERT_EQ(window.heldUntil, n);
    if (hidden) {
      drag.hide();
      EXPECT_FALSE(window.heldUntil);
    } else {
      drag.begin(dot, {1200, 14});
    }
    drag.setGlass(glassAt(760, n));
    EXPECT_EQ(glass.visible, false) << hidden;
    EXPECT_EQ(window.heldUntil, hidden ? std::nullopt : std::optional<uint64_t>(n + 1)) << hidden;
    drag.hide();
  }
}

// Every hold ends. A page loaded again (its web process died, say) knows nothing of the
// pull: it is told the pull again, from its start, and the panel shows it once it has
// drawn that. A page that took what it was told and does not answer within the limit is
// shown as it is, with the glass it last gave; one that answered, from its answering
// frame, whenever that reaches the window.
TEST_F(DragPanel, EveryHoldEndsAPageLoadedAgainIsToldThePullAndOneThatDoesNotAnswerIsShown) {
  struct Case {
    const char* what;
    bool released;  // the pull was let go before the page loaded again
    std::vector<std::string> toldAgain;
  };
  const std::vector<Case> cases = {{"loaded again as the pull is let go", true, {"start", "end"}},
                                   {"loaded again during the pull", false, {"start"}}};
  for (const Case& c : cases) {
    drag.begin(dot, {1200, 14});
    startDrawn();
    drag.move({1210, 300});
    drag.setGlass(glassAt(264));
    if (c.released) drag.end({1210, 336});
    const Json before = call(functions().size() - 1);
    const size_t told = functions().size();
    page.host.navigationStarted();
    page.host.navigationFinished();
    EXPECT_EQ(phases(told), c.toldAgain) << c.what;
    EXPECT_EQ(call(told)["resized"], false) << c.what;  // the new document has the panel's size
    EXPECT_EQ(window.heldUntil, lastHold()) << c.what;
    EXPECT_EQ(call(functions().size() - 1)["y"], before["y"]) << c.what;
    const Rect held{216, 8, 740, c.released ? 300.0 : 264.0};
    EXPECT_EQ(glass.frame, held) << c.what;
    drag.setGlass(glassAt(c.released ? 760 : 250, lastHold()));
    EXPECT_EQ(glass.frame, held) << c.what;
    EXPECT_EQ(window.heldUntil, lastHold()) << c.what;
    window.markedFrame();
    EXPECT_EQ(glass.frame, (Rect{216, 8, 740, c.released ? 760.0 : 264.0})) << c.what;
    drag.hide();
  }
  // Hidden, the panel tells a page loaded again nothing.
  const size_t told = functions().size();
  page.host.navigationStarted();
  page.host.navigationFinished();
  EXPECT_TRUE(phases(told).empty());

  // The page took the end and gave a glass, but never the answer.
  drag.begin(dot, {1200, 14});
  startDrawn();
  drag.end({1210, 336});
  drag.setGlass(glassAt(500));
  loop.advance(DragController::answerLimit - 1ms);
  EXPECT_TRUE(window.heldUntil);
  loop.advance(1ms);
  EXPECT_FALSE(window.heldUntil);
  EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 500}));
  drag.hide();
  // The page answered: the window waits for the frame marked with the answer, however
  // long it takes to come, and shows the sheet's glass meanwhile.
  drag.begin(dot, {1200, 14});
  startDrawn();
  drag.end({1210, 336});
  drag.setGlass(glassAt(760, lastHold()));
  loop.advance(DragController::answerLimit * 3);
  EXPECT_EQ(window.heldUntil, lastHold());
  EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 300}));
  window.markedFrame();
  EXPECT_EQ(glass.frame, (Rect{216, 8, 740, 760}));
  drag.hide();
  // The limit counts from when the page took what it was told: a page busy with a day
  // meanwhile takes the start after it.
  page.view->holdPushes = true;
  page.host.setData(R"({"items":[]})");
  drag.begin(dot, {1200, 14});
  loop.advance(DragController::answerLimit * 10);
  EXPECT_TRUE(window.heldUntil);
  page.view->held.at(0)(std::nullopt);
  EXPECT_EQ(phases().back(), "start");
  loop.advance(DragController::answerLimit);
  EXPECT_FALSE(window.heldUntil);
}

// A page whose web process dies as a pull begins, as it is let go or once it took the
// release is loaded again. The new document takes the day before it is told the pull
// again, so the frame that answers shows the day (never "Nothing left open" over a day
// that has items); and the holds of the page that died, whether their call failed with it
// or it took them, never end by the limit while the new page comes, however long that
// takes: only the new page's own do, from when it took them.
TEST_F(DragPanel, APageLoadedAgainTakesTheDayFirstAndTheDeadPagesHoldsNeverRunTheLimit) {
  struct Day : BridgeDelegate {
    void bridge(WebHost&, const Json&) override {}
    std::string currentPayload() override { return R"({"items":[{"id":"a"}]})"; }
  } day;
  page.host.delegate = &day;
  struct Case {
    const char* what;
    bool released;  // the pull was let go before the process died
    bool failed;    // the hold's call failed with the process (else the page took it)
    std::vector<std::string> toldAgain;
  };
  const std::vector<Case> cases = {
      {"dies as the pull begins, its start failing", false, true, {"start"}},
      {"dies as the pull is let go, its end failing", true, true, {"start", "end"}},
      {"dies once it took the release", true, false, {"start", "end"}}};
  for (const Case& c : cases) {
    const std::string crashed = c.failed ? "WebProcess CRASHED" : "";
    page.view->failWith = c.released ? "" : crashed;
    drag.begin(dot, {1200, 14});
    if (c.released) {
      startDrawn();
      window.markedFrame();
      drag.move({1210, 300});
      page.view->failWith = crashed;
      drag.end({1210, 336});
    }
    page.view->failWith.clear();
    page.host.processDied();
    // The new web process takes its time to start.
    loop.advance(DragController::answerLimit * 3);
    EXPECT_EQ(window.heldUntil, lastHold()) << c.what;
    page.view->holdPushes = true;
    const size_t loaded = page.view->calls().size();
    page.host.navigationStarted();
    page.host.navigationFinished();
    // Its day first: the pull waits until the page has taken it, and so does the limit.
    EXPECT_EQ(page.view->calls().size(), loaded + 1) << c.what;
    EXPECT_EQ(page.view->calls().at(loaded), R"(setData {"items":[{"id":"a"}]})") << c.what;
    loop.advance(DragController::answerLimit * 3);
    EXPECT_TRUE(window.heldUntil) << c.what;
    ASSERT_FALSE(page.view->held.empty()) << c.what;
    page.view->held.back()(std::nullopt);
    EXPECT_EQ(phases(loaded), c.toldAgain) << c.what;
    // The new page took the pull and does not answer: its own limit, from then.
    loop.advance(DragController::answerLimit - 1ms);
    EXPECT_EQ(window.heldUntil, lastHold()) << c.what;
    loop.advance(1ms);
    EXPECT_FALSE(window.heldUntil) << c.what;
    page.view->holdPushes = false;
    drag.hide();
  }
}

// A day that comes during a pull reaches the page once the window shows the page's frame
// that answers the release: meanwhile the page follows the pointer and opens the sheet
// with what it holds ("Loading your day…", say), rather than taking seconds over a large
// day while the panel waits for it, and the answering frame shows before the day is
// handed over. A page that never answers has the day once it is shown as it is.
TEST_F(DragPanel, ADayThatComesDuringAPullWaitsUntilTheWindowShowsTheOpenedSheet) {
  const std::vector<std::string> pull = {"drag", "drag", "drag"};
  drag.begin(dot, {1200, 14});
  page.host.setData(R"({"items":[{"id":"a"}]})");
  startDrawn();
  window.markedFrame();
  drag.move({1210, 300});
  page.host.setData(R"({"items":[{"id":"b"}]})");  // the newer day replaces the one waiting
  drag.end({1210, 336});
  EXPECT_EQ(functions(), pull);
  drag.setGlass(glassAt(760, lastHold()));
  loop.advance(DragController::answerLimit * 3);  // its frame comes late
  EXPECT_EQ(functions(), pull);
  window.markedFrame();
  loop.drain();  // once the window has drawn that frame
  EXPECT_EQ(page.view->calls().back(), R"(setData {"items":[{"id":"b"}]})");
  drag.hide();
  // The page took the release and never answered.
  drag.begin(dot, {1200, 14});
  startDrawn();
  window.markedFrame();
  drag.end({1210, 336});
  page.host.setData(R"({"items":[{"id":"c"}]})");
  loop.advance(DragController::answerLimit - 1ms);
  EXPECT_NE(page.view->calls().back(), R"(setData {"items":[{"id":"c"}]})");
  loop.advance(1ms);
  EXPECT_EQ(page.view->calls().back(), R"(setData {"items":[{"id":"c"}]})");
  drag.hide();
  // Hidden before the page answered: the day goes to the page at once.
  const size_t told = functions().size();
  drag.begin(dot, {1200, 14});
  page.host.setData(R"({"items":[]})");
  drag.hide();
  EXPECT_EQ(page.view->calls().at(told + 1), R"(setData {"items":[]})");
}

TEST_F(DragPanel, HintUntilSeenAndMovesOutsideAPullDoNothing) {
  drag.end({1, 1});  // no pull begun
  drag.move({1, 1});
  EXPECT_TRUE(page.view->calls().empty());
  EXPECT_FALSE(window.visible());

  drag.begin(dot, {1200, 14});
  defaults.setBool("pullHintSeen", true);
  drag.begin(dot, {1200, 14});  // again while shown: no second "shown" line
  EXPECT_EQ(call(0)["hint"], true);
  EXPECT_EQ(call(1)["hint"], false);

  drag.hide();
  drag.move({1, 1});  // the rest of a pull hidden half-way
  drag.end({1, 1});
  drag.hide();  // already hidden: the page still hears it, the log does not
  EXPECT_EQ(functions(), (std::vector<std::string>{"drag", "drag", "hidden", "hidden"}));
  EXPECT_EQ(panelLog(support), (std::vector<std::string>{"pull\tshown", "pull\thidden"}));
}

TEST_F(DragPanel, ScriptedPullMovesTenTimesThirtyMillisecondsApart) {
  drag.unroll(dot, 400);
  EXPECT_EQ(functions().size(), 1u);
  loop.advance(29ms);
  EXPECT_EQ(functions().size(), 1u);
  loop.advance(1ms);
  EXPECT_EQ(functions().size(), 2u);
  loop.advance(270ms);
  std::vector<std::string> phases;
  for (size_t i = 0; i < functions().size(); ++i) phases.push_back(call(i)["phase"]);
  EXPECT_EQ(phases.size(), 12u);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "move"), 10);
  EXPECT_EQ(phases.back(), "end");
  // The last position is `depth` below the dot's centre: 14 - 28 + 400.
  EXPECT_EQ(call(11)["y"], 386.0);
  EXPECT_TRUE(window.focused());
}

TEST_F(DragPanel, GlassMessagesPlaceTheBackdrop) {
  drag.begin(dot, {1200, 14});
  drag.end({1210, 336});
  window.markedFrame();
  drag.setGlass(Json::parse(R"({"x":10.4,"y":20.6,"w":100,"h":50,"a":1.7})"));
  EXPECT_TRUE(glass.visible);
  EXPECT_EQ(glass.frame, (Rect{10, 20, 101, 51}));
  EXPECT_EQ(glass.alpha, 1);
  drag.setGlass(Json::parse(R"({"x":"10","w":100})"));  // malformed: an empty region
  EXPECT_FALSE(glass.visible);
  drag.setGlass(Json::parse(R"({"x":10.4,"y":20.6,"w":100,"h":50,"a":1})"));
  EXPECT_TRUE(glass.visible);
  glass.changes.clear();
  // Hidden with the panel, and applied afresh on the next pull.
  drag.hide();
  drag.begin(dot, {1200, 14});
  drag.end({1210, 336});
  EXPECT_EQ(glass.changes, (std::vector<std::string>{"hide", "show", "frame", "alpha"}));
}

TEST(GlassBackdrop, OnlyChangesReachTheSurface) {
  FakeGlass surface;
  GlassBackdrop glass(surface);
  struct Step {
    Rect region;
    double alpha;
    std::vector<std::string> changes;
  } steps[] = {
      {{0, 0, 300, 40}, 0.5, {"show", "frame", "alpha"}},
      {{0, 0, 300, 40}, 0.5, {}},        // the same again: nothing
      {{0, 0, 300, 40}, -3, {"hide"}},   // transparent
      {{0, 0, 300, 40}, 0.005, {}},      // still transparent: already hidden
      {{0, 0, 300, 40}, 0.5, {"show"}},  // frame and alpha as last applied
      {{0, 0, 300, 1}, 0.5, {"hide"}},   // flat
      {{0, 0, 300, 40}, 0.8, {"show", "alpha"}},
      {{0, 0, 1, 40}, 0.8, {"hide"}},  // narrow
      {{5, 0, 300, 40}, 0.8, {"show", "frame"}},
  };
  for (const Step& s : steps) {
    surface.changes.clear();
    glass.update(s.region, s.alpha);
    EXPECT_EQ(surface.changes, s.changes) << s.region.x << " " << s.region.h << " " << s.alpha;
  }
}

class CommandBar : public ::testing::Test {
 protected:
  CommandBar() { loaded(page); }
  CommandBarController make() {
    return CommandBarController({page.host, window, defaults, [] { return Monitors{monitor}; },
                                 [] {
                                   return Point{100, 100};
                                 }});
  }
  Json lastShow() {
    std::string c = page.view->calls().back();
    return Json::parse(c.substr(c.find(' ') + 1)).at(0);
  }

  testkit::TempSupport support;
  FakeHost page{"cmd"};
  FakePanelWindow window;
  MemoryDefaults defaults;
};

TEST_F(CommandBar, SizesFollowTheModeAndTheRunView) {
  EXPECT_EQ(CommandBarController::size(CommandBarController::Mode::compact, false),
            (Size{760, 420}));
  EXPECT_EQ(CommandBarController::size(CommandBarController::Mode::expanded, false),
            (Size{1000, 600}));
  for (auto mode : {CommandBarController::Mode::compact, CommandBarController::Mode::expanded}) {
    EXPECT_EQ(CommandBarController::size(mode, true), (Size{760, 620}));
  }

  CommandBarController bar = make();
  bar.show("it-1", true);
  EXPECT_EQ(window.frame(), PanelGeometry::commandBarFrame(monitor, 760, 620));
  EXPECT_EQ(lastShow(), Json::parse(R"({"mode":"expanded","id":"it-1","run":true})"));
  // In the run view losing the keyboard keeps it open; hiding clears the run view.
  bar.lostFocus(false);
  EXPECT_TRUE(window.visible());
  bar.hide();
  EXPECT_FALSE(bar.runView());
  bar.show(std::nullopt, false);
  EXPECT_EQ(window.frame(), PanelGeometry::commandBarFrame(monitor, 1000, 600));
  EXPECT_EQ(lastShow(), Json::parse(R"({"mode":"expanded"})"));
  bar.lostFocus(false, 1);
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(page.view->calls().back(), "hidden []");
  size_t calls = page.view->calls().size();
  bar.hide();  // already hidden: the page does not hear it again
  EXPECT_EQ(page.view->calls().size(), calls);
  EXPECT_EQ(panelLog(support),
            (std::vector<std::string>{"cmd\tshown", "cmd\thidden", "cmd\tshown", "cmd\thidden"}));
}

TEST_F(CommandBar, ModeIsKeptAcrossLaunches) {
  defaults.setString("cmdMode", "sideways");
  EXPECT_EQ(make().mode(), CommandBarController::Mode::expanded);
  {
    CommandBarController bar = make();
    bar.setMode("expanded");  // the current mode: nothing written
    EXPECT_EQ(defaults.string("cmdMode"), "sideways");
    bar.setMode("compact");  // hidden: stored without a resize
    bar.setMode("tiny");
    EXPECT_EQ(bar.mode(), CommandBarController::Mode::compact);
    EXPECT_TRUE(window.animated.empty());
  }
  EXPECT_EQ(defaults.string("cmdMode"), "compact");
  CommandBarController bar = make();
  EXPECT_EQ(bar.mode(), CommandBarController::Mode::compact);
  bar.show(std::nullopt, false);
  EXPECT_EQ(window.frame().w, 760);
  bar.setMode("expanded");  // visible: animated about the centre, top kept
  ASSERT_EQ(window.animated.size(), 1u);
  Rect before = PanelGeometry::commandBarFrame(monitor, 760, 420);
  EXPECT_EQ(window.animated[0], PanelGeometry::resized(before, 1000, 600));
}

// A size the defaults file cannot keep is the bar's for now, and the bar says it is not
// remembered: the toggle is not taken as kept.
TEST_F(CommandBar, ASizeThatCannotBeRememberedSaysSo) {
  testkit::TempDir dir;
  KeyFileDefaults file(dir / "defaults.ini");
  CommandBarController bar({page.host, window, file, [] { return Monitors{monitor}; },
                            [] {
                              return Point{100, 100};
                            }});
  std::optional<std::string> why;
  {
    testkit::FileSizeLimit full(1);
    why = bar.setMode("compact");
  }
  ASSERT_TRUE(why);
  EXPECT_TRUE(why->starts_with("This size is not remembered for next time: ")) << *why;
  EXPECT_EQ(bar.mode(), CommandBarController::Mode::compact);
  EXPECT_EQ(file.string("cmdMode"), std::nullopt);
  EXPECT_EQ(bar.setMode("expanded"), std::nullopt);
  EXPECT_EQ(file.string("cmdMode"), "expanded");
}

TEST_F(CommandBar, IslandsThatMoveAreAnimatedOnesThatComeOrGoAreNot) {
  CommandBarController bar = make();
  bar.show(std::nullopt, false);
  bar.setIslands(63, 10);   // the upper island comes
  bar.setIslands(120, 10);  // it grows
  bar.setIslands(120, 10);  // the same split: nothing
  bar.setIslands(120, 16);  // the gap widens
  bar.setIslands(0, 16);    // it goes
  EXPECT_EQ(window.layoutsAnimated, (std::vector<bool>{false, true, true, false}));
  ASSERT_EQ(window.layouts.size(), 4u);
  EXPECT_EQ(window.layouts[1].top, 120);
  EXPECT_EQ(window.layouts[2].gap, 16);
}

// The "command bar shown" lines that `act` logs, from the bar's name on.
std::vector<std::string> shownLines(const std::function<void()>& act) {
  ::testing::internal::CaptureStderr();
  act();
  plogFlush();
  std::istringstream err(::testing::internal::GetCapturedStderr());
  std::vector<std::string> out;
  for (std::string line; std::getline(err, line);) {
    size_t at = line.find("command bar shown");
    if (at != std::string::npos) out.push_back(line.substr(at));
  }
  return out;
}

TEST_F(CommandBar, TheShownLineWaitsForTheKeyboard) {
  window.grantsFocus = false;  // the keyboard comes later, if at all
  CommandBarController bar = make();
  EXPECT_TRUE(shownLines([&] { bar.show(std::nullopt, false); }).empty());
  auto focusIn = [&] {
    window.focused_ = true;
    window.onFocusIn();
  };
  EXPECT_EQ(shownLines(focusIn),
            (std::vector<std::string>{"command bar shown (expanded, key: true)"}));
  EXPECT_TRUE(shownLines(focusIn).empty());  // the same showing: logged once
  EXPECT_TRUE(shownLines([&] { bar.hide(); }).empty());

  window.focused_ = false;
  EXPECT_EQ(shownLines([&] {
              bar.show(std::nullopt, false);
              bar.hide();  // never got the keyboard
            }),
            (std::vector<std::string>{"command bar shown (expanded, key: false)"}));
}

TEST(Islands, SplitClampsAndReportsChanges) {
  Islands islands;
  EXPECT_TRUE(islands.split(900, 55, 600));  // top cut to height - 40, gap to 40
  EXPECT_EQ(islands.top, 560);
  EXPECT_EQ(islands.gap, 40);
  EXPECT_FALSE(islands.split(900, 55, 600));
  EXPECT_TRUE(islands.split(62.5, -4, 600));
  EXPECT_EQ(islands.top, 63);
  EXPECT_EQ(islands.gap, 0);
  EXPECT_EQ(islands.upper(760), (Rect{0, 0, 760, 63}));
  EXPECT_EQ(islands.lower(760, 600), (Rect{0, 63, 760, 537}));
  EXPECT_TRUE(islands.split(-20, 10, 30));
  EXPECT_EQ(islands.top, 0);
  EXPECT_EQ(islands.upper(760), Rect{});
  EXPECT_EQ(islands.lower(760, 600), (Rect{0, 0, 760, 600}));
}

}  // namespace
}  // namespace tidewell
