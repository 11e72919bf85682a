// Characters: user-perceived characters (grapheme clusters) of a UTF-8 text and
// their case and letter tests, for the name heuristics that compare and count
// characters one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidewell::Characters {

// The user-perceived characters of `utf8`, in order.
std::vector<std::string> split(std::string_view utf8);

// A character is upper-case when it is a single upper-case scalar, or when it
// equals its own upper-cased form and has case; lower-case likewise.
bool isUpper(std::string_view character);
bool isLower(std::string_view character);
// Whether the character's first scalar is alphabetic.
bool isLetter(std::string_view character);
// Whether the character's first scalar has a Unicode numeric type.
bool isNumber(std::string_view character);

}  // namespace tidewell::Characters
