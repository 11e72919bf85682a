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

int64_t nanos(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

int64_t nanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The coarsest grain of file times (a second, two on some file systems).
constexpr int64_t kFileTimeGrain = 2'000'000'000;

size_t digestOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// A file that comes without a first look keeps the one on disk.
void keepFirstLook(TodayFile& file, const TodayFile* current) {
  if (!file.first_look && current) file.first_look = current->first_look;
}

}  // namespace

TodayStore::Stamp TodayStore::Stamp::of(const struct stat& st) {
  return {int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_size), nanos(st.st_mtim),
          nanos(st.st_ctim)};
}

TodayStore::TodayStore(std::filesystem::path file) : TodayStore(std::move(file), Hooks()) {}

TodayStore::TodayStore(std::filesystem::path file, Hooks hooks)
    : file_(std::move(file)), hooks_(std::move(hooks)) {}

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
  const Date since = hooks_.now();
  try {
    Files::OpenFile opened(path());
    const Stamp stamp = hooks_.stamp(opened.status());
    // A large day is looked at by several steps in a row: read and decoded once.
    std::shared_ptr<const Held> last = held();
    if (last && last->settled && last->stamp == stamp) return last;
    const std::string bytes = opened.contents(Bound::kDayFileBytes);
    // Changed well before it was read: any change since shows as a later change time.
    const bool settled = stamp.changed < nanos(since) - kFileTimeGrain;
    auto current = std::make_shared<Held>(Held{stamp, settled, digestOf(bytes), nullptr});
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
  const auto current = day();
  if (!current) return std::nullopt;
  for (const Item& i : current->items) {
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
  std::shared_ptr<const TodayFile> current = day();
  if (!current) return;
  TodayFile changed = *current;
  body(changed);
  if (changed == *current) return;
  current.reset();  // only the changed day is held while it is written
  write(changed);
}

void TodayStore::save(TodayFile file) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!file.first_look) keepFirstLook(file, day().get());
  write(file);
}

TodayFile TodayStore::merge(const std::function<TodayFile(std::optional<TodayFile>)>& body) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::shared_ptr<const TodayFile> current = day();
  TodayFile file = body(current ? std::optional<TodayFile>(*current) : std::nullopt);
  keepFirstLook(file, current.get());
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
        Held{hooks_.stamp(st), false, digestOf(bytes), std::make_shared<const TodayFile>(file)}));
}

}  // namespace tidewell
