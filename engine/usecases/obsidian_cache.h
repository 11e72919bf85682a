// Obsidian::Cache: what the loose-ends card learned about one day in one vault (the
// checked task lines, the day's summary, the drafts filed into the vault and the
// open items the last preview showed), kept in <support>/obsidian/<key>.json.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.h"
#include "day/item.h"

namespace tidewell::Obsidian {

struct Cache {
  struct Link {
    std::string label;
    std::string url;
    static Link fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Link&) const = default;
  };
  struct Draft {
    std::string name;  // the vault note holding the filed draft, without ".md"
    std::string hash;  // stableHex of the filed text
    static Draft fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Draft&) const = default;
  };

  std::map<std::string, std::string> lines;    // item id → checked task line
  std::map<std::string, std::string> forWhom;  // item id → the person it is for
  std::vector<std::string> done;
  std::vector<std::string> seen;
  std::vector<Link> links;
  std::map<std::string, Draft> drafts;  // item id → filed draft
  std::optional<std::vector<std::string>> linked;
  std::optional<std::vector<Item>> snapshot;
  bool summarized = false;

  static Cache fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Cache&) const = default;

  // The cache of `key`; the empty cache when the file is missing or does not decode.
  static Cache load(const std::string& key);
  // Writes <support>/obsidian/<key>.json atomically (0600); errors are ignored.
  void save(const std::string& key) const;
};

// The 64-bit FNV-1a of the text's bytes (Text::fnv1a, the same in every process) in
// lower-case hexadecimal without leading zeros.
std::string stableHex(std::string_view text);
// The cache key of a day and a vault folder: "<day>-<stableHex(vaultPath)>".
std::string cacheKey(const std::string& day, const std::string& vaultPath);

}  // namespace tidewell::Obsidian
