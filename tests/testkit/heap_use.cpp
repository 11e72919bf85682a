#include "testkit/heap_use.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TIDEWELL_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TIDEWELL_SANITIZER_HEAP 1
#endif
#endif

#ifdef TIDEWELL_SANITIZER_HEAP
// The sanitizers' runtime answers this (sanitizer/allocator_interface.h, a header of
// clang's that GCC does not install).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace tidewell::testkit {

size_t heapInUse() {
#ifdef TIDEWELL_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;  // in the heap's chunks, and mapped on their own
#endif
}

}  // namespace tidewell::testkit
