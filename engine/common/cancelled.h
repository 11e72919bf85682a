// Cancelled: thrown by an operation whose stop was requested.
#pragma once

#include <exception>
#include <stop_token>

namespace tidewell {

class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }

  // Throws Cancelled when `token` asks to stop.
  static void check(const std::stop_token& token) {
    if (token.stop_requested()) throw Cancelled();
  }
};

}  // namespace tidewell
