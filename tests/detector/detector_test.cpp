/*
 * Checks a freshly built detector: it keeps the client and backend it was given, and its remaining
 * settings start at their defaults.
 */
#include "detector/detector.h"

#include <gtest/gtest.h>

#include "day/config.h"
#include "fakes/scripted_llm.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

TEST(Detector, IsBuiltWithItsClientsAndDefaults) {
  auto client = std::make_shared<ScreenpipeClient>(Config{});
  auto backend = std::make_shared<fakes::ScriptedLLM>("fake:model-x");
  Detector detector(client, backend);
  EXPECT_EQ(detector.client, client);
  EXPECT_EQ(detector.backend->name(), "fake:model-x");
  EXPECT_TRUE(detector.recheckStale);
  EXPECT_FALSE(detector.harvester);
  // A token without a stop state can never report a stop request.
  EXPECT_FALSE(detector.stopToken.stop_possible());
  // No expectation follows: the test only needs this call to return without throwing or crashing.
  detector.log("dropped without a receiver");
  EXPECT_EQ(Detector::maxItems, 8);
  EXPECT_EQ(Detector::keepHours, 24.0);
}

}  // namespace
}  // namespace tidewell
