// Shortcut: the global shortcut as config.json stores it: a key code by position on
// the keyboard and modifier flags (command 0x100, shift 0x200, option 0x800,
// control 0x1000). On this system command is Ctrl, option Alt, control Super.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_io.h"

namespace tidewell {

struct Shortcut {
  static constexpr uint32_t kCommand = 0x100;
  static constexpr uint32_t kShift = 0x200;
  static constexpr uint32_t kOption = 0x800;
  static constexpr uint32_t kControl = 0x1000;

  uint32_t keyCode = 35;                    // P
  uint32_t modifiers = kCommand | kOption;  // 2304

  static Shortcut defaultShortcut() { return {}; }
  // From a stored object with whole-number "key_code" and "modifiers" in the unsigned
  // 32-bit range; nothing for any other value.
  static std::optional<Shortcut> fromJson(const Json& j);
  // {"display", "key_code", "modifiers"}.
  Json toJson() const;

  // "Ctrl+Alt+P": Ctrl, Alt, Shift, Super as set, then the key's name.
  std::string display() const;
  // F1-F15, the named keys, the letters, digits and signs of a US layout, else "#<code>".
  static std::string keyName(uint32_t keyCode);

  bool operator==(const Shortcut&) const = default;
};

}  // namespace tidewell
