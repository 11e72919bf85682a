#include "day/today_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/paths.h"

namespace tidewell {
namespace {

int64_t nanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The coarsest grain of file times (a second, two on some file systems).
constexpr int64_t kFileTimeGrain = 2'000'000'000;

// Whether the day `held` is the file of `stamp`: its stamp alone tells that file.
template <class Held, class Stamp>
bool tells(const Held* held, const Stamp& stamp) {
  return held && held->settled && held->stamp == stamp;
}

// A file that comes without a first look keeps the one on disk.
void keepFirstLook(TodayFile& file, const TodayFile* current) {
  if (!file.first_look && current) file.first_look = current->first_look;
}

}  // namespace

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
  const Found found = look();
  return found.held ? found.held->file : nullptr;
}

TodayStore::Found TodayStore::look() const {
  const Date since = hooks_.now();
  Found found;
  try {
    Files::OpenFile opened(path());
    found.version = opened.version();
    const Stamp stamp = hooks_.stamp(opened.status());
    // A large day is looked at by several steps in a row: read and decoded once. A read
    // waits for its turn, and then takes the day a read before it took of the file.
    std::shared_ptr<const Held> last = held();
    std::optional<DayReading::Turn> turn;
    if (!tells(last.get(), stamp)) {
      turn.emplace(reading_);
      last = held();
    }
    if (tells(last.get(), stamp)) {
      found.version.digest = last->digest;
      found.held = std::move(last);
      found.version.taken = true;
      return found;
    }
    if (hooks_.onRead) hooks_.onRead(false);
    std::string bytes = opened.contents(Bound::kDayFileBytes);
    // Changed well before it was read: any change since shows as a later change time.
    const bool settled = stamp.changed < nanos(since) - kFileTimeGrain;
    const size_t digest = Files::digestOf(bytes);
    found.version.digest = digest;
    auto current = std::make_shared<Held>(Held{stamp, settled, digest, nullptr});
    if (last && last->digest == current->digest) {
      current->file = last->file;
    } else {
      Json json = JsonIO::parse(bytes, JsonFile::bounds(Bound::kDayFileBytes));
      std::string().swap(bytes);  // a large day's text is let go before it is decoded
      current->file = std::make_shared<const TodayFile>(TodayFile::fromJson(std::move(json)));
    }
    hold(current);
    found.held = std::move(current);
    found.version.taken = true;
  } catch (const std::exception& e) {
    const auto* error = dynamic_cast<const FileError*>(&e);
    if (error && (error->code() == ENOENT || error->code() == ENOTDIR)) return {};
    // Unreadable, too large or not a day.
    if (!found.version.stamp) found.version = Files::versionAt(path());
    if (!found.version.stamp) return {};
    found.damage = e.what();
  }
  return found;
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
    if (hooks_.onRead) hooks_.onRead(true);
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
  TodayFile file;
  size_t at = 0;
  rewrite([&](const TodayFile* current) {
    if (current) {
      file = *current;
      for (at = 0; at < file.items.size(); ++at) {
        if (file.items[at].id != id) continue;
        body(file.items[at]);
        return &file;
      }
    }
    throw EngineError::notFound("item " + id);
  });
  return file.items[at];  // as written
}

void TodayStore::mutate(const std::function<void(TodayFile&)>& body) {
  TodayFile changed;
  rewrite([&](const TodayFile* current) -> TodayFile* {
    if (!current) return nullptr;
    changed = *current;
    body(changed);
    return changed == *current ? nullptr : &changed;
  });
}

void TodayStore::save(TodayFile file) {
  const std::optional<FirstLook> look = file.first_look;
  rewrite([&](const TodayFile* current) {
    file.first_look = look;
    keepFirstLook(file, current);
    return &file;
  });
}

TodayFile TodayStore::merge(const std::function<TodayFile(std::optional<TodayFile>)>& body) {
  TodayFile file;
  rewrite([&](const TodayFile* current) {
    file = body(current ? std::optional<TodayFile>(*current) : std::nullopt);
    keepFirstLook(file, current);
    return &file;
  });
  return file;
}

void TodayStore::rewrite(const std::function<TodayFile*(const TodayFile* current)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  const std::filesystem::path at = path();
  Files::rewrite(
      at,
      [&](const Files::Turn& turn) {
        Found found = look();
        TodayFile* file = change(found.held ? found.held->file.get() : nullptr);
        if (!file) return true;
        found.held.reset();  // only the changed day is held while it is written
        const std::string bytes = render(*file);
        if (found.damage &&
            !Files::setAside(
                at, found.version, Files::IfDamaged::keepAside, [&](const std::string& said) {
                  say("the day file could not be read (" + *found.damage + "): " + said);
                }))
          return false;
        return write(turn, *file, bytes, found.version);
      },
      Files::Wait::bounded, [&](const std::string& line) { say(line); });
}

void TodayStore::say(const std::string& line) const {
  if (hooks_.log) {
    hooks_.log(line);
  } else {
    std::fprintf(stderr, "Tidewell day: %s\n", line.c_str());
  }
}

std::string TodayStore::render(TodayFile& file) {
  file.first_look = FirstMinute::reconciled(file.first_look, file);
  hold(nullptr);  // the day replaced is not held while the new one is rendered
  Json json = file.toJson();
  DayFitting::Fitted fitted;
  try {
    fitted = DayFitting::fit(json, JsonFile::bounds(Bound::kDayFileBytes));
  } catch (const JsonTooLarge& e) {
    throw FileError("cannot write " + path().string() + ": the day is " + e.what());
  }
  if (fitted.textsCut > 0) {
    say("the day would pass " + std::to_string(Bound::kDayFileBytes) + " bytes: its " +
        std::to_string(fitted.textsCut) + " longest texts cut, " +
        std::to_string(fitted.charactersCut) + " characters left out");
    file = TodayFile::fromJson(json);
  }
  return std::move(fitted.bytes);
}

bool TodayStore::write(const Files::Turn& turn, const TodayFile& file, const std::string& bytes,
                       const Files::Version& over) {
  const std::filesystem::path& at = turn.file();
  Files::ensureDir(at.parent_path());
  if (!Files::writeOver(turn, over, bytes, Bound::kDayFileBytes)) return false;
  struct stat st {};
  if (::stat(at.c_str(), &st) == 0)  // just written: its stamp cannot tell it yet
    hold(std::make_shared<const Held>(Held{hooks_.stamp(st), false, Files::digestOf(bytes),
                                           std::make_shared<const TodayFile>(file)}));
  return true;
}

}  // namespace tidewell
