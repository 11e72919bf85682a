// PageMark: how a page says in its own frames which hold of the application they answer.
// Where WebKit composites a page, its frames reach the window apart from its messages, and
// a frame drawn before an answer may still come after it; so the page draws the number of
// the hold it answers into the frame that answers it, and the window, holding the page,
// reads it there. The mark is two pixels at the page's top-left corner, where a panel
// shows nothing: the first is the hold's number (modulo 2^24) as its colour 0xRRGGBB,
// the second that colour's complement (so no other drawing reads as a mark), both
// opaque. The window never shows those pixels.
#pragma once

#include <cstdint>
#include <optional>

namespace tidewell::PageMark {

// The mark's size in the page's pixels.
constexpr int width = 2, height = 1;

// The colour (0xRRGGBB) of the first pixel of hold `hold`'s mark.
uint32_t of(uint64_t hold);
// The mark that pixels `first` and `second` (premultiplied 0xAARRGGBB) make; none when
// they make none.
std::optional<uint32_t> read(uint32_t first, uint32_t second);

}  // namespace tidewell::PageMark
