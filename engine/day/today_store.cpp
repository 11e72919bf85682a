#include "day/today_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/paths.h"

namespace tidewell {
namespace {

// A file's identity and change times: what a change of its bytes changes.
std::array<int64_t, 5> stampOf(const struct stat& st) {
  const auto nanos = [](const timespec& t) {
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
  };
  return {int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_size), nanos(st.st_mtim),
          nanos(st.st_ctim)};
}

// Whether a file read from `since` on is told by its stamp: its last change came before
// then by more than the coarsest grain of file times (a second, two on some file
// systems), so any change after it shows as a later change time.
bool settledBy(const struct stat& st, std::chrono::system_clock::time_point since) {
  constexpr auto kGrain = std::chrono::seconds(2);
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
  return changed < since - kGrain;
}

size_t digestOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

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
  if (const auto current = day()) return *current;
  return std::nullopt;
}

std::shared_ptr<const TodayFile> TodayStore::day() const {
  const auto current = read();
  return current ? current->file : nullptr;
}

std::shared_ptr<const TodayStore::Held> TodayStore::read() const {
  const auto since = std::chrono::system_clock::now();
  try {
    Files::OpenFile opened(path());
    const std::array<int64_t, 5> stamp = stampOf(opened.status());
    // A large day is looked at by several steps in a row: read and decoded once.
    std::shared_ptr<const Held> last = held();
    if (last && last->settled && last->stamp == stamp) return last;
    const std::string bytes = opened.contents(Bound::kDayFileBytes);
    auto current = std::make_shared<Held>(
        Held{stamp, settledBy(opened.status(), since), digestOf(bytes), nullptr});
    if (last && last->digest == current->digest) {
      current->file = last->file;
    } else {
      current->file = std::make_shared<const TodayFile>(JsonIO::Codec<TodayFile>::read(
          JsonIO::parse(bytes, JsonFile::bounds(Bound::kDayFileBytes))));
    }
    hold(current);
    return current;
  } catch (const std::exception&) {
    return nullptr;  // missing, unreadable, too large or not a day
  }
}

std::shared_ptr<const TodayStore::Held> TodayStore::held() const {
  std::lock_guard<std::mutex> guard(heldLock_);
  return held_;
}

void TodayStore::hold(std::shared_ptr<const Held> held) const {
  std::lock_guard<std::mutex> guard(heldLock_);
  held_.swap(held);  // the day replaced is let go outside the lock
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
  const auto current = read();
  if (!current) return std::nullopt;
  for (const Item& i : current->file->items) {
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
  std::shared_ptr<const Held> current = read();
  if (!current) return;
  TodayFile changed = *current->file;
  body(changed);
  if (changed == *current->file) return;
  current.reset();  // only the changed day is held while it is written
  write(changed);
}

void TodayStore::save(TodayFile file) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!file.first_look)
    if (const auto current = read()) file.first_look = current->file->first_look;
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

void TodayStore::write(TodayFile& file) {
  file.first_look = FirstMinute::reconciled(file.first_look, file);
  const std::filesystem::path at = path();
  Files::ensureDir(at.parent_path());
  hold(nullptr);  // the day replaced is not held while the new one is rendered
  const std::string bytes = render(file.toJson());
  Files::writeAtomic(at, bytes, 0600);
  struct stat st {};
  if (::stat(at.c_str(), &st) == 0)  // just written: its stamp cannot tell it yet
    hold(std::make_shared<const Held>(
        Held{stampOf(st), false, digestOf(bytes), std::make_shared<const TodayFile>(file)}));
}

}  // namespace tidewell
