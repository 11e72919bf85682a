// ProcessBox: the handle through which an operation ends the child process it runs.
// A cancel before the child starts keeps it from starting; a cancel while it runs
// ends its process group. It follows the caller's stop token and can also be
// cancelled on its own (when the code reading the child's output fails).
#pragma once

#include <functional>
#include <optional>
#include <stop_token>

namespace tidewell {

class ProcessBox {
 public:
  explicit ProcessBox(const std::stop_token& caller = {}) {
    follow_.emplace(caller, [this] { cancel(); });
  }
  ProcessBox(const ProcessBox&) = delete;
  ProcessBox& operator=(const ProcessBox&) = delete;

  void cancel() { source_.request_stop(); }
  bool cancelled() const { return source_.stop_requested(); }
  // The token the child's run observes (Subprocess::run).
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::optional<std::stop_callback<std::function<void()>>> follow_;
};

}  // namespace tidewell
