// AskHeuristics, reading a question without a model: its language, the period it
// names, its search terms and the searches to run; and the masked excerpt of a
// captured text around the first search term found in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ask/ask_records.h"
#include "day/clock.h"

namespace tidewell::AskHeuristics {

// The searched period of a question; `named` is false for the default period.
struct Period {
  Date from;
  Date to;
  bool named = false;
  bool operator==(const Period&) const = default;
};

// Question words that name a site or an application, and the window name searched
// for it, in table order.
const std::vector<std::pair<std::string, std::string>>& sites();

// A lower-case French accent in the question as typed, or a French marker word in
// its folded form.
bool isFrench(std::string_view question);
// The period a question names (today, yesterday, N days ago, a weekday, the week,
// the month), else the last 7 days.
Period range(std::string_view question, Date now);
// At most 4 search terms, most important first: quoted phrases, capitalised words,
// then the other words that are neither stop words nor site names.
std::vector<std::string> keywords(std::string_view text);
// The heuristic search plan of a question.
AskPlan plan(std::string_view question, Date now);
// The excerpt of a captured text (framing dropped, credentials masked, white space
// collapsed): `width` characters either side of the first keyword found (tried in
// order, ignoring case and accents), else its first 2 × `width` characters.
std::string snippet(std::string_view text, const std::vector<std::string>& keywords, size_t width);

// The integer written by all the number characters of a text taken together ("[3]"
// gives 3, "1, 3" gives 13); nothing when they do not form one.
std::optional<int64_t> numberIn(std::string_view text);

// Where `needle` first occurs in `text`, ignoring case and accents: the first
// character and one past the last, counted in user-perceived characters of `text`.
std::optional<std::pair<size_t, size_t>> findFolded(const std::vector<std::string>& characters,
                                                    std::string_view needle);

}  // namespace tidewell::AskHeuristics
