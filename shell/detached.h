// Detached: starts a program that outlives the call (a terminal window), from an
// argument vector, in a session of its own with standard input on /dev/null; a
// thread of its own reaps it when it ends.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tidewell::Detached {

// Starts argv[0] (a path) with the rest of `argv` as its arguments in `cwd`; false
// when it could not be started.
bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

}  // namespace tidewell::Detached
