// DesktopTidy: the "Tidy your Desktop" use case. This header holds which folder is
// the Desktop, the listing of its loose files, the item that offers the tidy and
// the Markdown that shows a proposal or its result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "day/clock.h"
#include "day/item.h"
#include "day/use_case.h"

namespace tidewell::DesktopTidy {

// The number of loose files from which the tidy is offered.
inline constexpr size_t threshold = 15;

// One loose file of the Desktop. Unknown dates are the epoch.
struct File {
  std::string name;
  Date modified{};
  Date created{};
  bool screenshot = false;
  bool operator==(const File&) const = default;
};

// One listing of a folder's loose files, in natural name order.
struct Scan {
  std::filesystem::path dir;
  std::vector<File> files;
};

// $TIDEWELL_DESKTOP_DIR when set and not empty (a leading "~" is the home folder),
// else the XDG desktop folder of user-dirs.dirs, else ~/Desktop. Not checked.
std::filesystem::path directory();

// The folder's visible entries that are not folders. Never fails: an unreadable
// folder gives no files.
Scan scan(const std::filesystem::path& dir);

// The item offering the tidy of `scan`. With `keepFailed`, that item's run is kept
// and the state stays "failed".
Item item(const std::string& id, const Scan& scan, Date now,
          const std::optional<std::string>& firstSeen, const std::optional<Item>& keepFailed);

// The proposal (or, with `applied`, its result sentence) as Markdown.
std::string markdown(const std::vector<UseCase::Group>& groups, const std::filesystem::path& dir,
                     const std::optional<std::string>& applied);

// Something is at `path`, a dangling symbolic link included.
bool exists(const std::filesystem::path& path);

// The path with the home folder shown as "~".
std::string shortPath(const std::filesystem::path& path);

}  // namespace tidewell::DesktopTidy
