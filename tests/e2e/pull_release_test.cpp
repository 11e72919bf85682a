// The drag panel from the release of a pull until the opened day is whole, frame by
// frame, as users get it (the release build, on the sample day, over a desktop window of
// one colour, at full HD and at 2560x1440 at scale 2, without a compositor and with one;
// WebKit drawing the pages plainly, as it does without a GPU, and compositing them).
// Its page may lag the pointer. With its web processes stopped as the pull is let go
// (after the page has drawn the pull, or before it has drawn any of it), the panel
// answers the release on its own: the sheet's glass below the dot and nothing of the
// pull. Once they go on, no frame until the day is whole loses the sheet, shows the pull
// (its line from the dot, its prompt), shows the sheet without its day or draws anything
// beside the sheet's column; nor does one when they die as the pull is let go. From
// the press of a first and of a later pull on, the frames show that pull's sheet alone:
// none loses it once it showed, none shows a pixel black (a clear one without a
// compositor). Each case runs beside a busy loop for the processor ctest gives it, as a
// loaded machine has none to spare.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "day/clock.h"
#include "e2e/app_session.h"
#include "shell/panel_geometry.h"
#include "testkit/busy_loops.h"
#include "testkit/large_day.h"
#include "testkit/panel_reading.h"
#include "testkit/patience.h"
#include "testkit/window_beneath.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using e2e::Box;
using testkit::eventually;
using testkit::PullFrames;
using testkit::ReleaseFrames;
using testkit::ScreenPicture;

