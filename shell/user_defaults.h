// UserDefaults: the shell's few remembered choices ("cmdMode", "pullHintSeen",
// "notchHintShown"). The application keeps them in
// $XDG_CONFIG_HOME/Tidewell/defaults.ini; tests hand in a map.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace tidewell {

class UserDefaults {
 public:
  virtual ~UserDefaults() = default;
  virtual std::optional<std::string> string(const std::string& key) const = 0;
  virtual bool boolean(const std::string& key) const = 0;
  // Each change: why it was not kept, or nothing.
  virtual std::optional<std::string> setString(const std::string& key,
                                               const std::string& value) = 0;
  virtual std::optional<std::string> setBool(const std::string& key, bool value) = 0;
};

// Defaults held in memory only.
class MemoryDefaults : public UserDefaults {
 public:
  std::optional<std::string> string(const std::string& key) const override;
  bool boolean(const std::string& key) const override;
  std::optional<std::string> setString(const std::string& key, const std::string& value) override;
  std::optional<std::string> setBool(const std::string& key, bool value) override;

 private:
  std::map<std::string, std::string> strings_;
  std::map<std::string, bool> bools_;
};

}  // namespace tidewell
