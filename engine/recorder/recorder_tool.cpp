/*
 * Builds an ordered list of places where the tool may be and picks the first that can be run. The
 * order decides which install wins: search path, fixed folders, versioned installs, then
 * application bundles. Versioned folders are sorted with numericLess(), because plain text order
 * would put "0.2.9" above "0.2.10". Nothing is cached, so a tool installed later is found by the
 * next call.
 */
#include "recorder/recorder_tool.h"

#include <algorithm>
#include <cstdlib>

#include "common/files.h"
#include "day/paths.h"

namespace tidewell::RecorderTool {
namespace {

namespace fs = std::filesystem;

// The installed versions under `versions`, newest first.
std::vector<std::string> versionsNewestFirst(const fs::path& versions) {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors go to the error code instead of being thrown, so a missing or unreadable folder simply
  // adds no names.
  for (fs::directory_iterator it(versions, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // The swapped arguments make the order descending.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return numericLess(b, a); });
  return names;
}

}  // namespace

// Walks both names together, comparing digit runs as numbers and other characters one by one. For
// "0.2.9" and "0.2.10" the parts match up to "9" and "10", where the shorter run is the smaller
// number.
bool numericLess(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
      // With leading zeros gone, more digits mean a larger number. Comparing the text avoids a
      // conversion, so a run of any length cannot overflow.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // When one name runs out first it sorts first, as "0.2" before "0.2.1". Names that differ only
  // in leading zeros, such as "1.02" and "1.2", rank as equal.
  return a.size() - i < b.size() - j;
}

std::vector<fs::path> candidates(const fs::path& home, std::string_view pathVariable) {
  std::vector<fs::path> out;
  for (const fs::path& dir : Files::folderList(pathVariable)) out.push_back(dir / "screenpipe");
  for (const fs::path& dir :
       {fs::path("/opt/homebrew/bin"), fs::path("/usr/local/bin"), home / ".local/bin",
        home / ".bun/bin", home / ".cargo/bin", home / ".screenpipe/bin", fs::path("/usr/bin"),
        fs::path("/opt/screenpipe")}) {
    out.push_back(dir / "screenpipe");
  }
  const fs::path versions = home / ".screenpipe/cli";
  for (const std::string& name : versionsNewestFirst(versions))
    out.push_back(versions / name / "screenpipe");
  for (const fs::path& apps : {fs::path("/Applications"), home / "Applications"})
    out.push_back(apps / "screenpipe.app/Contents/MacOS/screenpipe");
  // Keeps the first occurrence of each path, so a fixed folder that is also in the search path
  // holds its earlier place.
  std::vector<fs::path> unique;
  for (fs::path& p : out) {
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  }
  return unique;
}

std::optional<std::string> find() {
  const char* path = std::getenv("PATH");
  for (const fs::path& candidate : candidates(Paths::home(), path ? path : "")) {
    if (Files::isExecutableFile(candidate)) return candidate.string();
  }
  return std::nullopt;
}

}  // namespace tidewell::RecorderTool