// Sends `signal` to the web processes of the application `app`: those it reached.
std::vector<int> signalPages(int app, int signal) {
  std::vector<int> reached;
  for (int pid : testkit::descendants(app)) {
    if (testkit::readFile("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) ==
            0 &&
        ::kill(pid, signal) == 0)
      reached.push_back(pid);
  }
  return reached;
}

// The application's web processes stopped (SIGSTOP) for the life of the object: its
// pages draw nothing and answer nothing meanwhile, whatever the time it takes.
class StoppedPages {
 public:
  explicit StoppedPages(int app) : stopped_(signalPages(app, SIGSTOP)) {}
  ~StoppedPages() {
    for (int pid : stopped_) ::kill(pid, SIGCONT);
  }
  StoppedPages(const StoppedPages&) = delete;
  StoppedPages& operator=(const StoppedPages&) = delete;
  size_t count() const { return stopped_.size(); }

 private:
  std::vector<int> stopped_;
};

struct Screen {
  const char* name;
  int width, height, scale;
  bool compositor;
  bool composited = false;  // WebKit composites the page, as it does on a GPU
};
void PrintTo(const Screen& s, std::ostream* out) { *out << s.name; }

class PullRelease : public e2e::AppSession, public ::testing::WithParamInterface<Screen> {
 protected:
  PullRelease()
      : AppSession(std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height)) {
    binary = usersBuild;
    scale = GetParam().scale;
    extraEnv["TIDEWELL_DEBUG"] = "";
    if (GetParam().composited) extraEnv["WEBKIT_FORCE_COMPOSITING_MODE"] = "1";
  }

  // The boxes (page coordinates) of the drag page's elements `ids`, once the script
  // expression `ready` holds in the page.
  std::optional<std::vector<Box>> pageBoxes(const std::string& ready,
                                            const std::vector<std::string>& ids) {
    const std::string tag = "Tidewell[drag] warn: boxes ";
    std::string script = "var b = ['boxes', " + ready + "]; for (var id of [";
    for (const std::string& id : ids) script += "'" + id + "',";
    script +=
        "]) { var r = document.getElementById(id).getBoundingClientRect(); "
        "b.push(Math.round(r.left), Math.round(r.top), Math.round(r.width), "
        "Math.round(r.height)); } console.warn.apply(console, b)";
    std::optional<std::vector<Box>> found;
    eventually(
        [&] {
          const size_t before = lines(tag).size();
          if (!debug("js:drag:" + script) ||
              !eventually([&] { return lines(tag).size() > before; }, 30s))
            return false;
          const std::string line = lines(tag).back();
          std::istringstream said(line.substr(line.find(tag) + tag.size()));
          std::string holds;
          said >> holds;
          if (holds != "true") return false;
          std::vector<Box> boxes(ids.size());
          for (Box& b : boxes) said >> b.x >> b.y >> b.w >> b.h;
          found = boxes;
          return true;
        },
        testkit::patience);
    return found;
  }
  Box onScreen(const Box& page) const {
    return {window.x + page.x * scale, window.y + page.y * scale, page.w * scale, page.h * scale};
  }

  // Presses the dot and pulls it down to `depth` (unscaled pixels) in small steps, as a
  // hand does; does not let go.
  void pullDown() {
    const std::string x = std::to_string(dot.cx());
    std::vector<std::string> gesture = {
        "mousemove", x, std::to_string(dot.cy()), "mousedown", "1", "sleep", "0.15"};
    for (int y = 30; y <= depth; y += 20) {
      for (const std::string& a : {std::string("mousemove"), x, std::to_string(y * scale),
                                   std::string("sleep"), std::string("0.025")})
        gesture.push_back(a);
    }
    xdotool(gesture);
  }

  // Frames that show what they must not: how many of each kind, where the first of each
  // kind is kept and when the first and the last were read; and how many frames were read
  // while pulled and after the release.
  struct Faults {
    using Clock = std::chrono::steady_clock;
    int pulled = 0, released = 0;
    bool shown = false;        // a frame of the pull has shown its sheet
    bool shownPulled = false;  // one had before the pull was let go
    std::map<std::string, int> counts;
    std::map<std::string, std::string> first;
    std::map<std::string, std::pair<Clock::time_point, Clock::time_point>> spans;
  };
  void note(Faults& faults, const ScreenPicture& frame, const std::string& name,
            std::initializer_list<std::pair<const char*, bool>> kinds) const {
    for (const auto& [kind, seen] : kinds) {
      if (!seen) continue;
      const auto now = Faults::Clock::now();
      if (faults.counts[kind]++ == 0) {
        faults.first[kind] = keep(frame, name + "-" + kind);
        faults.spans[kind].first = now;
      }
      faults.spans[kind].second = now;
    }
  }
  // A frame while the pull is under way, read with the pointer where it is now.
  void notePulled(Faults& faults, const ScreenPicture& frame, const std::string& name,
                  const PullFrames& reading) const {
    ++faults.pulled;
    const std::optional<Box> pointer = screen->pointer();
    ASSERT_TRUE(pointer);
    const PullFrames::Frame f = reading.read(frame, pointer->y);
    note(faults, frame, name,
         {{"away-from-the-column", f.away},
          {"deeper-than-the-pointer", f.deeper},
          {"with-the-earlier-day", f.earlierDay},
          {"without-the-sheet-it-showed", faults.shown && !f.sheet},
          {"with-black", frame.blackened(*before, screen->box()) > 0}});
    faults.shown = faults.shown || f.sheet;
  }
  void noteReleased(Faults& faults, const ScreenPicture& frame, const std::string& name,
                    const ReleaseFrames::Frame& f) const {
    ++faults.released;
    note(faults, frame, name,
         {{"without-the-sheet", f.noPanel},
          {"with-the-pulls-line", f.line},
          {"with-the-pulls-prompt", f.prompt},
          {"away-from-the-column", f.away},
          {"without-the-day", f.dayless},
          {"with-black", frame.blackened(*before, screen->box()) > 0}});
  }
  void expectNone(const Faults& faults, const std::string& what) const {
    std::cout << what << ": " << faults.pulled << " frames while pulled, " << faults.released
              << " after the release\n";
    for (const auto& [kind, count] : faults.counts) {
      const auto [first, last] = faults.spans.at(kind);
      EXPECT_EQ(count, 0)
          << what << ": " << count << " of " << faults.pulled + faults.released << " frames "
          << kind << ", read over "
          << std::chrono::duration_cast<std::chrono::milliseconds>(last - first).count()
          << " ms: " << faults.first.at(kind);
    }
  }

  // Reads every frame until the page's open sheet is whole; where the page says the sheet
  // is. Until a frame shows the sheet without the pull's line, a frame is read as one of the
  // pull (by `pulling`, when given), from then on as one after the release.
  std::optional<Box> untilWhole(const std::string& name, const ReleaseFrames& reading,
                                const PullFrames* pulling, ScreenPicture& frame, Faults& faults) {
    auto said = std::async(std::launch::async, [this] {
      return pageBoxes("document.body.classList.contains('open')", {"sheet"});
    });
    std::optional<Box> sheet;
    bool released = pulling == nullptr;
    bool titled = false;  // a frame after the release has shown the page
    const auto limit =
        std::chrono::steady_clock::now() + testkit::patience;  // a panel that never opens
    for (bool whole = false; !whole && std::chrono::steady_clock::now() < limit;) {
      frame.readAgain(*screen);
      const ReleaseFrames::Frame f = reading.read(frame);
      released = released || (!f.line && !f.noPanel);
      if (released) {
        noteReleased(faults, frame, name, f);
        if (!titled && f.titled) keep(frame, name + "-first-page-frame");
        titled = titled || f.titled;
      } else {
        notePulled(faults, frame, name, *pulling);
      }
      if (!sheet && said.wait_for(0s) == std::future_status::ready) {
        const auto boxes = said.get();
        if (!boxes) break;
        sheet = onScreen((*boxes)[0]);
      }
      if (sheet) {
        const int s = scale;
        const Box title{sheet->x + 16 * s, sheet->y + 8 * s, sheet->w - 32 * s, 32 * s};
        const Box cards{sheet->x + sheet->w * 2 / 5, sheet->y + sheet->h * 3 / 5,
                        sheet->w * 3 / 5 - 16 * s, 40 * s};
        whole = released && !f.wrong() && frame.drawn(title) && frame.drawn(cards);
      }
    }
    const std::string last = keep(frame, name + "-whole");
    EXPECT_TRUE(sheet) << "the page never said where its open sheet is: " << last << "\n" << log();
    // Whether the page answers within the hold's limit is the machine's matter (WebKit's
    // first composited frame on software GL takes seconds at a high load); what shows
    // meanwhile is the test's.
    for (const std::string& late : lines("in time; shown as it is")) std::cout << late << "\n";
    return sheet;
  }

  // Lets the pull go with the pages `stopped`, expects the
  // panel to answer on its own, then lets the pages go on and reads every frame until
  // the page's open sheet is whole.
  void letGo(const std::string& name, const ReleaseFrames& reading,
             std::unique_ptr<StoppedPages> stopped) {
    ASSERT_GT(stopped->count(), 0u) << "no web process to stop";
    xdotool({"mouseup", "1"});
    ScreenPicture frame(*screen);
    EXPECT_TRUE(eventually([&] { return frame.readAgain(*screen) && !reading.read(frame).wrong(); },
                           testkit::patience))
        << "with its page stopped, the panel did not answer the release with the sheet alone: "
        << keep(frame, name + "-stopped");
    keep(frame, name + "-answered");
    stopped.reset();
    Faults faults;
    untilWhole(name, reading, nullptr, frame, faults);
    expectNone(faults, name);
  }

  // The day a pull opened: the screen once it was whole, and where its sheet is.
  struct Opened {
    std::unique_ptr<ScreenPicture> picture;
    Box sheet;
  };
  // Waits until the screen comes to rest with nothing of the panel on it.
  void closed() {
    ASSERT_TRUE(eventually([&] { return windows(700).empty(); })) << log();
    std::unique_ptr<ScreenPicture> last;
    ASSERT_TRUE(eventually([&] {
      auto now = std::make_unique<ScreenPicture>(*screen);
      const bool rest = last && now->differing(*last, screen->box(), 0) == 0;
      last = std::move(now);
      return rest;
    }));
  }
  // Where the pull's sheet hangs, as the page lays it out: its left and width.
  Box column() const {
    const int s = scale;
    const Rect screenArea{0, 0, GetParam().width / double(s), GetParam().height / double(s)};
    const Rect d{dot.x / double(s), dot.y / double(s), dot.w / double(s), dot.h / double(s)};
    const Rect frame = PanelGeometry::dragFrame({screenArea, screenArea}, d, 0);
    const Rect page =
        PanelGeometry::pulledSheet(frame, PanelGeometry::roundAway(d.centre().x - frame.x), 0, 0);
    return {int(frame.x + page.x) * s, 0, int(page.w) * s, 0};
  }
  // Pulls the dot down and lets go, reading every frame from before the press until the
  // opened day is whole (the screen at rest without the panel when it begins); the day
  // opened, unless the page never said where its sheet is.
  std::optional<Opened> followPull(const std::string& name, const Opened* earlier, Faults& faults) {
    const ScreenPicture before(*screen);
    const PullFrames pulling(
        before, column(), scale,
        {earlier ? earlier->picture.get() : nullptr, earlier ? earlier->sheet : Box{}});
    auto frame = std::make_unique<ScreenPicture>(*screen);
    auto pulled = std::async(std::launch::async, [this] {
      pullDown();
      return pageBoxes(
          "!document.body.classList.contains('open') && "
          "!document.getElementById('scrub').hidden",
          {"sheet", "hint", "scrub"});
    });
    while (pulled.wait_for(0s) != std::future_status::ready) {
      frame->readAgain(*screen);
      notePulled(faults, *frame, name, pulling);
    }
    const auto boxes = pulled.get();
    const std::vector<Box> shown = windows(700);
    if (!boxes || shown.empty()) {
      ADD_FAILURE() << "no pulled sheet: " << log();
      return std::nullopt;
    }
    window = shown[0];
    const Box sheet = onScreen((*boxes)[0]);
    // The time beside the pointer and, on the first pulls, the prompt below it.
    Box prompt = onScreen((*boxes)[2]);
    if ((*boxes)[1].w > 0) {
      const Box hint = onScreen((*boxes)[1]);
      prompt = {std::min(prompt.x, hint.x), prompt.y,
                std::max(prompt.x + prompt.w, hint.x + hint.w) - std::min(prompt.x, hint.x),
                hint.y + hint.h - prompt.y};
    }
    // The page has drawn the pull as far as it went.
    std::unique_ptr<ScreenPicture> last;
    EXPECT_TRUE(eventually([&] {
      auto now = std::make_unique<ScreenPicture>(*screen);
      notePulled(faults, *now, name, pulling);
      const bool rest = last && now->drawn(prompt) && now->differing(*last, screen->box(), 0) == 0;
      last = std::move(now);
      return rest;
    })) << "the pull's time is not where the page says";
    keep(*last, name + "-pulled");
    const ReleaseFrames reading(before, *last, {sheet, lineBelow(sheet), prompt}, scale);
    faults.shownPulled = faults.shown;
    xdotool({"mouseup", "1"});
    const std::optional<Box> opened = untilWhole(name, reading, &pulling, *frame, faults);
    if (!opened) return std::nullopt;
    return Opened{std::move(frame), *opened};
  }
  std::string keep(const ScreenPicture& frame, const std::string& name) const {
    std::filesystem::create_directories("e2e-shots");
    const std::string path = "e2e-shots/pull-release-" + std::string(GetParam().name) +
                             (GetParam().composited ? "-composited-" : "-") + name + ".png";
    frame.write(path);
    return path;
  }

  // Starts the application (on the sample engine, else the live one) and waits for its
  // pages and its dot; the screen before a pull.
  void started(bool sample = true) {
    if (GetParam().compositor) startCompositor();
    start(sample);
    ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
    ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
    dot = user->trayDot();
    ASSERT_GT(dot.w, 0) << log();
    screen = std::make_unique<testkit::ScreenReader>(
        display->name(), Box{0, 0, GetParam().width, GetParam().height});
    before = std::make_unique<ScreenPicture>(*screen);
  }
  Box lineBelow(const Box& sheet) const { return ReleaseFrames::line(dot, sheet, depth, scale); }

  void letGoAfterThePageDrewThePull() {
    started();
    ASSERT_FALSE(HasFatalFailure());
    const std::unique_ptr<ReleaseFrames> reading = pulledWithItsPrompt();
    ASSERT_TRUE(reading);
    letGo("page-drew-the-pull", *reading, std::make_unique<StoppedPages>(int(app->pid())));
  }
  void followAFirstAndALaterPull() {
    started();
    ASSERT_FALSE(HasFatalFailure());
    std::optional<Opened> earlier;
    for (const std::string name : {"first-pull", "later-pull"}) {
      Faults faults;
      std::optional<Opened> opened = followPull(name, earlier ? &*earlier : nullptr, faults);
      expectNone(faults, name);
      ASSERT_TRUE(opened);
      earlier = std::move(opened);
      xdotool({"key", "Escape"});
      closed();
      ASSERT_FALSE(HasFatalFailure());
    }
  }
  // Pulls the dot down and holds it there until the page has drawn the pull and its
  // prompt: how to read the frames after the release (none when the page did not).
  std::unique_ptr<ReleaseFrames> pulledWithItsPrompt() {
    pullDown();
    if (!eventually([&] { return !windows(700).empty(); }, 30s)) {
      ADD_FAILURE() << "no panel: " << log();
      return nullptr;
    }
    window = windows(700)[0];
    const auto boxes = pageBoxes(
        "!document.getElementById('hint').hidden && !document.body.classList.contains('open')",
        {"sheet", "hint"});
    if (!boxes) {
      ADD_FAILURE() << log();
      return nullptr;
    }
    pull = {onScreen((*boxes)[0]), lineBelow(onScreen((*boxes)[0])), onScreen((*boxes)[1])};
    std::unique_ptr<ScreenPicture> last;
    const bool rest = eventually([&] {
      auto now = std::make_unique<ScreenPicture>(*screen);
      const bool same =
          last && now->drawn(pull.prompt) && now->differing(*last, screen->box(), 0) == 0;
      last = std::move(now);
      return same;
    });
    pulled = std::move(last);
    auto reading = std::make_unique<ReleaseFrames>(*before, *pulled, pull, scale);
    if (!rest || !reading->read(*pulled).pullsFrame() || reading->read(*pulled).noPanel) {
      ADD_FAILURE() << "the pull's sheet, line and prompt are not where they were looked for: "
                    << keep(*pulled, "pulled");
      return nullptr;
    }
    return reading;
  }

  const int depth = 460;
  testkit::BusyLoops busy{1};
  testkit::WindowBeneath desktop{display->name()};
  std::unique_ptr<testkit::ScreenReader> screen;
  std::unique_ptr<ScreenPicture> before;  // the screen before a pull
  std::unique_ptr<ScreenPicture> pulled;  // the screen as the pull is let go
  ReleaseFrames::Pull pull;
  Box dot, window;
};

