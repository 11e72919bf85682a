// What the program holds on the heap: the bytes asked for and not yet given back, as
// they were asked for. In sanitizer builds the sanitizers' allocator counts them (every
// allocation); otherwise the program's operator new counts what goes through it, which
// this file replaces: only the programs that count the heap build it. A count is the
// code's own, whatever the allocator kept before (freed blocks held for reuse, blocks
// mapped on their own), so it is the same in any order of the cases.
#pragma once

#include <cstddef>

namespace tidewell::testkit {

size_t heapInUse();

}  // namespace tidewell::testkit
