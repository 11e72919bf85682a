#include "shell/shortcut.h"

#include <limits>
#include <map>

namespace tidewell {
namespace {

std::optional<uint32_t> whole32(const Json& j) {
  if (j.is_number_unsigned()) {
    uint64_t v = j.get<uint64_t>();
    if (v <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(v);
  }
  if (j.is_number_integer()) return std::nullopt;  // negative
  if (j.is_number_float()) {
    double v = j.get<double>();
    if (v >= 0 && v <= std::numeric_limits<uint32_t>::max() && v == static_cast<uint32_t>(v))
      return static_cast<uint32_t>(v);
  }
  return std::nullopt;
}

const std::map<uint32_t, std::string>& names() {
  static const std::map<uint32_t, std::string> table = {
      {0, "A"},          {1, "S"},           {2, "D"},        {3, "F"},       {4, "H"},
      {5, "G"},          {6, "Z"},           {7, "X"},        {8, "C"},       {9, "V"},
      {11, "B"},         {12, "Q"},          {13, "W"},       {14, "E"},      {15, "R"},
      {16, "Y"},         {17, "T"},          {18, "1"},       {19, "2"},      {20, "3"},
      {21, "4"},         {22, "6"},          {23, "5"},       {24, "="},      {25, "9"},
      {26, "7"},         {27, "-"},          {28, "8"},       {29, "0"},      {30, "]"},
      {31, "O"},         {32, "U"},          {33, "["},       {34, "I"},      {35, "P"},
      {37, "L"},         {38, "J"},          {39, "'"},       {40, "K"},      {41, ";"},
      {42, "\\"},        {43, ","},          {44, "/"},       {45, "N"},      {46, "M"},
      {47, "."},         {50, "`"},          {36, "Return"},  {48, "Tab"},    {49, "Space"},
      {51, "Backspace"}, {53, "Escape"},     {117, "Delete"}, {115, "Home"},  {119, "End"},
      {116, "Page Up"},  {121, "Page Down"}, {123, "Left"},   {124, "Right"}, {125, "Down"},
      {126, "Up"},       {122, "F1"},        {120, "F2"},     {99, "F3"},     {118, "F4"},
      {96, "F5"},        {97, "F6"},         {98, "F7"},      {100, "F8"},    {101, "F9"},
      {109, "F10"},      {103, "F11"},       {111, "F12"},    {105, "F13"},   {107, "F14"},
      {113, "F15"}};
  return table;
}

}  // namespace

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
  return Json{{"display", display()}, {"key_code", keyCode}, {"modifiers", modifiers}};
}

std::string Shortcut::keyName(uint32_t keyCode) {
  auto it = names().find(keyCode);
  if (it != names().end()) return it->second;
  return "#" + std::to_string(keyCode);
}

std::string Shortcut::display() const {
  std::string out;
  if (modifiers & kCommand) out += "Ctrl+";
  if (modifiers & kOption) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  if (modifiers & kControl) out += "Super+";
  return out + keyName(keyCode);
}

}  // namespace tidewell
