// ReleaseApp: what the benchmarks that start the release application on a display of the
// tests' kit share: the builds to measure and the environment of one start.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tidewell::testkit {

// The builds to measure, each as the prefix of its benchmarks' names and its program:
// TIDEWELL_APP (else `defaultApp`) named "", and, when TIDEWELL_APP_BEFORE names an
// earlier build to measure beside it, that one named "before/".
std::vector<std::pair<std::string, std::string>> releaseBuilds(const std::string& defaultApp);

// The environment of the application started on `display` and the session bus at
// `busAddress`, with a home of its own in `dir` (giveHome) and settings that skip the
// welcome: this process's environment without its own TIDEWELL_, XDG_ and WEBKIT_
// settings or a Wayland display.
std::map<std::string, std::string> appEnvironment(const std::filesystem::path& dir,
                                                  const std::string& display,
                                                  const std::string& busAddress);

}  // namespace tidewell::testkit
