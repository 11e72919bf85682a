// TodayStore: the only writer of today.json. Every change is a read-modify-write of
// the file under one lock, so no writer of the process loses another's change; the
// file is replaced atomically (0600, in a 0700 support folder), so a reader never
// sees half a file. Every operation looks at the file afresh; the day last read or
// written is held, so a file found as it was is neither read nor decoded again.
// Before each write the file's first look is brought in line with the rest.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_io.h"
#include "day/clock.h"
#include "day/item.h"
#include "day/today_file.h"

namespace tidewell {

class TodayStore {
 public:
  // A file's identity and times: what a change of its bytes changes (nanoseconds).
  struct Stamp {
    int64_t device = 0, inode = 0, size = 0, modified = 0, changed = 0;
    static Stamp of(const struct stat& st);
    bool operator==(const Stamp&) const = default;
  };
  // What the store asks of the world; tests hand in their own.
  struct Hooks {
    // The stamp of the file as found.
    std::function<Stamp(const struct stat& st)> stamp = Stamp::of;
    // The time a read starts.
    NowFn now = Clock::now;
  };

  // The store of the day file at `file`; its folder is made on the first write.
  explicit TodayStore(std::filesystem::path file);
  TodayStore(std::filesystem::path file, Hooks hooks);
  // The process's store, on today.json of the support folder (worked out again at
  // each use). Only the place that puts the engine together reaches for it.
  static TodayStore& shared();

  TodayStore(const TodayStore&) = delete;
  TodayStore& operator=(const TodayStore&) = delete;

  // The day file, or nothing when it is missing or does not decode. Takes no lock.
  std::optional<TodayFile> load() const;
  // The same day to read without a copy of it (a large day's copy costs): shared with
  // the store, which holds it until the file changes. Takes no lock.
  std::shared_ptr<const TodayFile> day() const;
  // The first item with `id`, or nothing. Takes no lock.
  std::optional<Item> item(const std::string& id) const;
  // Whether the day file's text holds one of `words` at all: a look through its bytes,
  // without holding them whole or decoding them, before a load that only concerns the
  // items of some state (a state is written as its plain JSON string, "running" with
  // its quotes). False when the file is missing, cannot be read or is too large to load.
  // Takes no lock.
  bool mentions(const std::vector<std::string_view>& words) const;

  // Changes the first item with `id` and rewrites the file, even when nothing
  // changed; returns the item as written. Throws EngineError::notFound("item <id>")
  // when the file or the item is missing (nothing is written or created), and the
  // write's error when the write fails. The body runs under the lock: it must be
  // short and must not call the store.
  Item update(const std::string& id, const std::function<void(Item&)>& body);

  // Changes the whole file and writes it only when the result differs from what was
  // read. A missing or undecodable file is left alone, silently.
  void mutate(const std::function<void(TodayFile&)>& body);

  // Replaces the whole file; a file without a first look keeps the one on disk.
  void save(TodayFile file);

  // Replaces the whole file with what `body` makes of the current one (nothing when
  // it is missing or does not decode), read and written under the lock, so no change
  // made meanwhile by another writer is lost. A result without a first look keeps
  // the one on disk, as save() does. Returns the file as written.
  TodayFile merge(const std::function<TodayFile(std::optional<TodayFile>)>& body);

  // A value rendered as the day file is written: indented, keys sorted, plain
  // slashes; "{}" when it cannot be rendered.
  template <class T>
  static std::string encode(const T& value) {
    try {
      return render(JsonIO::Codec<T>::write(value));
    } catch (const std::exception&) {
      return "{}";
    }
  }

 private:
  TodayStore() = default;

  static std::string render(const Json& json);
  // The day file's path: the one handed in, else today.json of the support folder.
  std::filesystem::path path() const;
  // Reconciles the first look, creates the file's folder and replaces the file.
  void write(TodayFile& file);

  // The day as last read or written: the file's stamp then, whether the stamp alone
  // tells that file (its last change came well before it was read, so a change since
  // gives it a later change time), and a digest of its bytes for a file whose stamp
  // cannot tell.
  struct Held {
    Stamp stamp;
    bool settled = false;
    size_t digest = 0;
    std::shared_ptr<const TodayFile> file;
  };
  // The day on disk, read only when its stamp is not that of the day held and decoded
  // only when its bytes differ; nothing when it is missing or does not decode.
  std::shared_ptr<const Held> read() const;
  std::shared_ptr<const Held> held() const;
  void hold(std::shared_ptr<const Held> held) const;

  std::optional<std::filesystem::path> file_;
  Hooks hooks_;
  std::mutex lock_;
  mutable std::mutex heldLock_;
  mutable std::shared_ptr<const Held> held_;
};

}  // namespace tidewell
