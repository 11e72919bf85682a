// The loose-ends note: its front matter, its task lines with block ids and links to
// the recorder's moments, its done and seen sections, the daily note it links to,
// and the removal of plug-in and HTML syntax from every text written into the vault.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/regex.h"
#include "day/item.h"
#include "usecases/obsidian.h"
#include "usecases/obsidian_cache.h"

namespace tidewell::Obsidian {

// The rendered note's three lists of lines.
struct Sections {
  std::vector<std::string> open;  // task lines of "## Left open"
  std::vector<std::string> done;  // lines of "## Done (context)", each "- …"
  std::vector<std::string> seen;  // entries of "## Seen today"
  bool operator==(const Sections&) const = default;
};

// The front matter of a new note (ends with its closing "---" and a line feed).
std::string properties(const std::string& daily, size_t open);

// The name of the vault's daily note of `day`, after its daily-notes settings; the
// day itself when they cannot be used.
std::string dailyNoteName(const Vault& vault, const std::string& day);

// A Moment.js date format as an ICU date pattern, or nothing when unsupported.
std::optional<std::string> momentToICU(const std::string& format);

// "tw-" and the item id made of [a-z0-9-], at most 40 characters.
std::string blockId(const std::string& id);

// A block id at the end of a line; group 1 is the id.
const Regex& blockRE();

// The item's task line, or nothing when its evidence has no moment.
std::optional<std::string> line(const Item& item, const Cache& cache, const std::string& today);

// The ordinary items the user shipped.
std::vector<Item> doneItems(const std::vector<Item>& items);

Sections sections(const std::vector<Item>& items, const Cache& cache, const std::string& today);

// The note's body after the front matter, stripped of plug-in syntax.
std::string body(const Sections& sections);

// Removes query and automation plug-in blocks, inline queries, template commands and
// HTML tags (the text between an element's tags stays).
std::string stripPluginSyntax(const std::string& text);

}  // namespace tidewell::Obsidian
