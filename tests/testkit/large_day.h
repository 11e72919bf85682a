// A day file as large as the application takes (just under Bound::kDayFileBytes), every
// text in it distinct, as the engine writes it (pretty-printed): the day that the shell
// must load, push into both pages and show without freezing them.
#pragma once

#include <cstddef>
#include <string>

namespace tidewell::testkit {

// When the days below were written, unless a caller dates them otherwise.
inline constexpr const char* kLargeDayWritten = "2026-03-04T16:40:00+01:00";

// `items` items sharing the size; with one, that item's "say" holds nearly all of it.
std::string largeDay(size_t items, const std::string& written = kLargeDayWritten);
// The same day of `items` items in about `bytes` in all (at least what the items need
// without their "say"): an ordinary day beside the large ones.
std::string dayOfSize(size_t items, size_t bytes, const std::string& written = kLargeDayWritten);

}  // namespace tidewell::testkit
