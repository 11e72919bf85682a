/*
 * Turns item kinds into their raw text through one table, and finds a kind again by searching that
 * same table, so the two directions cannot disagree.
 */
#include "day/item_kind.h"

namespace tidewell {
namespace ItemKinds {

std::string_view rawValue(ItemKind kind) {
  // Indexed by the enumerator's value, so the order must follow the enum: ItemKind::code is 3 and
  // picks "code".
  static constexpr std::array<std::string_view, 10> kRaw = {
      "meeting", "email",   "document", "code",    "design",
      "idea",    "message", "other",    "desktop", "obsidian"};
  return kRaw[static_cast<size_t>(kind)];
}

std::optional<ItemKind> fromRaw(std::string_view raw) {
  for (ItemKind k : all) {
    if (rawValue(k) == raw) return k;
  }
  return std::nullopt;
}

bool isUseCase(ItemKind kind) { return kind == ItemKind::desktop || kind == ItemKind::obsidian; }

}  // namespace ItemKinds

}  // namespace tidewell
