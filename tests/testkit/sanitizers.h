// The sanitizers this build runs under, for the tests that need one's report (and run
// only where it is there) and the counts that come from its allocator.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TIDEWELL_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TIDEWELL_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TIDEWELL_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define TIDEWELL_THREAD_SANITIZER 1
#endif
#endif

namespace tidewell::testkit {

#ifdef TIDEWELL_ADDRESS_SANITIZER
// AddressSanitizer brings LeakSanitizer, which reports leaks as the program ends.
inline constexpr bool kLeakSanitizer = true;
#else
inline constexpr bool kLeakSanitizer = false;
#endif

}  // namespace tidewell::testkit
