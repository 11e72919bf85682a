// ProcessBox: the handle through which an operation ends the child process it runs.
// A cancel before the child starts keeps it from starting; a cancel while it runs
// ends its process group. It follows the caller's stop token and can also be
// cancelled on its own (when the code reading the child's output fails).
#pragma once

#include <functional>
#include <stop_token>

namespace tidewell {

class ProcessBox {
 public:
// GCC 12 warns that std::stop_source's constructor reads itself uninitialised: it hands
// *this to a reference it never reads (a false positive of <stop_token>, seen when the
// constructor is inlined into a sanitizer build).
#pragma GCC diagnostic push
#ifndef __clang__  // a warning of GCC's only
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  explicit ProcessBox(const std::stop_token& caller = {}) : follow_(caller, [this] { cancel(); }) {}
#pragma GCC diagnostic pop
  ProcessBox(const ProcessBox&) = delete;
  ProcessBox& operator=(const ProcessBox&) = delete;

  void cancel() { source_.request_stop(); }
  bool cancelled() const { return source_.stop_requested(); }
  // The token the child's run observes (Subprocess::run).
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::stop_callback<std::function<void()>> follow_;
};

}  // namespace tidewell
