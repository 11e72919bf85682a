// The text rules of the loose-ends note: one redacted line, link names, defusing of
// the characters that act in notes, and the check of the model's reply, which keeps
// only lines for the items asked about and names and links the capture bears out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "day/item.h"
#include "usecases/obsidian_cache.h"

namespace tidewell::Obsidian {

// What a checked reply may add to the cache.
struct Parsed {
  std::map<std::string, std::string> lines;    // item id → task line
  std::map<std::string, std::string> forWhom;  // item id → person
  std::vector<std::string> done;               // at most 3
  std::vector<std::string> seen;               // at most 8
  std::vector<Cache::Link> links;              // at most 4
  bool operator==(const Parsed&) const = default;
};

// Redacted, white space collapsed to single spaces, trimmed; cut to `max`
// characters at a word (when that keeps more than half) with "…" appended.
std::string oneLine(const std::string& text, size_t max);

// The name a double-bracket link may point at: the link-name characters become
// spaces, white space is collapsed and trimmed; nothing unless 2 to 60 characters.
std::optional<std::string> linkTarget(const std::string& text);

// Headings, tags, block references, HTML, code spans, comments and links defused.
std::string plain(const std::string& text);

// Whether `sources` contains `name`, both folded (case and accents ignored).
bool containsFolded(const std::string& sources, const std::string& name);

// `text` made plain, keeping only the [[links]] whose target occurs in `sources`
// (aliases dropped, embeds made links).
std::string checkLinks(const std::string& text, const std::string& sources);

// The targets of the [[links]] of `text`, without links to dated notes.
std::vector<std::string> linkNames(const std::string& text);

// The parts of the model's reply that pass every check.
Parsed validate(const std::string& reply, const std::vector<Item>& items,
                const std::string& sources);

}  // namespace tidewell::Obsidian
