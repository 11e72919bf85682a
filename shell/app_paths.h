// AppPaths: the shell's folders. The support folder is the engine's (created 0700 on
// every use); the resources folder holds the pages (web/) and the sample day.
#pragma once

#include <filesystem>
#include <vector>

namespace tidewell::AppPaths {

// The engine's support folder, created when missing (a failure is left to its users).
std::filesystem::path support();
// The shell's log file: <logs>/tidewell.log ($XDG_STATE_HOME/Tidewell).
std::filesystem::path logFile();
// The first of <binary>/../share/tidewell and <prefix>/share/tidewell that holds
// "sample-today.json"; the installed one when neither does. Fixed on first use.
std::filesystem::path resources();
// The same rule over the given candidates, in order.
std::filesystem::path resourcesAmong(const std::vector<std::filesystem::path>& candidates);

}  // namespace tidewell::AppPaths
