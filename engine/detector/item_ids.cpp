#include <cstdio>

#include "common/text.h"
#include "detector/detector.h"

namespace tidewell {
namespace {

constexpr size_t kSlugLength = 32;

std::string trimDashes(std::string_view text) {
  size_t start = text.find_first_not_of('-');
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of('-');
  return std::string(text.substr(start, end - start + 1));
}

bool isSlugChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string Detector::slug(std::string_view text) {
  const std::string bare = Text::stripMarks(Text::lower(text));
  std::string dashed;
  for (char c : bare) {
    if (isSlugChar(c))
      dashed += c;
    else if (!dashed.ends_with('-'))
      dashed += '-';
  }
  // Only ASCII is left, so bytes are characters.
  return trimDashes(trimDashes(dashed).substr(0, kSlugLength));
}

std::string Detector::hash6(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
  std::string out(hex);
  return out.size() > 6 ? out.substr(out.size() - 6) : out;
}

}  // namespace tidewell
