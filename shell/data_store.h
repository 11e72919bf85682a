// DataStore: the shell's reader and watcher of today.json. Holds the last accepted
// day as bytes and as plain JSON (never the engine's records): its items, and the rest
// of the day beside them, each held once, and the day's part of the page payload.
// Reloads it 0.15 s after the last change seen in the support folder or on the file,
// and tells its owner through `onChange`. A large day is read and parsed off the main
// loop (one of 16 MB takes a second or more); days are taken on it in the order they
// were asked for.
// The engine replaces the file by renaming a new one over it, so the file watch is
// re-armed after every reload.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/damage_note.h"
#include "common/json_io.h"
#include "common/serial_queue.h"
#include "shell/main_loop.h"
#include "shell/page_payload.h"

namespace tidewell {

// A watch on one path; events stop when it is destroyed.
class FileWatch {
 public:
  virtual ~FileWatch() = default;
};

// Starts watching `path` (a folder or a file) and calls `onEvent` on the main loop
// for each change; nothing when the path cannot be watched.
using WatchFactory = std::function<std::unique_ptr<FileWatch>(const std::filesystem::path& path,
                                                              std::function<void()> onEvent)>;

class DataStore {
 public:
  static constexpr auto kDebounce = std::chrono::milliseconds(150);
  // A day up to this size is read and parsed at once, on the main loop (in a few
  // milliseconds), unless a larger one is still being read; a larger one on the reader.
  static constexpr size_t kParseAtOnce = 256 << 10;

  // Days are parsed on `reader` and come back through `loop`, which must outlive the
  // reader's jobs; a day that comes back to a store that is gone is dropped.
  DataStore(MainLoop& loop, SerialQueue& reader, std::filesystem::path dayFile, WatchFactory watch);
  ~DataStore();
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // After every accepted day, and when no day was taken yet and the last day read could
  // not be (the initial empty day then stands for it).
  std::function<void()> onChange;
  // The day's bytes when the file cannot be read (the sample engine's day).
  std::function<std::optional<std::string>()> fallback;

  // A forced reload, then watching the folder and the file.
  void start();
  // Reads the file (or the fallback, or, when the file is missing, the empty day) and
  // parses it, at once or on the reader (kParseAtOnce), which reads the file as it is
  // when it comes to it; the day is taken on the main loop. Broken JSON, JSON that is no
  // usable day (too large, too deep, not an object) or a file that cannot be read (a
  // pipe under its name is never waited for) keeps the previous day and logs which it
  // was, once for as long as the file and its fault stay the same. Unforced, identical
  // bytes change nothing (nor are they parsed again).
  void reload(bool force);
  // A change was seen: one reload 0.15 s after the last of a burst.
  void changed();

  // A day is being read or parsed on the reader, or waits for the main loop to take it.
  bool loading() const { return reading_ > 0; }
  // No day was taken yet and one is being read: what the store holds is its initial
  // empty day, not the day.
  bool loadingFirst() const { return reading_ > 0 && !taken_; }

  const std::string& raw() const { return *raw_; }
  // The day as a JSON object, without its "items".
  const Json& object() const { return object_; }
  // The "items" that are objects; empty when "items" is missing or not an array.
  const std::vector<Json>& items() const { return items_; }
  // The first item whose "id" is the string `id`.
  std::optional<Json> item(const std::string& id) const;
  // The day's part of the page payload.
  const PagePayload::DayText& text() const { return text_; }

 private:
  struct Read;
  void watchFile();
  // On the main loop, a day read: the fallback's when the file could not be read, kept
  // out when identical, else parsed (if it was not yet) and taken.
  void settle(Read& read);
  void take(Read& read);

  MainLoop& loop_;
  SerialQueue& reader_;
  std::filesystem::path dayFile_;
  WatchFactory watch_;
  // Shared with the reader, which parses no day identical to it.
  std::shared_ptr<const std::string> raw_ = std::make_shared<const std::string>("{\"items\":[]}");
  Json object_ = Json::object();
  std::vector<Json> items_;
  PagePayload::DayText text_;
  size_t reading_ = 0;
  bool taken_ = false;  // a day read was taken
  std::unique_ptr<FileWatch> dirWatch_;
  std::unique_ptr<FileWatch> fileWatch_;
  std::optional<MainLoop::TimerId> pending_;
  // Tells a read that comes back late that its store is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DamageNote damage_;  // what the log last said of a refused file, said once per change
};

}  // namespace tidewell
