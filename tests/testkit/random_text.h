// Text that never repeats, for counting what the product holds of distinct text:
// words of 3 to 10 random lower-case letters, each after a space.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace tidewell::testkit {

// Words of `rng` separated by single spaces, cut to exactly `chars` characters.
std::string randomWords(std::mt19937_64& rng, size_t chars);

}  // namespace tidewell::testkit
