// A day file as large as the application takes (just under Bound::kDayFileBytes), every
// text in it distinct, as the engine writes it (pretty-printed): the day that the shell
// must load, push into both pages and show without freezing them.
#pragma once

#include <cstddef>
#include <string>

namespace tidewell::testkit {

// `items` items sharing the size; with one, that item's "say" holds nearly all of it.
std::string largeDay(size_t items);

}  // namespace tidewell::testkit
