// DayFitting: the day file's bytes within the bounds its readers read it with (the store,
// the shell: JsonFile::bounds(Bound::kDayFileBytes)). A day is written indented, keys
// sorted; one that would pass the bound so is written on one line, and one that passes it
// still has its longest texts cut (what the user reads: a title, a quote, a run's text, a
// deliverable's Markdown; never an id, a path or a time), each at the end of a character,
// until it fits. Every item stays. A cut text ends with a mark that counts the characters
// left out of it, those of its earlier cuts too.
#pragma once

#include <cstddef>
#include <string>

#include "common/json_io.h"

namespace tidewell::DayFitting {

struct Fitted {
  std::string bytes;
  size_t textsCut = 0;
  size_t charactersCut = 0;  // by this fitting alone
};

// The day as the day file holds it when it fits: indented, keys sorted, plain slashes.
std::string indented(const Json& day);

// The bytes of `day` within `bounds`; `day` is changed to what they hold when its texts
// are cut. Throws JsonTooLarge, with the reason a reader would give, when no cut brings
// it within them: more values than they allow, or more bytes even with every text cut.
Fitted fit(Json& day, JsonIO::Bounds bounds);

}  // namespace tidewell::DayFitting
