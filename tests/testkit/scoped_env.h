// ScopedEnv: sets or unsets an environment variable for one scope.
#pragma once

#include <optional>
#include <string>

namespace tidewell::testkit {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tidewell::testkit
