/*
 * Converts between a stored shortcut, a key press and the code and mask X uses, and decides
 * whether a shortcut may be used. One key table links stored code, name and evdev number:
 * fromKeyEvent() searches it by evdev number, the other lookups go through byCode(). keyName()
 * feeds both display() and reservedBy(), and problem() runs the checks in order and returns the
 * first objection.
 */
#include "shell/shortcut.h"

#include <limits>
#include <map>
#include <vector>

#include "common/text.h"

namespace tidewell {
namespace {

// Accepts a JSON number only when it is whole and fits 32 bits, however it was written: 35 and
// 35.0 both give 35, while 35.5, -1 and 4294967296 give nothing.
std::optional<uint32_t> whole32(const Json& j) {
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(v);
  }
  // An unsigned value too large for 32 bits ends here as well, because is_number_integer() is also
  // true for unsigned numbers.
  if (j.is_number_integer()) return std::nullopt;  // negative
  if (j.is_number_float()) {
    double v = j.get<double>();
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined. NaN fails the first comparison.
    if (v >= 0 && v <= std::numeric_limits<uint32_t>::max() && v == static_cast<uint32_t>(v))
      return static_cast<uint32_t>(v);
  }
  return std::nullopt;
}

// One key: its stored code, its name and its position in the evdev numbering.
struct Key {
  uint32_t code;
  const char* name;
  uint32_t evdev;
};

// Codes and evdev numbers must each stay unique: byCode() would keep the later of two equal codes,
// and fromKeyEvent() the first of two equal evdev numbers. The length of a name matters too:
// keyName() takes a one-character name for a key that types a character.
const std::vector<Key>& keys() {
  static const std::vector<Key> table = {
      {0, "A", 30},       {1, "S", 31},          {2, "D", 32},
      {3, "F", 33},       {4, "H", 35},          {5, "G", 34},
      {6, "Z", 44},       {7, "X", 45},          {8, "C", 46},
      {9, "V", 47},       {11, "B", 48},         {12, "Q", 16},
      {13, "W", 17},      {14, "E", 18},         {15, "R", 19},
      {16, "Y", 21},      {17, "T", 20},         {18, "1", 2},
      {19, "2", 3},       {20, "3", 4},          {21, "4", 5},
      {22, "6", 7},       {23, "5", 6},          {24, "=", 13},
      {25, "9", 10},      {26, "7", 8},          {27, "-", 12},
      {28, "8", 9},       {29, "0", 11},         {30, "]", 27},
      {31, "O", 24},      {32, "U", 22},         {33, "[", 26},
      {34, "I", 23},      {35, "P", 25},         {37, "L", 38},
      {38, "J", 36},      {39, "'", 40},         {40, "K", 37},
      {41, ";", 39},      {42, "\\", 43},        {43, ",", 51},
      {44, "/", 53},      {45, "N", 49},         {46, "M", 50},
      {47, ".", 52},      {50, "`", 41},         {36, "Return", 28},
      {48, "Tab", 15},    {49, "Space", 57},     {51, "Backspace", 14},
      {53, "Escape", 1},  {117, "Delete", 111},  {115, "Home", 102},
      {119, "End", 107},  {116, "Page Up", 104}, {121, "Page Down", 109},
      {123, "Left", 105}, {124, "Right", 106},   {125, "Down", 108},
      {126, "Up", 103},   {122, "F1", 59},       {120, "F2", 60},
      {99, "F3", 61},     {118, "F4", 62},       {96, "F5", 63},
      {97, "F6", 64},     {98, "F7", 65},        {100, "F8", 66},
      {101, "F9", 67},    {109, "F10", 68},      {103, "F11", 87},
      {111, "F12", 88},   {105, "F13", 183},     {107, "F14", 184},
      {113, "F15", 185}};
  return table;
}

// The index holds pointers into the static table of keys(), which stay valid because that vector
// is never changed after it is built.
const Key* byCode(uint32_t code) {
  static const std::map<uint32_t, const Key*> index = [] {
    std::map<uint32_t, const Key*> m;
    for (const Key& k : keys()) m[k.code] = &k;
    return m;
  }();
  auto it = index.find(code);
  return it == index.end() ? nullptr : it->second;
}

// X server key codes are the evdev numbers moved up by 8.
constexpr uint32_t kEvdevOffset = 8;

// X modifier bits.
constexpr uint32_t kXShift = 1 << 0;
constexpr uint32_t kXControl = 1 << 2;
constexpr uint32_t kXAlt = 1 << 3;    // Mod1
constexpr uint32_t kXSuper = 1 << 6;  // Mod4
// GDK reports Super in a bit of its own, so fromKeyEvent() accepts either bit; xModifiers() sets
// only the Mod4 one.
constexpr uint32_t kGdkSuper = 1 << 26;

// Shift is left out because Shift with a letter is still ordinary typing.
constexpr uint32_t kNonShift = Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand;
constexpr uint32_t kCommandOrControl = Shortcut::kControl | Shortcut::kCommand;

// Escape, Return, Backspace and Tab, in that order.
bool isTypingKey(uint32_t code) { return code == 53 || code == 36 || code == 51 || code == 48; }

// The combinations the desktop and every application keep for themselves.
const std::map<std::pair<uint32_t, uint32_t>, std::string>& reserved() {
  // The stored flag names differ from the keys pressed here: the command flag is Ctrl and the
  // control flag is Super. These local names let the table read as the user sees it.
  constexpr uint32_t ctrl = Shortcut::kCommand, alt = Shortcut::kOption, super = Shortcut::kControl;
  static const std::map<std::pair<uint32_t, uint32_t>, std::string> table = {
      {{117, ctrl | alt}, "log out"},
      {{17, ctrl | alt}, "open a terminal"},
      {{37, super}, "lock screen"},
      {{48, alt}, "switch windows"},
      {{48, super}, "switch applications"},
      {{118, alt}, "close window"},
      {{120, alt}, "run a command"},
      {{49, alt}, "window menu"},
      {{49, super}, "switch input source"},
      {{12, ctrl}, "Quit"},
      {{13, ctrl}, "Close"},
      {{8, ctrl}, "Copy"},
      {{9, ctrl}, "Paste"},
      {{7, ctrl}, "Cut"},
      {{6, ctrl}, "Undo"},
      {{0, ctrl}, "Select All"}};
  return table;
}

}  // namespace

