// FirstNames: a fixed vocabulary of common English and French first names, lower
// case and without accents, used to recognise people in captured text.
#pragma once

#include <string>
#include <unordered_set>

namespace tidewell::FirstNames {

// The names; the caller lower-cases the word it looks up.
const std::unordered_set<std::string>& all();

}  // namespace tidewell::FirstNames
