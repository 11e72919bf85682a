#include "day/today_store.h"

#include <algorithm>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/paths.h"

namespace tidewell {
namespace {

// A file that comes without a first look keeps the one on disk.
void keepFirstLook(TodayFile& file, const std::optional<TodayFile>& current) {
  if (!file.first_look && current) file.first_look = current->first_look;
}

}  // namespace

TodayStore::TodayStore(std::filesystem::path file) : file_(std::move(file)) {}

TodayStore& TodayStore::shared() {
  static TodayStore store;
  return store;
}

std::filesystem::path TodayStore::path() const { return file_ ? *file_ : Paths::today(); }

std::optional<TodayFile> TodayStore::load() const {
  return JsonFile::load<TodayFile>(path(), Bound::kDayFileBytes);
}

bool TodayStore::mentions(const std::vector<std::string_view>& words) const {
  size_t longest = 0;
  for (std::string_view w : words) longest = std::max(longest, w.size());
  if (longest == 0) return false;
  try {
    Files::OpenFile file(path());
    if (static_cast<uintmax_t>(file.status().st_size) > Bound::kDayFileBytes) return false;
    constexpr size_t kPiece = 64 << 10;
    std::string seen;  // the last piece, after the end of the one before: a word may span both
    for (uintmax_t at = 0; at <= Bound::kDayFileBytes;) {
      std::string piece = file.read(at, kPiece);
      if (piece.empty()) return false;
      at += piece.size();
      if (seen.size() >= longest) seen.erase(0, seen.size() - (longest - 1));
      seen += piece;
      for (std::string_view w : words)
        if (!w.empty() && seen.find(w) != std::string::npos) return true;
    }
  } catch (const FileError&) {
    // Missing or unreadable: nothing to load either.
  }
  return false;
}

std::optional<Item> TodayStore::item(const std::string& id) const {
  std::optional<TodayFile> file = load();
  if (!file) return std::nullopt;
  for (const Item& i : file->items) {
    if (i.id == id) return i;
  }
  return std::nullopt;
}

Item TodayStore::update(const std::string& id, const std::function<void(Item&)>& body) {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<TodayFile> file = load();
  if (!file) throw EngineError::notFound("item " + id);
  for (size_t i = 0; i < file->items.size(); ++i) {
    if (file->items[i].id != id) continue;
    body(file->items[i]);
    write(*file);
    return file->items[i];
  }
  throw EngineError::notFound("item " + id);
}

void TodayStore::mutate(const std::function<void(TodayFile&)>& body) {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<TodayFile> file = load();
  if (!file) return;
  TodayFile changed = *file;
  body(changed);
  if (changed == *file) return;
  file.reset();  // only the changed day is held while it is written
  write(changed);
}

void TodayStore::save(TodayFile file) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!file.first_look) keepFirstLook(file, load());
  write(file);
}

TodayFile TodayStore::merge(const std::function<TodayFile(std::optional<TodayFile>)>& body) {
  std::lock_guard<std::mutex> guard(lock_);
  std::optional<TodayFile> current = load();
  TodayFile file = body(current);
  keepFirstLook(file, current);
  write(file);
  return file;
}

std::string TodayStore::render(const Json& json) { return JsonIO::pretty(json) + "\n"; }

void TodayStore::write(TodayFile& file) const {
  file.first_look = FirstMinute::reconciled(file.first_look, file);
  const std::filesystem::path at = path();
  Files::ensureDir(at.parent_path());
  Files::writeAtomic(at, render(file.toJson()), 0600);
}

}  // namespace tidewell
