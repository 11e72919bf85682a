// ItemIdentity: when two items are one thing, the words and names they are compared
// by, the ids items are given, and the days and order of their moments.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "day/clock.h"
#include "day/item.h"

namespace tidewell::ItemIdentity {

// The 13 short words left out of word sets.
const std::set<std::string>& stop();
// The lower-cased capitalised words of a title after its first word.
std::set<std::string> names(std::string_view title);
// The content words of a text: normalised, without accents, at least 3 characters,
// no stop word, a final "s" dropped from words of 5 characters or more.
std::set<std::string> words(std::string_view text);
// Whether two items are one thing: same id, or same names, compatible kinds and
// either overlapping titles or a shared quote, unless a quote tells them apart.
bool same(const Item& a, const Item& b);
// The "yyyy-MM-dd" day on which the moment "HH:mm" falls: the day before the
// window's end when the moment sorts after the end's clock time.
std::string spanDay(std::string_view hm, Date windowEnd);
// The moments in time order; a text that is not a moment sorts first.
std::vector<std::string> byMoment(std::vector<std::string> moments, Date windowEnd);

// The id-safe form of a title: ASCII letters and digits, "-" between runs, at most 32.
std::string slug(std::string_view text);
// The last six hexadecimal digits of the text's 64-bit FNV-1a hash.
std::string hash6(std::string_view text);

}  // namespace tidewell::ItemIdentity
