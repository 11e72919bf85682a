/*
 * Checks the progress steps shown while a question is being answered: how often they may come, the
 * partial answer with its masked values restored, and the summary of what a search found. Time
 * comes from a variable the tests move by hand, so nothing waits. The streaming test sends growing
 * replies through one mask, one partial answer and one throttle, and its calls must stay in order
 * because all three carry state from call to call.
 */
#include "ask/ask_progress.h"

#include <gtest/gtest.h>

#include "day/paths.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

TEST(AskThrottle, OneStepPerInterval) {
  Date t = Clock::fromEpochSeconds(1000);
  // The lambda captures t by reference, so assigning t moves the throttle's clock.
  Throttle throttle([&] { return t; });
  std::vector<bool> out;
  for (int ms : {0, 50, 100, 120, 200, 240}) {
    t = Clock::fromEpochSeconds(1000 + ms / 1000.0);
    out.push_back(throttle.ready());
  }
  // The interval of 120 ms runs from the last granted step, not from the last try: 0 passes, 50
  // and 100 do not, 120 passes, 200 is only 80 ms later, and 240 passes.
  EXPECT_EQ(out, (std::vector<bool>{true, false, false, true, false, true}));
}

TEST(AskStreaming, PartialAnswersWithValuesRestored) {
  PIIMask mask;
  // Masking first is what ties [EMAIL_1] to the address; without it there would be nothing to
  // restore below.
  mask.mask("write to lea@acme.io");
  Date t = Clock::fromEpochSeconds(0);
  Throttle throttle([&] { return t; });
  PartialAnswer answer;
  const AskStep reconstruct{"reconstruct", "index", "Léa"};
  auto streamed = [&](const std::string& reply) {
    return AskProgress::streamed(reconstruct, reply, answer, mask, throttle);
  };

  // Nothing yet: no step, and the throttle is not used up.
  EXPECT_FALSE(streamed(R"({"cites":[1)"));
  // An answer that is opened but still empty gives no step either. The clock has not moved, so the
  // next call passes only if these two left the throttle alone.
  EXPECT_FALSE(streamed(R"({"cites":[1],"answer":")"));
  const auto first = streamed(R"({"cites":[1],"answer":"Ask [EMAIL_1] for)");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "Ask lea@acme.io for");
  EXPECT_EQ(first->phase, "reconstruct");
  EXPECT_EQ(first->term, "Léa");
  // The text has grown, but no time has passed since the last step.
  EXPECT_FALSE(streamed(R"({"cites":[1],"answer":"Ask [EMAIL_1] for it)"));
  t += std::chrono::milliseconds(120);
  EXPECT_EQ(streamed(R"({"cites":[1],"answer":"Ask [EMAIL_1] for it [x])")->text,
            "Ask lea@acme.io for it [x]");
}

TEST(AskFoundStep, SourcesMatchesAndThumbnails) {
  testkit::TempSupport support;
  testkit::writeFile(Paths::frames() / "7.jpg", "jpeg");
  testkit::writeFile(Paths::frames() / "8.jpg", "jpeg");
  testkit::writeFile(support / "withheld-frames.json", R"({"secret":[8],"unknown":[]})");

  const AskStep base{"sources", "screenpipe", "lea", {{"Old", 0}}};
  std::vector<AskMoment> moments;
  for (int i = 1; i <= 5; ++i) {
    AskMoment m{i, "", "09:0" + std::to_string(i), "App" + std::to_string(i), "w"};
    m.quote = std::string(200, 'x') + " met L\u00e9a today " + std::string(200, 'y');
    moments.push_back(m);
  }
  moments[0].frame_id = 7;  // cached
  moments[1].frame_id = 8;  // cached but withheld
  moments[2].frame_id = 9;  // not cached
  moments[3].quote = "nothing to see";

  const std::map<std::string, int64_t> apps = {{"A", 5}, {"B", 9}, {"C", 2}, {"D", 9},
                                               {"E", 1}, {"F", 1}, {"G", 1}, {"H", 1}};
  const AskStep step = AskProgress::found(base, moments, 3, apps, {"zzz", "lea"});
  // The phase is the step's own, while "via" is carried over from the base.
  EXPECT_EQ(step.phase, "found");
  EXPECT_EQ(step.via, "screenpipe");
  // The larger number wins: five moments against a given 3 here, and a given 40 against five
  // moments at the end.
  EXPECT_EQ(step.count, 5);
  // Eight apps come in and the six largest are kept. B and D tie at 9, so only their counts are
  // checked, not which comes first.
  ASSERT_EQ(step.sources.size(), 6u);
  EXPECT_EQ(step.sources[0].n, 9);
  EXPECT_EQ(step.sources[1].n, 9);
  EXPECT_EQ(step.sources[2], (AskSource{"A", 5}));
  EXPECT_EQ(step.sources[3], (AskSource{"C", 2}));
  ASSERT_EQ(step.matches.size(), 4u);
  // "lea" finds the word whatever its case and accent, and the hit keeps the spelling of the
  // quote.
  EXPECT_EQ(step.matches[0].hit, "L\u00e9a");
  // The excerpt keeps 90 characters on either side of the hit: 85 + " met " before it, and " today
  // " + 83 after it.
  EXPECT_EQ(step.matches[0].quote, "\u2026" + std::string(85, 'x') + " met L\u00e9a today " +
                                       std::string(83, 'y') + "\u2026");
  EXPECT_EQ(step.matches[0].thumb, "frames/7.jpg");
  EXPECT_FALSE(step.matches[1].thumb);
  EXPECT_FALSE(step.matches[2].thumb);
  EXPECT_EQ(step.matches[3].hit, "");
  EXPECT_EQ(AskProgress::found(base, moments, 40, {}, {}).count, 40);
}

}  // namespace
}  // namespace tidewell
