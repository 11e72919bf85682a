// TodayStore: the only writer of today.json. Every change is a read-modify-write of
// the file under one lock, so no writer of the process loses another's change; the
// file is replaced atomically (0600, in a 0700 support folder), so a reader never
// sees half a file. Every operation looks at the file afresh; the day last read or
// written is held, so a file found as it was is neither read nor decoded again. Reads
// of the whole day take turns (DayReading): an ask that comes while one is under way
// waits for it and takes the day it decoded when it read the same file.
// Before each write the file's first look is brought in line with the rest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/json_io.h"
#include "day/clock.h"
#include "day/day_fitting.h"
#include "day/day_reading.h"
#include "day/item.h"
#include "day/today_file.h"

namespace tidewell {

class TodayStore {
 public:
  using Stamp = Files::Stamp;
  // What the store asks of the world; tests hand in their own.
  struct Hooks {
    // The stamp of the file as found.
    std::function<Stamp(const struct stat& st)> stamp = Stamp::of;
    // The time a read starts.
    NowFn now = Clock::now;
    // Where the store tells what it did with a day file it could not read ("Tidewell
    // day: <line>" on standard error when none).
    std::function<void(const std::string& line)> log;
    // The turns its reads of the whole day take; the store's own when none.
    DayReading* reading = nullptr;
    // Told on the reading thread as a read of the whole file begins, before anything of
    // it is read: `look` for a look through its bytes (mentions()), else a read to
    // decode it.
    std::function<void(bool look)> onRead;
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
  // it is missing or does not decode), read and written under the lock. A result
  // without a first look keeps the one on disk, as save() does. Returns the file as
  // written.
  TodayFile merge(const std::function<TodayFile(std::optional<TodayFile>)>& body);

  // Every write lands only on the version of the file its change was made from: when
  // another program wrote the file meanwhile, the change is made again on what it wrote
  // (update's and merge's bodies may run more than once), and after Files::kWriteAttempts
  // tries the write's error says so. A file that is there but cannot be read (too large,
  // not a day) is kept aside (Files::keepAside), logged, before anything replaces it.

  //
  // No write passes the bounds the store and the shell read the file with: a day that
  // would is written on one line, its longest texts cut if need be (DayFitting), and the
  // log says what was cut. A day that no cut brings within them (more values than they
  // allow, or too large without its texts) is not written: the write's error says so.

  // A value rendered as the day file is written when it fits: indented, keys sorted,
  // plain slashes; "{}" when it cannot be rendered.
  template <class T>
  static std::string encode(const T& value) {
    try {
      return DayFitting::indented(JsonIO::Codec<T>::write(value));
    } catch (const std::exception&) {
      return "{}";
    }
  }

 private:
  TodayStore() = default;

  // The day file's path: the one handed in, else today.json of the support folder.
  std::filesystem::path path() const;
  // Reconciles the first look and renders the day within its readers' bounds; a day
  // whose texts were cut to fit becomes what the bytes hold. Throws FileError when no
  // cut fits it.
  std::string render(TodayFile& file);
  // Creates the file's folder and replaces the file with `bytes`, the rendered `file`,
  // if it is still the version `over`, in `turn`; false, writing nothing, when it is not.
  bool write(const Files::Turn& turn, const TodayFile& file, const std::string& bytes,
             const Files::Version& over);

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
  // The day on disk as one look found it: the day (read only when its stamp is not that
  // of the day held and decoded only when its bytes differ; nothing when the file is
  // missing or cannot be taken), the version of the file looked at, and why a file
  // there could not be taken.
  struct Found {
    std::shared_ptr<const Held> held;
    Files::Version version;
    std::optional<std::string> damage;
  };
  Found look() const;
  // Under the lock, runs `change` on the day one look found (nothing when missing or
  // damaged) and writes the file it points to, if any, over that version only; again
  // while another writer comes between. A damaged file is kept aside first.
  void rewrite(const std::function<TodayFile*(const TodayFile* current)>& change);
  void say(const std::string& line) const;
  std::shared_ptr<const Held> held() const;
  void hold(std::shared_ptr<const Held> held) const;

  std::optional<std::filesystem::path> file_;
  Hooks hooks_;
  DayReading ownReading_;
  DayReading& reading_ = hooks_.reading ? *hooks_.reading : ownReading_;
  std::mutex lock_;
  mutable std::mutex heldLock_;
  mutable std::shared_ptr<const Held> held_;
};

}  // namespace tidewell
