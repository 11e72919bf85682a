/*
 * Finds the vault folder, first from the environment variable and then from Obsidian's JSON lists,
 * tried in order until one yields a folder that exists. Each list is reduced to its best entry by
 * fromList(), and vaultAt() turns the chosen path into the result. A variable that is set settles
 * the matter, even when its folder is missing.
 */
#include "day/obsidian_vault.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "common/bounds.h"
#include "common/json_file.h"
#include "day/paths.h"

namespace tidewell::Obsidian {
namespace {

namespace fs = std::filesystem;

// The error_code overload makes a missing or unreadable path count as no folder instead of
// throwing.
bool isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Vault vaultAt(const std::string& path) { return {path, fs::path(path).filename().string()}; }

std::string expandTilde(const std::string& path) {
  if (path == "~") return Paths::home().string();
  // substr(2) drops the slash too: "~/notes" appends "notes", whereas "/notes" would be absolute
  // and replace the home folder.
  if (path.rfind("~/", 0) == 0) return (Paths::home() / path.substr(2)).string();
  return path;
}

struct Candidate {
  std::string path;
  bool open = false;
  double ts = 0;
};

std::optional<Vault> fromList(const fs::path& file) {
  // A list that gives no value becomes a null Json, which the object test below turns away.
  const Json list = JsonFile::tryRead(file, Bound::kObsidianSettingsBytes).value_or(Json());
  if (!list.is_object() || !list.contains("vaults") || !list.at("vaults").is_object()) {
    return std::nullopt;
  }
  std::optional<Candidate> best;
  for (const auto& [id, entry] : list.at("vaults").items()) {
    // An entry that is not an object discards the whole list, while one without a text path is
    // merely skipped.
    if (!entry.is_object()) return std::nullopt;
    if (!entry.contains("path") || !entry.at("path").is_string()) continue;
    Candidate c{entry.at("path").get<std::string>()};
    if (entry.contains("open") && entry.at("open").is_boolean())
      c.open = entry.at("open").get<bool>();
    if (entry.contains("ts") && entry.at("ts").is_number()) c.ts = entry.at("ts").get<double>();
    if (!isFolder(c.path)) continue;
    // Open beats closed whatever the times; with equal open flags the larger ts wins, and a tie
    // keeps the earlier entry. So an open vault with ts 100 beats a closed one with ts 900.
    if (!best || (c.open && !best->open) || (c.open == best->open && c.ts > best->ts)) best = c;
  }
  if (!best) return std::nullopt;
  return vaultAt(best->path);
}

// Obsidian's lists of vaults, in the order they are read.
std::vector<fs::path> listFiles() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path base = config && *config ? fs::path(config) : Paths::home() / ".config";
  const fs::path list = fs::path("obsidian") / "obsidian.json";
  return {base / list, Paths::home() / ".var/app/md.obsidian.Obsidian/config" / list,
          Paths::home() / "snap/obsidian/current/.config" / list};
}

}  // namespace

std::optional<Vault> vault() {
  const char* chosen = std::getenv("TIDEWELL_OBSIDIAN_VAULT");
  if (chosen && *chosen) {
    const std::string path = expandTilde(chosen);
    // Returns nothing rather than going on to the lists, so a mistyped choice never opens a
    // different vault.
    if (!isFolder(path)) return std::nullopt;
    return vaultAt(path);
  }
  for (const fs::path& file : listFiles())
    if (auto found = fromList(file)) return found;
  return std::nullopt;
}

}  // namespace tidewell::Obsidian
