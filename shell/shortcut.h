// Shortcut: the global shortcut as config.json stores it: a key code by position on
// the keyboard and modifier flags (command 0x100, shift 0x200, option 0x800,
// control 0x1000). On this system command is Ctrl, option Alt, control Super; the key
// code maps to the X key code of the same position (the evdev numbering + 8). A key
// that types a character is named by what it types in the user's keyboard layout.
#pragma once

#include <cstdint>
#include <functional>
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

  // The user's keyboard layout: what the key of an X key code types, upper-cased
  // ("A", "Ü"), when it types a character. Empty: the keys of a US layout.
  using Layout = std::function<std::optional<std::string>(uint32_t xKeyCode)>;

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
  std::string display(const Layout& layout = {}) const;
  // F1-F15 and the named keys (Return, Space, Home, …); a key that types a character:
  // what it types in `layout`, else the letter, digit or sign of a US layout; else
  // "#<code>".
  static std::string keyName(uint32_t keyCode, const Layout& layout = {});
  static bool isFunctionKey(uint32_t keyCode);

  // Why the shortcut cannot be used, or nothing. `desktopTaken`: an enabled shortcut
  // of the desktop's keyboard settings uses exactly these keys.
  std::optional<std::string> problem(bool desktopTaken = false, const Layout& layout = {}) const;
  // The function of the desktop that owns this shortcut, if any: the same modifiers
  // and a key of the same name in `layout` (applications take Ctrl+Q by the letter).
  std::optional<std::string> reservedBy(const Layout& layout = {}) const;

  // The X key code of the key's position; nothing for a code without one.
  std::optional<uint32_t> xKeyCode() const;
  // The X modifier mask (ControlMask, Mod1Mask, ShiftMask, Mod4Mask).
  uint32_t xModifiers() const;

  bool operator==(const Shortcut&) const = default;
};

}  // namespace tidewell
