// KeyFileDefaults: the user defaults in a GKeyFile at
// $XDG_CONFIG_HOME/Tidewell/defaults.ini (default ~/.config), group "defaults",
// rewritten (0600) on every change. A damaged file (too large, or not a key file) reads
// as no choices, said once in the log while it stays as it is, and is kept aside as
// defaults.ini.bad, and logged, before a change writes a new one.
#pragma once

#include <filesystem>
#include <functional>

#include "common/damage_note.h"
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
  std::optional<std::string> edit(const std::function<void(_GKeyFile*)>& change);
  // Moves the damaged file aside, out of the way of the next write, and logs it; why it
  // could not, when the file stays in the way (a pipe holds nothing to keep: replaced).
  std::optional<std::string> keepAside(const std::string& damage);
  std::filesystem::path file_;
  mutable DamageNote damage_;  // what the log last said of a damaged file
};

}  // namespace tidewell
