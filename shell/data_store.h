// DataStore: the shell's reader and watcher of today.json. Holds the last accepted
// day as bytes and as plain JSON (never the engine's records): its items, and the rest
// of the day beside them, each held once. Reloads it
// 0.15 s after the last change seen in the support folder or on the file, and tells
// its owner through `onChange`. The engine replaces the file by renaming a new one
// over it, so the file watch is re-armed after every reload.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/damage_note.h"
#include "common/json_io.h"
#include "shell/main_loop.h"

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

  DataStore(MainLoop& loop, std::filesystem::path dayFile, WatchFactory watch);
  ~DataStore();
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  std::function<void()> onChange;  // after every accepted day
  // The day's bytes when the file cannot be read (the sample engine's day).
  std::function<std::optional<std::string>()> fallback;

  // A forced reload, then watching the folder and the file.
  void start();
  // Reads the file (or the fallback, or, when the file is missing, the empty day);
  // broken JSON, JSON that is no usable day (too large, too deep, not an object) or a
  // file that cannot be read (a pipe under its name is never waited for) keeps the
  // previous day and logs which it was, once for as long as the file and its fault
  // stay the same. Unforced, identical bytes change nothing.
  void reload(bool force);
  // A change was seen: one reload 0.15 s after the last of a burst.
  void changed();

  const std::string& raw() const { return raw_; }
  // The day as a JSON object, without its "items".
  const Json& object() const { return object_; }
  // The "items" that are objects; empty when "items" is missing or not an array.
  const std::vector<Json>& items() const { return items_; }
  // The first item whose "id" is the string `id`.
  std::optional<Json> item(const std::string& id) const;

 private:
  void watchFile();
  // Keeps `day`: its items apart, the rest of it as the object.
  void hold(Json day);

  MainLoop& loop_;
  std::filesystem::path dayFile_;
  WatchFactory watch_;
  std::string raw_ = "{\"items\":[]}";
  Json object_ = Json::object();
  std::vector<Json> items_;
  std::unique_ptr<FileWatch> dirWatch_;
  std::unique_ptr<FileWatch> fileWatch_;
  std::optional<MainLoop::TimerId> pending_;
  DamageNote damage_;  // what the log last said of a refused file, said once per change
};

}  // namespace tidewell
