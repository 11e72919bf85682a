/*
 * Turns text into two ASCII forms: a readable slug and a short hexadecimal hash.
 */
#include <cstdio>

#include "common/text.h"
#include "detector/item_identity.h"

namespace tidewell::ItemIdentity {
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

// Dashes are trimmed before the cut so a leading one takes none of the 32 characters, and again
// after it because the cut can end on one. Text without an ASCII letter or digit gives an empty
// slug.
std::string slug(std::string_view text) {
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

std::string hash6(std::string_view text) {
  const uint64_t hash = Text::fnv1a(text);
  char hex[17];
  // Nothing is zero-padded, so a hash below 0x100000 yields fewer than six digits.
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
  std::string out(hex);
  return out.size() > 6 ? out.substr(out.size() - 6) : out;
}

}  // namespace tidewell::ItemIdentity