// A stored "display" text is not read, so the numbers alone decide the shortcut. A missing field
// or one whole32() refuses gives nothing rather than a default.
std::optional<Shortcut> Shortcut::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto key = j.find("key_code");
  auto mods = j.find("modifiers");
  if (key == j.end() || mods == j.end()) return std::nullopt;
  std::optional<uint32_t> k = whole32(*key);
  std::optional<uint32_t> m = whole32(*mods);
  if (!k || !m) return std::nullopt;
  return Shortcut{*k, *m};
}

Json Shortcut::toJson() const {
  // display() is called without a layout, so the stored text uses US key names whatever keyboard
  // the user has.
  return Json{{"display", display()}, {"key_code", keyCode}, {"modifiers", modifiers}};
}

// X key code 33 with state 12 (Control 4 + Mod1 8): 33 - 8 = 25 is the evdev number of P, so the
// result is code 35 with modifiers 0x100 | 0x800 = 2304, the default shortcut.
std::optional<Shortcut> Shortcut::fromKeyEvent(uint32_t xKeyCode, uint32_t state) {
  for (const Key& k : keys()) {
    if (k.evdev + kEvdevOffset != xKeyCode) continue;
    uint32_t mods = 0;
    if (state & kXControl) mods |= kCommand;
    if (state & kXAlt) mods |= kOption;
    if (state & kXShift) mods |= kShift;
    if (state & (kXSuper | kGdkSuper)) mods |= kControl;
    return Shortcut{k.code, mods};
  }
  return std::nullopt;
}

std::string Shortcut::keyName(uint32_t keyCode, const Layout& layout) {
  const Key* k = byCode(keyCode);
  if (k == nullptr) return "#" + std::to_string(keyCode);
  // Names in the table are never empty, so index 1 is at worst the terminating zero. Named keys
  // such as Tab or F5 skip the layout and keep their table name.
  bool typesCharacter = k->name[1] == '\0';
  if (typesCharacter && layout) {
    std::optional<std::string> typed = layout(k->evdev + kEvdevOffset);
    if (typed && !typed->empty()) return *typed;
  }
  return k->name;
}

bool Shortcut::isFunctionKey(uint32_t keyCode) {
  const Key* k = byCode(keyCode);
  // The second character tells F1 to F15 from the letter F; no other name in the table starts with
  // F.
  return k != nullptr && k->name[0] == 'F' && k->name[1] != '\0';
}

std::string Shortcut::display(const Layout& layout) const {
  std::string out;
  if (modifiers & kCommand) out += "Ctrl+";
  if (modifiers & kOption) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  if (modifiers & kControl) out += "Super+";
  return out + keyName(keyCode, layout);
}

std::optional<std::string> Shortcut::reservedBy(const Layout& layout) const {
  // Applications take their keys by the letter the layout types, or by the US letter
  // on a layout that types no Latin one there (Cyrillic, Greek…).
  std::string name = keyName(keyCode, layout);
  if (!Text::isAscii(name)) name = keyName(keyCode);
  for (const auto& [keys, owner] : reserved()) {
    // Modifiers must match exactly: Ctrl+C is reserved, Ctrl+Shift+C is not. The table's own key
    // is named without a layout, because its entries stand for US letters.
    if (keys.second == modifiers && keyName(keys.first) == name) return owner;
  }
  return std::nullopt;
}

// Callers get one message, so the order sets which reason is told first: missing modifiers, typing
// keys, the built-in list, then the desktop's settings.
std::optional<std::string> Shortcut::problem(bool desktopTaken, const Layout& layout) const {
  // Function keys may stand alone, so F5 passes while P and Shift+P are refused.
  if (!isFunctionKey(keyCode) && (modifiers & kNonShift) == 0)
    return "Add Ctrl, Alt or Super: a plain key would type nowhere else.";
  // Alt passes the check above but is not enough here: Alt+Escape is refused, Ctrl+Escape goes on
  // to the next check.
  if (isTypingKey(keyCode) && (modifiers & kCommandOrControl) == 0)
    return "That key is needed for typing.";
  if (std::optional<std::string> owner = reservedBy(layout))
    return "Taken by the desktop (" + *owner + ").";
  if (desktopTaken)
    return "Taken by a desktop shortcut (Settings → Keyboard → Keyboard Shortcuts).";
  return std::nullopt;
}

std::optional<uint32_t> Shortcut::xKeyCode() const {
  if (const Key* k = byCode(keyCode)) return k->evdev + kEvdevOffset;
  return std::nullopt;
}

// The reverse of the mapping in fromKeyEvent(): the default 2304 gives 4 | 8 = 12. Flags other
// than these four are dropped.
uint32_t Shortcut::xModifiers() const {
  uint32_t mask = 0;
  if (modifiers & kCommand) mask |= kXControl;
  if (modifiers & kOption) mask |= kXAlt;
  if (modifiers & kShift) mask |= kXShift;
  if (modifiers & kControl) mask |= kXSuper;
  return mask;
}

}  // namespace tidewell
