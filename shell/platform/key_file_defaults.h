// KeyFileDefaults: the user defaults in a GKeyFile at
// $XDG_CONFIG_HOME/Tidewell/defaults.ini (default ~/.config), group "defaults",
// rewritten (0600) on every change, over the file it read only. A damaged file (too
// large, or not a key file) reads as no choices, said once in the log while it stays as
// it is, and is kept aside as defaults.ini.bad (or .bad.N past earlier copies), and
// logged, before a change writes a new one.
#pragma once

#include <filesystem>
#include <functional>

#include "common/damage_note.h"
#include "common/files.h"
#include "shell/user_defaults.h"

struct _GKeyFile;

namespace tidewell {

class KeyFileDefaults : public UserDefaults {
 public:
  explicit KeyFileDefaults(std::filesystem::path file = defaultFile());
  static std::filesystem::path defaultFile();

  std::optional<std::string> string(const std::string& key) const override;
  bool boolean(const std::string& key) const override;
  std::optional<std::string> setString(const std::string& key, const std::string& value) override;
  std::optional<std::string> setBool(const std::string& key, bool value) override;

 private:
  // One change, written over the file it read only (Files::rewrite).
  std::optional<std::string> edit(const std::function<void(_GKeyFile*)>& change);
  // Moves the damaged file a read found out of the way of the write, and logs it (a pipe
  // holds nothing to keep: replaced); false when another writer came between. Throws
  // FileError, logged, when the file stays in the way.
  bool setAside(const std::string& damage, Files::Version& found);
  std::filesystem::path file_;
  mutable DamageNote damage_;  // what the log last said of a damaged file
};

}  // namespace tidewell