// The page has drawn the pull, with its prompt, when the pull is let go: the panel drops
// the pull at once, with the page stopped, and the pull never shows again.
TEST_P(PullRelease, LetGoAfterThePageDrewThePullTheSheetStaysAndThePullIsGone) {
  letGoAfterThePageDrewThePull();
}

// The page has drawn nothing of the pull yet when it is let go (its web processes stopped
// from before the pull): the panel shows the sheet below the dot all the same, and none
// of the pull the page then catches up on.
TEST_P(PullRelease, LetGoBeforeThePageDrewAnythingTheSheetShowsAtOnceAndThePullNever) {
  started();
  ASSERT_FALSE(HasFatalFailure());
  auto stopped = std::make_unique<StoppedPages>(int(app->pid()));
  pullDown();
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); }, 30s)) << log();
  window = windows(700)[0];
  // Where the page lays the sheet out for this pull (asked of it once it goes on).
  const Rect frame{0, 0, window.w / double(scale), window.h / double(scale)};
  const Rect page = PanelGeometry::pulledSheet(
      frame, PanelGeometry::roundAway(dot.cx() / double(scale) - window.x / double(scale)), 0,
      depth - window.y / double(scale));
  const Box sheet = onScreen({int(page.x), int(page.y), int(page.w), int(page.h)});
  const ScreenPicture unseen(*screen);
  letGo("page-behind", ReleaseFrames(*before, unseen, {sheet, lineBelow(sheet), {}}, scale),
        std::move(stopped));
}

