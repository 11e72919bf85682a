// TransportError: a request that never got an answer (connection refused, reset,
// timed out, a stream cut before its end). Kept apart from the errors a peer answered.
#pragma once

#include <stdexcept>
#include <string>

namespace tidewell {

class TransportError : public std::runtime_error {
 public:
  explicit TransportError(const std::string& message, bool timedOut = false)
      : std::runtime_error(message), timedOut_(timedOut) {}
  bool timedOut() const { return timedOut_; }

 private:
  bool timedOut_;
};

}  // namespace tidewell
