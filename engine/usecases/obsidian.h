// Obsidian: the "Save today to Obsidian" card of the day and where its note lies in
// the vault (the vault itself is found by day/obsidian_vault.h).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "day/clock.h"
#include "day/item.h"
#include "day/obsidian_vault.h"
#include "day/today_file.h"

namespace tidewell::Obsidian {

// The folder in a vault that holds the day notes and the filed drafts.
inline constexpr const char* kFolder = "Tidewell";

// <vault>/Tidewell/<day> Loose ends.md
std::string notePath(const Vault& vault, const std::string& day);

// The card offering to write the day of `now` into `vault`.
Item item(const std::string& id, const Vault& vault, Date now);

// Today's card for the vault found now, or nothing without a vault.
std::optional<Item> offer(const std::string& id, Date now);

// The day a card id "uc-obsidian-<yyyy-MM-dd>" stands for; today for any other id.
std::string cardDay(const std::string& id);

// Makes `folder` a real folder: creates it when nothing is there (its parent must
// exist); throws EngineError::notFound when it is a link or a file, FileError when
// it cannot be created.
void safeFolder(const std::filesystem::path& folder);

// Item id → name of the vault note its draft was filed into, for the day of `now`
// in the vault found now; nothing when there is no vault. Reads files.
std::optional<std::map<std::string, std::string>> filedDrafts(Date now);

// Sets `obsidian` on the ordinary items of `file` to the note of their filed draft
// (clears it otherwise; every item's without a vault). Touches no file.
void restamp(TodayFile& file, const std::optional<std::map<std::string, std::string>>& filed);

// restamp with filedDrafts(now).
void restamp(TodayFile& file, Date now);

}  // namespace tidewell::Obsidian
