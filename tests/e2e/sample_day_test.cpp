// The application on the sample engine, end to end: no recorder and no model, the
// sample day in the pages, and a clean quit.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/app_session.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using e2e::alive;
using testkit::eventually;
using testkit::readFile;

class SampleDay : public e2e::AppSession {};

TEST_F(SampleDay, StartsShowsTheSampleDaySearchesAndQuitsCleanly) {
  start(true);
  const std::vector<std::string> steps{"Tidewell: using StubEngine (sample data)",
                                       "Tidewell: loading the pages",
                                       "Tidewell: watching ",
                                       "Tidewell: hotkey Ctrl+Alt+P registered",
                                       "Tidewell: first refresh",
                                       "Tidewell: started in "};
  size_t at = 0;
  for (const std::string& step : steps) {
    const size_t found = log().find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log();
    at = found;
  }
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));

  pull();
  shot("sample-drag-panel");
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return windows(700).empty(); }, 10s));

  openCommandBar();
  type("deck");
  std::this_thread::sleep_for(2s);
  shot("sample-search");
  xdotool({"key", "Escape"});

  // The sample engine never writes the day file and never asks the model; of the
  // recorder the application only asks whether it is up.
  EXPECT_FALSE(std::filesystem::exists(support() / "today.json"));
  for (const auto& request : recorder.requests()) EXPECT_EQ(request.path, "/health");
  EXPECT_TRUE(model.requests().empty());

  const std::set<int> children = descendants();
  // The two pages share one web context: one network process serves both.
  int network = 0;
  for (int pid : children)
    network += readFile("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitNetwork", 0) == 0;
  EXPECT_EQ(network, 1);
  quitFromMenu();
  ASSERT_TRUE(eventually([&] { return !app->running(); }, 30s)) << log();
  EXPECT_NE(logged("Tidewell: quit"), std::string::npos);
  for (int pid : children) {
    EXPECT_TRUE(eventually([&] { return !alive(pid); }, 10s))
        << pid << ": " << readFile("/proc/" + std::to_string(pid) + "/cmdline");
  }
}

// The sample day on a screen of scale 2 (GDK_SCALE=2, 3840x2160 pixels), as users get
// it: both panels draw whole.
class SampleDayAtScaleTwo : public e2e::AppSession {
 protected:
  SampleDayAtScaleTwo() : AppSession("3840x2160") { scale = 2; }
};

TEST_F(SampleDayAtScaleTwo, BothPanelsDrawWhole) {
  start(true);
  ASSERT_TRUE(waitLog("Tidewell[drag] page loaded"));
  ASSERT_TRUE(waitLog("Tidewell[cmd] page loaded"));
  pull();
  // The first frame of the unrolled panel may take a few seconds of software GL: until
  // then the sheet is the glass alone.
  Sheet sheet = sheetShot("scale-two-drag-panel", [](const Sheet& s) {
    return s.box.w == 1480 && s.drawn(32, 8, 1416, 80) && s.drawn(560, 112, 900, 400);
  });
  ASSERT_EQ(sheet.box.w, 1480) << sheet.path;
  expectDrawn(sheet.path, *sheet.picture,
              {{"the title row", sheet.part(32, 8, 1416, 80)},
               {"the day's chart", sheet.part(16, 100, 500, 400)},
               {"the first card", sheet.part(560, 112, 900, 400)}});

  expectSearchDrawn("scale-two-search", "deck", 120);
}

}  // namespace
}  // namespace tidewell
