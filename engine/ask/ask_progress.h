// AskProgress: the steps a question reports while it is worked on: the "found" step
// with the first matches, and the answer as it streams in, at most one step per
// 0.12 s (Throttle), with the masked values put back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ask/ask_prompts.h"
#include "ask/ask_records.h"
#include "day/clock.h"

namespace tidewell {

// Lets a call through at most once per `every` seconds; callers on any thread.
class Throttle {
 public:
  explicit Throttle(NowFn now = Clock::now, double every = 0.12)
      : now_(std::move(now)), every_(every) {}
  bool ready();

 private:
  std::mutex lock_;
  NowFn now_;
  double every_;
  std::optional<Date> last_;
};

namespace AskProgress {

// The "found" step: the hit count, the six applications with most hits and the
// first four moments as matches (thumbnails only of cached frames not withheld).
AskStep found(const AskStep& base, const std::vector<AskMoment>& moments, int64_t hits,
              const std::map<std::string, int64_t>& apps, const std::vector<std::string>& terms);

// The streamed step for the reply received so far, or nothing when the answer has
// not begun or the throttle holds it back. `answer` has read the reply as it was
// before. `ms` is left to the caller.
std::optional<AskStep> streamed(const AskStep& reconstruct, const std::string& reply,
                                PartialAnswer& answer, const PIIMask& mask, Throttle& throttle);

}  // namespace AskProgress
}  // namespace tidewell
