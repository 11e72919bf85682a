// How long a unit test waits for what is bound to come (a thread's work, a task posted
// to a loop, a child's first output). The limit only ends a test that is broken: it
// never decides a verdict, so it lies far past anything a loaded machine running the
// sanitizers needs (a 16 MB day took more than a minute to parse there), yet within the
// 15 minutes ctest gives a unit program, so a broken wait fails its own test and the
// program goes on with the others.
#pragma once

#include <chrono>

namespace tidewell::testkit {

inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::minutes(10);
// The same in seconds, for the time limits that the code under test takes as a number.
inline constexpr double kWaitSeconds = std::chrono::duration<double>(kWaitLimit).count();

}  // namespace tidewell::testkit
