// The application on the sample engine, end to end: no recorder and no model, the
// sample day in the pages, and a clean quit.
#include <gtest/gtest.h>

#include "e2e/app_session.h"
#include "shell/web_host.h"

namespace tidewell {
namespace {

using e2e::alive;
using testkit::eventually;
using testkit::readFile;

// Run with the test build's program and, when the test build was told where it is
// (scripts/test does), with the release build that scripts/run builds and starts.
class SampleDay : public e2e::AppSession, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleDay, StartsShowsTheSampleDaySearchesAndQuitsCleanly) {
  binary = GetParam();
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
  ASSERT_GT(user->trayDot().w, 0) << log();
  // The first payload reached the pages: the drag panel holds the sample day's cards.
  EXPECT_TRUE(pageHolds("drag", "document.querySelectorAll('.card[data-id]').length > 0")) << log();

  pull();
  shot("sample-drag-panel");
  xdotool({"key", "Escape"});
  ASSERT_TRUE(eventually([&] { return windows(700).empty(); }));

  openCommandBar();
  search("deck");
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
  ASSERT_TRUE(eventually([&] { return !app->running(); })) << log();
  EXPECT_NE(logged("Tidewell: quit"), std::string::npos);
  EXPECT_EQ(app->exitCode(), 0) << readFile(dir / "stdout.txt");
  for (int pid : children) {
    EXPECT_TRUE(eventually([&] { return !alive(pid); }))
        << pid << ": " << readFile("/proc/" + std::to_string(pid) + "/cmdline");
  }
}

const char* const kBuilds[] = {
    TIDEWELL_APP_BINARY,
#ifdef TIDEWELL_RELEASE_APP
    TIDEWELL_RELEASE_APP,
#endif
};

INSTANTIATE_TEST_SUITE_P(Builds, SampleDay, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == TIDEWELL_APP_BINARY ? "TestBuild"
                                                                                 : "Release";
                         });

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

// A day of the sample engine in many pieces of what a page is handed at once (written as
// ASCII, its escapes of two- and four-byte characters across the pieces' bounds): both
// pages hold it whole.
class LargeSampleDay : public e2e::AppSession {
 protected:
  LargeSampleDay() : AppSession("1280x800") {}
};

TEST_F(LargeSampleDay, ReachesBothPagesWhole) {
  Json day =
      Json::parse(readFile(std::filesystem::path(TIDEWELL_SOURCE_WEB) / "sample-today.json"));
  std::string quote;
  size_t units = 0;  // its length in the page (UTF-16 code units)
  while (quote.size() < 3 * WebHost::kPushPieceBytes) {
    quote +=
        "\xc3\xa9\xf0\x9f\x8c\x8a"
        "a";  // é, a wave, a
    units += 4;
  }
  day["note"] = quote;  // a key of the day the pages do not read, and so leave whole
  testkit::writeFile(support() / "today.json", day.dump());
  start(true);
  const std::string whole =
      "((window.__TIDEWELL_DATA__ || {}).note || '').length === " + std::to_string(units) +
      " && window.__TIDEWELL_DATA__.items.length === " + std::to_string(day["items"].size());
  for (const char* page : {"drag", "cmd"}) EXPECT_TRUE(pageHolds(page, whole)) << page << log();
  EXPECT_TRUE(pageHolds("drag", "document.querySelectorAll('.card[data-id]').length > 0")) << log();
}

}  // namespace
}  // namespace tidewell
