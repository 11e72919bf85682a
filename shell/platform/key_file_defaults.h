// KeyFileDefaults: the user defaults in a GKeyFile at
// $XDG_CONFIG_HOME/Tidewell/defaults.ini (default ~/.config), group "defaults",
// rewritten (0600) on every change.
#pragma once

#include <filesystem>
#include <functional>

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
  std::filesystem::path file_;
  mutable bool damagedSaid_ = false;  // a file too large was named in the log
};

}  // namespace tidewell
