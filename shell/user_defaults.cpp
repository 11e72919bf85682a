/*
 * Keeps strings and booleans in separate maps, so one key can hold a value of each kind. An unset
 * string reads as nothing and an unset boolean as false; setting replaces the earlier value and
 * reports no failure.
 */
#include "shell/user_defaults.h"

namespace tidewell {

std::optional<std::string> MemoryDefaults::string(const std::string& key) const {
  auto it = strings_.find(key);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

bool MemoryDefaults::boolean(const std::string& key) const {
  auto it = bools_.find(key);
  return it != bools_.end() && it->second;
}

std::optional<std::string> MemoryDefaults::setString(const std::string& key,
                                                     const std::string& value) {
  strings_[key] = value;
  return std::nullopt;
}

std::optional<std::string> MemoryDefaults::setBool(const std::string& key, bool value) {
  bools_[key] = value;
  return std::nullopt;
}

}  // namespace tidewell
