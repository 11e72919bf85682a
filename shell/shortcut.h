// Shortcut: the global shortcut as config.json stores it: a key code by position on
// the keyboard and modifier flags (command 0x100, shift 0x200, option 0x800,
// control 0x1000). On this system command is Ctrl, option Alt, control Super; the key
// code maps to the X key code of the same position (the evdev numbering + 8).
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
  // From a key press: its X key code and X modifier state (Shift, Control, Mod1 = Alt,
  // Mod4 or GDK's Super = Super; Caps Lock, Num Lock and the rest dropped). Nothing
  // for a key without a place in the table.
  static std::optional<Shortcut> fromKeyEvent(uint32_t xKeyCode, uint32_t state);

  // "Ctrl+Alt+P": Ctrl, Alt, Shift, Super as set, then the key's name.
  std::string display() const;
  // F1-F15, the named keys, the letters, digits and signs of a US layout, else "#<code>".
  static std::string keyName(uint32_t keyCode);
  static bool isFunctionKey(uint32_t keyCode);

  // Why the shortcut cannot be used, or nothing. `desktopTaken`: an enabled shortcut
  // of the desktop's keyboard settings uses exactly these keys.
  std::optional<std::string> problem(bool desktopTaken = false) const;
  // The function of the desktop that owns exactly this shortcut, if any.
  std::optional<std::string> reservedBy() const;

  // The X key code of the key's position; nothing for a code without one.
  std::optional<uint32_t> xKeyCode() const;
  // The X modifier mask (ControlMask, Mod1Mask, ShiftMask, Mod4Mask).
  uint32_t xModifiers() const;

  bool operator==(const Shortcut&) const = default;
};

}  // namespace tidewell
