// TransportError: a request that never got an answer (connection refused, reset,
// timed out, a stream cut before its end). Kept apart from the errors a peer answered.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace tidewell {

class TransportError : public std::runtime_error {
 public:
  // `limit` names this side's bound that ended the request, when one did.
  explicit TransportError(const std::string& message, bool timedOut = false, std::string limit = {})
      : std::runtime_error(message), timedOut_(timedOut), limit_(std::move(limit)) {}
  bool timedOut() const { return timedOut_; }
  // The bound that ended the request, for the log: "line length limit, 16 MB",
  // "idle limit, 300 s without a byte"; empty when none did.
  const std::string& limit() const { return limit_; }

 private:
  bool timedOut_;
  std::string limit_;
};

// A reply this side stopped reading at its own bound: it grew past its size, one piece
// of it held more JSON values than a piece may, or the whole exchange passed its time
// (timedOut()). what() follows the peer's name: "sent more than 32 MB" (or KB, or bytes
// when not a whole number of them), "sent more than 131072 JSON values in one piece",
// "did not finish within 90 s" (seconds rounded up; whole minutes from 2 min on:
// "within 2 min").
class LimitReached : public TransportError {
 public:
  // What a size bounds: a whole reply (or its text), one line of a stream, or all the
  // lines of a stream together.
  enum class Span { reply, line, stream };
  static LimitReached size(size_t bytes, Span span = Span::reply);
  static LimitReached values(size_t values);
  static LimitReached time(double seconds);

  // What the user reads: "<who> sent more than 32 MB, so Tidewell stopped reading it."
  std::string sentence(const std::string& who) const;

 private:
  LimitReached(const std::string& message, bool timedOut, std::string limit)
      : TransportError(message, timedOut, std::move(limit)) {}
};

}  // namespace tidewell
