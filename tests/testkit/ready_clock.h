// A clock for a child's time limit that stands still until the child is ready (`ready()`
// first holds: it has printed, written a file, set its signal handling), then runs as
// the steady clock does. A limit on it meets the child where the test means it to,
// however slowly a loaded machine starts the child.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "common/subprocess.h"

namespace tidewell::testkit {

inline SteadyNowFn clockFromReady(std::function<bool()> ready) {
  using Steady = std::chrono::steady_clock;
  auto since = std::make_shared<std::optional<Steady::time_point>>();
  return [ready = std::move(ready), since] {
    const Steady::time_point now = Steady::now();
    if (!*since && ready()) *since = now;
    return Steady::time_point() + (*since ? now - **since : Steady::duration());
  };
}

}  // namespace tidewell::testkit
