/*
 * Keeps one JSON file per use-case item and reads them back singly or all together. The id is the
 * file name, so `save` and `load` test it before they build a path. Age is the file's modification
 * time, which means that each successful `save` starts the 7 days again, while old files are
 * removed only when `all` runs.
 */
#include "usecases/sidecar.h"

#include <sys/stat.h>

#include <chrono>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "day/paths.h"

namespace tidewell::Sidecar {
namespace {

constexpr auto kMaxAge = std::chrono::seconds(604800);  // 7 days

std::filesystem::path folder() { return Paths::support() / "usecases" / "items"; }

Date modified(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Date{};
  return Clock::fromTimespec(st.st_mtim);
}

std::optional<Item> decodeFile(const std::filesystem::path& path) {
  return JsonFile::load<Item>(path, Bound::kUseCaseItemBytes);
}

}  // namespace

// Does not check `id`; a caller with an id from elsewhere tests it with safeId first.
std::filesystem::path url(const std::string& id) { return folder() / (id + ".json"); }

bool safeId(const std::string& id) { return Files::isSingleName(id); }

void save(const Item& item) {
  if (!ItemKinds::isUseCase(item.kind) || !safeId(item.id)) return;
  try {
    Files::ensureDir(folder());
    Files::writeAtomic(url(item.id), JsonIO::compact(item.toJson()), Bound::kUseCaseItemBytes);
  } catch (const std::exception&) {
    // The older copy stays.
  }
}

std::vector<Item> all(Date now) {
  std::vector<Item> items;
  // With an error code, a folder that does not exist yet gives an empty list instead of an
  // exception.
  std::error_code ec;
  std::filesystem::directory_iterator it(folder(), ec);
  if (ec) return items;
  for (const auto& entry : it) {
    const auto& path = entry.path();
    if (now - modified(path) > kMaxAge) {
      std::filesystem::remove(path, ec);
      continue;
    }
    if (auto item = decodeFile(path)) items.push_back(std::move(*item));
  }
  return items;
}

std::optional<Item> load(const std::string& id) {
  if (!safeId(id)) return std::nullopt;
  return decodeFile(url(id));
}

}  // namespace tidewell::Sidecar
