#include "testkit/heap_use.h"

#include "testkit/sanitizers.h"

#if defined(TIDEWELL_ADDRESS_SANITIZER) || defined(TIDEWELL_THREAD_SANITIZER)
#define TIDEWELL_SANITIZER_HEAP 1
#endif

#ifdef TIDEWELL_SANITIZER_HEAP
// The sanitizers' runtime answers this (sanitizer/allocator_interface.h, a header of
// clang's that GCC does not install).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <atomic>
#include <cstdlib>
#include <new>
#endif

namespace tidewell::testkit {

#ifdef TIDEWELL_SANITIZER_HEAP

size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }

#else

namespace {

// Bytes held through operator new, by every thread.
std::atomic<size_t> held{0};

// Each block starts with the size asked for, in a header that keeps the alignment
// operator new gives.
constexpr size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* allocate(size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<size_t*>(block) = size;
  held += size;
  return static_cast<char*>(block) + kHeader;
}

void release(void* p) noexcept {
  if (!p) return;
  void* block = static_cast<char*>(p) - kHeader;
  held -= *static_cast<size_t*>(block);
  std::free(block);
}

}  // namespace

size_t heapInUse() { return held.load(); }

#endif

}  // namespace tidewell::testkit

#ifndef TIDEWELL_SANITIZER_HEAP
// The standard library's other forms (arrays, sized, no-throw) come here; the aligned
// ones keep their own allocation and are not counted.
void* operator new(size_t size) { return tidewell::testkit::allocate(size); }
void operator delete(void* p) noexcept { tidewell::testkit::release(p); }
void operator delete(void* p, size_t) noexcept { tidewell::testkit::release(p); }
#endif
