// How long a test waits for what it expects before it gives up. A test waits for the
// event it checks (a log line, a window, a frame, a page's message), never for a span
// of time; this limit only ends a test whose event never comes, and is long enough that
// no load of the machine reaches it before the event.
#pragma once

#include <chrono>

namespace tidewell::testkit {

inline constexpr std::chrono::minutes patience{4};
// The same, as the seconds a child process's limit is given in.
inline constexpr double patienceSeconds = std::chrono::duration<double>(patience).count();

}  // namespace tidewell::testkit
