// The welcome window's plain rules: the first step and the continue button's title.
#include "shell/welcome_flow.h"

#include <gtest/gtest.h>

#include "testkit/temp_support.h"
#include "tests/shell/manual_loop.h"

namespace tidewell {
namespace {

TEST(WelcomeFlowTest, FirstStepIsAClampedDecimalOrZero) {
  struct Case {
    const char* value;
    int step;
  } cases[] = {{nullptr, 0},
               {"", 0},
               {"2", 2},
               {"7", 3},
               {"-1", 0},
               {"+1", 1},
               {"+", 0},
               {"+-1", 0},
               {" 1", 0},
               {"1 ", 0},
               {"two", 0},
               {"3x", 0},
               {"99999999999999999999999", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(WelcomeFlow::firstStep(c.value), c.step) << (c.value ? c.value : "(absent)");
  }
}

// A settings model's services on a computer with neither the `claude` tool nor Warp.
class WelcomeSteps : public ::testing::Test {
 protected:
  WelcomeSteps() {
    services.hasCLI = [] { return false; };
    services.warpInstalled = [] { return false; };
  }
  testkit::TempSupport support;
  testing::ManualLoop loop;
  Workers workers;
  MemoryDefaults defaults;
  SettingsModel::Services services{loop, workers, defaults};
};

TEST_F(WelcomeSteps, ContinueSaysWhetherTheStepIsComplete) {
  SettingsModel m(services);

  EXPECT_EQ(WelcomeFlow::continueLabel(0, m), "Continue anyway");
  m.screenpipe = ScreenpipeStatus::recording();
  EXPECT_EQ(WelcomeFlow::continueLabel(0, m), "Continue");
  EXPECT_EQ(WelcomeFlow::continueLabel(1, m), "Skip for now");
  m.invite = "INV";
  EXPECT_EQ(WelcomeFlow::continueLabel(1, m), "Continue");
  EXPECT_EQ(WelcomeFlow::continueLabel(2, m), "Continue");
  EXPECT_EQ(WelcomeFlow::continueLabel(3, m), "Done anyway");
  for (CheckRow& row : m.checks) row.state = CheckRow::State::ok;
  EXPECT_EQ(WelcomeFlow::continueLabel(3, m), "Done");

  // Continuing from the Claude step stores what stands, removing empty keys.
  m.backend = "key";
  m.invite = "";
  m.apiKey = " sk-ant-1\n";
  EXPECT_EQ(WelcomeFlow::next(1, m), 2);
  Json stored = Json::parse(testkit::readFile(support / "config.json"));
  EXPECT_EQ(stored, (Json{{"backend", "key"}, {"anthropic_api_key", "sk-ant-1"}}));

  // What cannot be saved keeps the step once, to say so, then lets the user on.
  m.apiKey = "sk-ant-2";
  {
    testkit::FileSizeLimit full(1);
    EXPECT_EQ(WelcomeFlow::next(1, m), 1);
    EXPECT_EQ(WelcomeFlow::continueLabel(1, m), "Continue anyway");
    EXPECT_EQ(WelcomeFlow::next(1, m), 2);
  }
  EXPECT_EQ(m.apiKey, "sk-ant-2");
  EXPECT_EQ(Json::parse(testkit::readFile(support / "config.json")), stored);
  EXPECT_EQ(WelcomeFlow::next(1, m), 2);
  EXPECT_EQ(WelcomeFlow::continueLabel(1, m), "Continue");
  EXPECT_EQ(WelcomeFlow::next(0, m), 1);
  EXPECT_EQ(WelcomeFlow::next(2, m), 3);
}

// While the settings file cannot be read, the recorder's step says so rather than that
// it checks for good, and the Claude step is not complete whatever is on this computer.
TEST_F(WelcomeSteps, ASettingsFileThatCannotBeReadIsNamedByTheSteps) {
  struct Case {
    ScreenpipeStatus status;
    std::string text;
  } cases[] = {
      {ScreenpipeStatus::checking(), "Checking screenpipe…"},
      {ScreenpipeStatus::recording(), "screenpipe is recording."},
      {ScreenpipeStatus::down(), "Paused — open screenpipe"},
      {ScreenpipeStatus::degraded("unknown"), "Paused — open screenpipe"},
      {ScreenpipeStatus::noSettings(),
       "screenpipe not checked: Tidewell can’t read its settings file."},
  };
  for (const Case& c : cases) EXPECT_EQ(WelcomeFlow::recorderText(c.status), c.text);

  testkit::writeFile(support / "config.json", R"({"invite": "INV",)");
  services.hasCLI = [] { return true; };
  SettingsModel m(services);
  EXPECT_EQ(WelcomeFlow::continueLabel(1, m), "Continue anyway");
}

// On the sample day, the steps that set up what the day does not read say so: the
// recorder's, Claude's and the check's; the dot's step, and every step of any other day,
// say nothing of it.
TEST_F(WelcomeSteps, OnTheSampleDayTheStepsSayWhatItNeedsNot) {
  SettingsModel live(services);
  services.sampleDay = true;
  SettingsModel sample(services);
  const char* const says[] = {"neither screenpipe nor Claude", "needs no Claude", nullptr,
                              "pass once screenpipe and Claude are set up"};
  for (int step = 0; step <= WelcomeFlow::kLastStep; ++step) {
    EXPECT_EQ(WelcomeFlow::sampleNote(step, live), "") << step;
    const std::string note = WelcomeFlow::sampleNote(step, sample);
    if (says[step] == nullptr) {
      EXPECT_EQ(note, "") << step;
      continue;
    }
    EXPECT_NE(note.find("sample day"), std::string::npos) << note;
    EXPECT_NE(note.find(says[step]), std::string::npos) << note;
  }
}

}  // namespace
}  // namespace tidewell
