/*
 * Remembers a variable's value, changes it, and on destruction restores it or unsets what was not
 * set.
 */
#include "testkit/scoped_env.h"

#include <cstdlib>

namespace tidewell::testkit {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, as setenv may invalidate the pointer from getenv.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    ::setenv(name_.c_str(), old_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace tidewell::testkit
