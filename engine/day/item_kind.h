// ItemKind: the closed set of item kinds; written in JSON as its raw text.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tidewell {

enum class ItemKind {
  meeting,
  email,
  document,
  code,
  design,
  idea,
  message,
  other,
  desktop,
  obsidian
};

namespace ItemKinds {
constexpr std::array<ItemKind, 10> all = {ItemKind::meeting, ItemKind::email,  ItemKind::document,
                                          ItemKind::code,    ItemKind::design, ItemKind::idea,
                                          ItemKind::message, ItemKind::other,  ItemKind::desktop,
                                          ItemKind::obsidian};

std::string_view rawValue(ItemKind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<ItemKind> fromRaw(std::string_view raw);
// The Desktop tidy and Obsidian use cases.
bool isUseCase(ItemKind kind);
}  // namespace ItemKinds

}  // namespace tidewell