// From the press of a first pull, and of a later one after Escape closed the first, until
// the opened day is whole: nothing shows but the pull's own sheet, in its column below the
// dot and no deeper than the pointer (never the day opened before), then the opened sheet,
// and once a frame shows it without the pull's line, nothing of the pull again.
TEST_P(PullRelease, FromThePressOfAFirstAndALaterPullNothingShowsButThatPullsSheet) {
  followAFirstAndALaterPull();
}

// Where WebKit composites the pages (on a GPU; forced here), its frames reach the window
// apart from the page's messages: a frame drawn before the page answered a hold may come
// after the answer. The same release and pulls there (a page stopped before the pull
// draws none of it).
class WhereWebKitComposites : public PullRelease {};
TEST_P(WhereWebKitComposites, LetGoAfterThePageDrewThePullTheSheetStaysAndThePullIsGone) {
  letGoAfterThePageDrewThePull();
}
TEST_P(WhereWebKitComposites, FromThePressOfAFirstAndALaterPullNothingShowsButThatPullsSheet) {
  followAFirstAndALaterPull();
}
INSTANTIATE_TEST_SUITE_P(
    Screens, WhereWebKitComposites,
    ::testing::Values(Screen{"FullHD", 1920, 1080, 1, false, true},
                      Screen{"QHDAtScaleTwo", 2560, 1440, 2, false, true},
                      Screen{"FullHDUnderACompositor", 1920, 1080, 1, true, true},
                      Screen{"QHDAtScaleTwoUnderACompositor", 2560, 1440, 2, true, true}),
    [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

// An X server that takes its time between a window's shape and the frame that follows it
// (each shape held 40 ms before the application's next requests), as a busy machine's
// may. The page answers the release late (stopped as it is let go): the window's shape
// gives up the pull's prompt with the release's glass, and takes its place back with the
// opened sheet. Meanwhile the screen shows the glass there, never the prompt and time the
// window kept outside its shape.
class ASlowServer : public PullRelease {
 protected:
  ASlowServer() { extraEnv["LD_PRELOAD"] = TIDEWELL_SLOW_SHAPES; }
};
TEST_P(ASlowServer, LetGoAfterThePageDrewThePullTheSheetStaysAndThePullIsGone) {
  letGoAfterThePageDrewThePull();
}
INSTANTIATE_TEST_SUITE_P(Screens, ASlowServer,
                         ::testing::Values(Screen{"FullHD", 1920, 1080, 1, false}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return info.param.name;
                         });

// Another program puts a day of 16 MiB (8,500 items) in place of the day file as the dot
// is pressed, on the live engine: the application takes it in (the shell's reader, and
// the engine that judges it as the page asks at the pull's start) while the pull goes on.
// From the press on, the frames show the pull's sheet alone, it shows before the pull is
// let go and never leaves, and the opened day is whole and holds the 8,500 items.
class ADayReplacedAsThePullBegins : public PullRelease {
 protected:
  ADayReplacedAsThePullBegins() {
    extraEnv["TIDEWELL_NO_REFRESH"] = "";
    extraEnv["TIDEWELL_NO_INDEX"] = "";
  }
};
TEST_P(ADayReplacedAsThePullBegins, TheSheetShowsThroughThePullAndTheDayOpensWhole) {
  // Written now: fresh, so the day stays what it is and the pages show its 8,500 items.
  const std::string written = tidewell::Clock::isoFmt(tidewell::Clock::now());
  const std::string large = testkit::largeDay(8500, written);
  // The day open until then has items of its own: the opened sheet shows them while the
  // large day is taken in, never "Nothing left open".
  testkit::writeFile(support() / "today.json", testkit::dayOfSize(12, 64 << 10, written));
  started(false);
  ASSERT_FALSE(HasFatalFailure());
  testkit::writeFile(support() / ".today.json.other", large);
  std::filesystem::rename(support() / ".today.json.other", support() / "today.json");
  Faults faults;
  const std::optional<Opened> opened = followPull("replaced", nullptr, faults);
  expectNone(faults, "replaced");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(faults.shownPulled) << "no frame showed the sheet before the pull was let go";
  EXPECT_TRUE(pageHolds("drag", "((window.__TIDEWELL_DATA__ || {}).items || []).length == 8500"))
      << log();
  EXPECT_TRUE(pageHolds("cmd", "((window.__TIDEWELL_DATA__ || {}).items || []).length == 8500"))
      << log();
}
INSTANTIATE_TEST_SUITE_P(Screens, ADayReplacedAsThePullBegins,
                         ::testing::Values(Screen{"FullHD", 1920, 1080, 1, false},
                                           Screen{"FullHDUnderACompositor", 1920, 1080, 1, true}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return info.param.name;
                         });

// The page's web processes die as the pull is let go, as a crash ends them: the page is
// loaded again, takes the day and is told the pull again, and the panel shows the opened
// day once the new page has drawn it, never its sheet without the day ("Nothing left
// open in this window."); meanwhile the sheet's glass alone, nothing of the pull.
class PageDies : public PullRelease {};
TEST_P(PageDies, AsThePullIsLetGoThePageLoadedAgainOpensTheSheet) {
  started();
  ASSERT_FALSE(HasFatalFailure());
  const std::unique_ptr<ReleaseFrames> reading = pulledWithItsPrompt();
  ASSERT_TRUE(reading);
  const size_t loaded = lines("Tidewell[drag] page loaded").size();
  xdotool({"mouseup", "1"});
  ASSERT_FALSE(signalPages(int(app->pid()), SIGKILL).empty()) << "no web process to end";
  const PullFrames pulling(*before, pull.sheet, scale, {});
  ScreenPicture frame(*screen);
  Faults faults;
  untilWhole("page-died", *reading, &pulling, frame, faults);
  expectNone(faults, "page-died");
  EXPECT_GT(lines("Tidewell[drag] page loaded").size(), loaded) << log();
  EXPECT_FALSE(lines("told the pull again").empty()) << log();
  for (const char* step : {"[drag] web process died", "told the pull again", "[drag] page loaded"})
    for (const std::string& line : lines(step)) std::cout << line << "\n";
}
INSTANTIATE_TEST_SUITE_P(
    Screens, PageDies,
    ::testing::Values(Screen{"FullHD", 1920, 1080, 1, false},
                      Screen{"FullHDWhereWebKitComposites", 1920, 1080, 1, false, true}),
    [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Screens, PullRelease,
    ::testing::Values(Screen{"FullHD", 1920, 1080, 1, false},
                      Screen{"QHDAtScaleTwo", 2560, 1440, 2, false},
                      Screen{"FullHDUnderACompositor", 1920, 1080, 1, true},
                      Screen{"QHDAtScaleTwoUnderACompositor", 2560, 1440, 2, true}),
    [](const ::testing::TestParamInfo<Screen>& info) { return info.param.name; });

}  // namespace
}  // namespace tidewell
