/*
 * Checks a folder path first against the text of the captured lines and then against the disk. The
 * path is expanded, refused when it climbs, and searched for in the lines; after that it and the
 * home folder are both resolved, so links are followed before the two are compared.
 */
#include "detector/working_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "day/paths.h"

namespace tidewell::WorkingFolder {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> expanded(const std::string& cwd) {
  if (cwd.starts_with("~/")) return Paths::home() / cwd.substr(2);
  if (cwd.starts_with('/')) return fs::path(cwd);
  return std::nullopt;
}

bool climbs(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& p) { return p == ".."; });
}

bool shown(const std::string& cwd, const fs::path& path,
           const std::vector<const Timeline::Segment*>& segments) {
  const std::string full = path.string();
  for (const Timeline::Segment* s : segments) {
    for (const Timeline::Line& line : s->lines) {
      if (line.text.find(cwd) != std::string::npos || line.text.find(full) != std::string::npos)
        return true;
    }
  }
  return false;
}

// `path` lies strictly below `folder`; both are canonical.
bool below(const fs::path& path, const fs::path& folder) {
  // The comparison goes part by part, so /home/me2 does not count as lying below /home/me, as it
  // would with a plain text prefix.
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (f != folder.end()) return false;
  // A trailing slash leaves an empty part, so the folder itself written with one is not below
  // itself.
  return std::any_of(p, path.end(), [](const fs::path& part) { return !part.empty(); });
}

}  // namespace

std::optional<std::string> accepted(const std::string& cwd,
                                    const std::vector<const Timeline::Segment*>& segments) {
  const std::optional<fs::path> path = expanded(cwd);
  if (!path || climbs(*path) || !shown(cwd, *path, segments)) return std::nullopt;
  std::error_code error;
  const fs::path real = fs::canonical(*path, error);
  if (error || !fs::is_directory(real, error)) return std::nullopt;
  const fs::path home = fs::canonical(Paths::home(), error);
  if (error || !below(real, home)) return std::nullopt;
  return cwd;
}

}  // namespace tidewell::WorkingFolder
