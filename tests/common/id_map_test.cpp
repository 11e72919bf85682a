#include "common/id_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

namespace tidewell {
namespace {

TEST(IdMap, HoldsWhatAMapHoldsThroughItsGrowth) {
  IdMap map;
  EXPECT_EQ(map.find(0), nullptr);
  std::unordered_map<uint64_t, uint32_t> expected;
  std::mt19937_64 rng(11);
  // Numbers in a row (as ids are), numbers far apart, the extremes.
  for (uint64_t k = 0; k < 5000; ++k) expected[k << 32] = static_cast<uint32_t>(k);
  for (int i = 0; i < 20000; ++i) expected[rng()] = static_cast<uint32_t>(i);
  expected[UINT64_MAX] = 7;
  expected[0] = 0;
  for (const auto& [key, value] : expected) map[key] += value;
  for (const auto& [key, value] : expected) map[key] += value;

  EXPECT_EQ(map.size(), expected.size());
  for (const auto& [key, value] : expected) {
    const uint32_t* found = map.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, 2 * value) << key;
  }
  EXPECT_EQ(map.find(5000), nullptr);
  EXPECT_LE(map.heldBytes(), expected.size() * 12 * 8 / 3);  // at least three eighths full
}

}  // namespace
}  // namespace tidewell
