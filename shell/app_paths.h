// AppPaths: the shell's folders. The support folder is the engine's (created 0700 on
// every use); the resources folder holds the pages (web/) and the sample day.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tidewell::AppPaths {

// The engine's support folder, created when missing (a failure is left to its users).
std::filesystem::path support();
// The shell's log file: <logs>/tidewell.log ($XDG_STATE_HOME/Tidewell).
std::filesystem::path logFile();
// Makes the application's own folders (support, logs, preferences) owner-only (0700)
// and its own files in them (config.json, today.json, index.sqlite*, tidewell.log,
// ...) 0600, when others may use them; nothing inside is changed recursively, and a
// support folder chosen with TIDEWELL_SUPPORT_DIR keeps its own mode. Links are left
// as they are. Returns one log line per change or refusal.
std::vector<std::string> keepPrivate();
// The first of <binary>/../share/tidewell and <prefix>/share/tidewell that holds
// "sample-today.json"; the installed one when neither does. Fixed on first use.
std::filesystem::path resources();
// The same rule over the given candidates, in order.
std::filesystem::path resourcesAmong(const std::vector<std::filesystem::path>& candidates);

}  // namespace tidewell::AppPaths
