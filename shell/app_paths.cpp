#include "shell/app_paths.h"

#include <unistd.h>

#include <vector>

#include "common/files.h"
#include "day/paths.h"

namespace tidewell::AppPaths {

std::filesystem::path support() {
  std::filesystem::path dir = Paths::support();
  try {
    Files::ensureDir(dir);
  } catch (const std::exception&) {
    // Its users fail on their own reads and writes.
  }
  return dir;
}

std::filesystem::path logFile() { return Paths::logs() / "tidewell.log"; }

std::filesystem::path resourcesAmong(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / "sample-today.json", ec)) return dir;
  }
  return candidates.empty() ? std::filesystem::path() : candidates.back();
}

std::filesystem::path resources() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::filesystem::path> candidates;
    if (!ec) candidates.push_back(exe.parent_path().parent_path() / "share" / "tidewell");
    candidates.emplace_back(TIDEWELL_INSTALLED_RESOURCES);
    return resourcesAmong(candidates);
  }();
  return dir;
}

}  // namespace tidewell::AppPaths
