// Obsidian: the user's Obsidian vault, as chosen by TIDEWELL_OBSIDIAN_VAULT or by
// Obsidian's own list of vaults. Obsidian's configuration is only read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tidewell::Obsidian {

struct Vault {
  std::string path;  // absolute folder, tilde expanded
  std::string name;  // its last path component
  bool operator==(const Vault&) const = default;
};

// The vault named by TIDEWELL_OBSIDIAN_VAULT when set and not empty (nothing when it
// is no folder), else the open one, then the most recent one, whose folder exists, of
// the first of Obsidian's lists that has one: installed from the distribution or by
// hand, $XDG_CONFIG_HOME/obsidian/obsidian.json (default ~/.config/…); as a Flatpak,
// the one under ~/.var/app/md.obsidian.Obsidian/config; as a Snap, the one under
// ~/snap/obsidian/current/.config. Never throws.
std::optional<Vault> vault();

}  // namespace tidewell::Obsidian
