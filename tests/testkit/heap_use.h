// What the heap holds for the program, as its allocator counts it: the sanitizers'
// allocator in their builds, glibc's otherwise. For tests that count what a structure
// holds through the product's own allocations.
#pragma once

#include <cstddef>

namespace tidewell::testkit {

size_t heapInUse();

}  // namespace tidewell::testkit
