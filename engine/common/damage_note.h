// DamageNote: lets the log line about one damaged file through once per change of the
// file or of the reason. A file read again and again while it stays as it is (a
// watcher's reloads, every panel shown) is named once, and again when it changes (its
// kind, inode, size or times) or when the reason given changes. Not locked: its owner
// calls it from one thread at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tidewell {

class DamageNote {
 public:
  // Whether the line saying `why` of `path` is to be written now: false when the last
  // one let through said the same of the file as it is now.
  bool fresh(const std::filesystem::path& path, const std::string& why);
  // The file is sound again: its next damage is said, whatever it is.
  void clear() { last_.reset(); }

 private:
  std::optional<std::string> last_;  // the file's stamp and the reason last said
};

}  // namespace tidewell
