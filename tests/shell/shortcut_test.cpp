#include "shell/shortcut.h"

#include <gtest/gtest.h>

#include <map>

namespace tidewell {
namespace {

constexpr uint32_t ctrl = Shortcut::kCommand, alt = Shortcut::kOption, shift = Shortcut::kShift,
                   super = Shortcut::kControl;

TEST(ShortcutTest, DisplayAndKeyNames) {
  EXPECT_EQ(Shortcut::defaultShortcut().display(), "Ctrl+Alt+P");
  EXPECT_EQ((Shortcut{3, ctrl | shift}.display()), "Ctrl+Shift+F");
  EXPECT_EQ((Shortcut{49, ctrl | alt | shift | super}.display()), "Ctrl+Alt+Shift+Super+Space");
  EXPECT_EQ(Shortcut::keyName(122), "F1");
  EXPECT_EQ(Shortcut::keyName(113), "F15");
  EXPECT_EQ(Shortcut::keyName(36), "Return");
  EXPECT_EQ(Shortcut::keyName(10), "#10");  // the ISO key: no name of its own
  EXPECT_TRUE(Shortcut::isFunctionKey(96));
  EXPECT_FALSE(Shortcut::isFunctionKey(3));  // "F" the letter
}

TEST(ShortcutTest, KeysThatTypeACharacterAreNamedInTheUsersLayout) {
  // A French (AZERTY) layout, by X key code: A and Q, Z and W change places, M sits
  // where a US layout has ";", "&" on the key of "1". It is never asked about the
  // named keys (Return types a character of its own).
  Shortcut::Layout azerty = [](uint32_t x) -> std::optional<std::string> {
    const std::map<uint32_t, std::string> typed = {{24, "A"}, {38, "Q"}, {25, "Z"}, {52, "W"},
                                                   {47, "M"}, {10, "&"}, {36, "\r"}};
    auto it = typed.find(x);
    return it == typed.end() ? std::nullopt : std::optional(it->second);
  };
  const std::pair<uint32_t, std::string> names[] = {
      {12, "A"},      {0, "Q"},    {6, "W"},      {13, "Z"},
      {41, "M"},      {18, "&"},   {45, "N"},  // the layout says nothing: the US name
      {36, "Return"}, {122, "F1"}, {49, "Space"}, {10, "#10"}};
  for (const auto& [code, name] : names) EXPECT_EQ(Shortcut::keyName(code, azerty), name) << code;
  EXPECT_EQ((Shortcut{12, ctrl | alt}.display(azerty)), "Ctrl+Alt+A");
  // Applications take Ctrl+Q by the letter: the key at Q's place types A there.
  EXPECT_EQ((Shortcut{12, ctrl}.problem(false, azerty)), "Taken by the desktop (Select All).");
  EXPECT_EQ((Shortcut{0, ctrl}.problem(false, azerty)), "Taken by the desktop (Quit).");
  EXPECT_EQ((Shortcut{122, alt}.problem(false, azerty)), std::nullopt);

  // A Russian layout types Й at Q's place: the key is named so, and applications
  // still take Ctrl+that key as Ctrl+Q.
  Shortcut::Layout russian = [](uint32_t x) -> std::optional<std::string> {
    return x == 24 ? std::optional<std::string>("Й") : std::nullopt;
  };
  EXPECT_EQ((Shortcut{12, ctrl | alt}.display(russian)), "Ctrl+Alt+Й");
  EXPECT_EQ((Shortcut{12, ctrl}.problem(false, russian)), "Taken by the desktop (Quit).");
}

TEST(ShortcutTest, ProblemsFirstMatchWins) {
  struct Case {
    Shortcut shortcut;
    bool desktopTaken;
    std::optional<std::string> problem;
  };
  const std::string plain = "Add Ctrl, Alt or Super: a plain key would type nowhere else.";
  const std::string typing = "That key is needed for typing.";
  const Case cases[] = {
      {{0, shift}, false, plain},  // Shift alone does not count
      {{0, 0}, true, plain},
      {{96, 0}, false, std::nullopt},  // a plain function key is fine
      {{96, shift}, false, std::nullopt},
      {{36, alt}, false, typing},
      {{48, alt}, false, typing},  // Alt+Tab: a typing key before the desktop's table
      {{36, super}, false, std::nullopt},
      {{36, ctrl}, false, std::nullopt},
      {{12, ctrl}, false, "Taken by the desktop (Quit)."},
      {{12, ctrl | alt}, false, std::nullopt},
      {{117, ctrl | alt}, false, "Taken by the desktop (log out)."},
      {{17, ctrl | alt}, false, "Taken by the desktop (open a terminal)."},
      {{37, super}, false, "Taken by the desktop (lock screen)."},
      {{118, alt}, false, "Taken by the desktop (close window)."},
      {{37, super | shift}, false, std::nullopt},
      {{35, ctrl | alt},
       true,
       "Taken by a desktop shortcut (Settings → Keyboard → Keyboard Shortcuts)."},
      {Shortcut::defaultShortcut(), false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shortcut.problem(c.desktopTaken), c.problem) << c.shortcut.display();
}

TEST(ShortcutTest, KeysSitWhereTheXServerPutsThem) {
  // X key codes of an evdev keyboard (xmodmap -pke).
  const std::pair<uint32_t, uint32_t> places[] = {
      {35, 33},   {0, 38},    {12, 24},   {29, 19},   {18, 10},   {36, 36},   {49, 65},
      {53, 9},    {51, 22},   {48, 23},   {117, 119}, {115, 110}, {119, 115}, {116, 112},
      {121, 117}, {123, 113}, {124, 114}, {126, 111}, {125, 116}, {122, 67},  {109, 76},
      {103, 95},  {111, 96},  {105, 191}, {50, 49},   {42, 51},   {10, 0}};
  for (auto [code, x] : places) {
    std::optional<uint32_t> got = Shortcut{code, 0}.xKeyCode();
    if (x == 0) {
      EXPECT_FALSE(got) << code;
    } else {
      EXPECT_EQ(got, x) << code;
    }
  }
  EXPECT_EQ(Shortcut::defaultShortcut().xModifiers(), (1u << 2) | (1u << 3));  // Control, Mod1
  EXPECT_EQ((Shortcut{0, super | shift}.xModifiers()), (1u << 6) | 1u);        // Mod4, Shift
}

TEST(ShortcutTest, FromAKeyPressDropsTheLockKeys) {
  constexpr uint32_t xShift = 1, xLock = 2, xControl = 4, xAlt = 8, xNumLock = 16, xSuper = 64,
                     gdkSuper = 1u << 26;
  EXPECT_EQ(Shortcut::fromKeyEvent(33, xControl | xAlt | xLock | xNumLock),
            Shortcut::defaultShortcut());
  EXPECT_EQ(Shortcut::fromKeyEvent(65, xSuper | xShift), (Shortcut{49, super | shift}));
  EXPECT_EQ(Shortcut::fromKeyEvent(65, gdkSuper), (Shortcut{49, super}));
  EXPECT_EQ(Shortcut::fromKeyEvent(67, 0), (Shortcut{122, 0}));
  EXPECT_FALSE(Shortcut::fromKeyEvent(37, xControl));  // Control_L itself
}

}  // namespace
}  // namespace tidewell
