/*
 * Appends space-separated random words until there are enough characters, then cuts the text,
 * which may end it inside a word or on a space.
 */
#include "testkit/random_text.h"

namespace tidewell::testkit {

std::string randomWords(std::mt19937_64& rng, size_t chars) {
  std::string out;
  while (out.size() < chars) {
    if (!out.empty()) out += ' ';
    for (size_t n = 3 + rng() % 8; n > 0; --n) out += static_cast<char>('a' + rng() % 26);
  }
  out.resize(chars);
  return out;
}

}  // namespace tidewell::testkit
