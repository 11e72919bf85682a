/*
 * Works out where the shell keeps its data, log and pages, and tightens the permissions of what it
 * owns. The data folders come from the engine's path functions; the resources folder is found by
 * probing for a marker file. Problems with folders or modes are swallowed or returned as text, so
 * the caller can carry on and log them.
 */
#include "shell/app_paths.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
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

std::vector<std::string> keepPrivate() {
  struct Place {
    std::filesystem::path folder;
    // False for a support folder the user chose: its own mode is left alone, while the listed
    // files in it are still tightened.
    bool ownFolder;
    std::vector<const char*> files;
  };
  const Place places[] = {
      {Paths::support(),
       !Paths::supportChosen(),
       {"config.json", "today.json", "timeline.json", "index.sqlite", "index.sqlite-wal",
        "index.sqlite-shm", "ask-history.json", "ask-history.json.bad", "reads.json",
        "withheld-frames.json", "panels.log"}},
      {Paths::logs(), true, {"tidewell.log"}},
      {Paths::preferences(), true, {"defaults.ini", "defaults.ini.bad"}},
  };
  std::vector<std::string> lines;
  auto tighten = [&](const std::filesystem::path& path) {
    try {
      // A value is the mode before the change, so a path that yields none adds no line. A former
      // mode of 0755 is printed as "0755".
      if (std::optional<mode_t> was = Files::makePrivate(path)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(*was));
        lines.push_back("Tidewell: made " + path.string() + " private (it was " + mode + ")");
      }
    } catch (const FileError& e) {
      lines.push_back("Tidewell: " + std::string(e.what()) + ", left as it is");
    }
  };
  for (const Place& place : places) {
    if (place.ownFolder) tighten(place.folder);
    for (const char* name : place.files) tighten(place.folder / name);
  }
  return lines;
}

std::filesystem::path resourcesAmong(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& dir : candidates) {
    std::error_code ec;
    // The error_code form makes an unreadable candidate count as one without the file instead of
    // throwing.
    if (std::filesystem::is_regular_file(dir / "sample-today.json", ec)) return dir;
  }
  // The fallback is the last candidate, so callers must put their default at the end; an empty
  // list gives an empty path.
  return candidates.empty() ? std::filesystem::path() : candidates.back();
}

std::filesystem::path resources() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::filesystem::path> candidates;
    // For /opt/t/bin/app the two parent steps give /opt/t, hence /opt/t/share/tidewell. If the
    // link cannot be read, the installed folder is the sole candidate.
    if (!ec) candidates.push_back(exe.parent_path().parent_path() / "share" / "tidewell");
    candidates.emplace_back(TIDEWELL_INSTALLED_RESOURCES);
    return resourcesAmong(candidates);
  }();
  return dir;
}

}  // namespace tidewell::AppPaths
