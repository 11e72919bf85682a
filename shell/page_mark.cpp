/*
 * Turns a hold's number into a 24-bit colour and reads it back from two opaque, complementary
 * pixels.
 */
#include "shell/page_mark.h"

namespace tidewell::PageMark {

namespace {
constexpr uint32_t rgb = 0xffffff, opaque = 0xff000000;
}

uint32_t of(uint64_t hold) { return uint32_t(hold & rgb); }

std::optional<uint32_t> read(uint32_t first, uint32_t second) {
  // For example, 0x000001 needs 0xfffffe beside it, as their exclusive or is 0xffffff.
  if ((first & opaque) != opaque || (second & opaque) != opaque || ((first ^ second) & rgb) != rgb)
    return std::nullopt;
  return first & rgb;
}

}  // namespace tidewell::PageMark
