/*
 * Stores, for one item at a time, the timeline segments its evidence came from, and keeps them
 * usable as the timeline moves on. An update picks the segments that hold evidence, cuts their
 * lines to the budget, merges in stored segments whose evidence is gone from the timeline, and
 * hands the result to store. That helper reads the existing file, asks a callback for the new list
 * and writes it over the version it read, so the callback must be able to run more than once.
 * Evidence matching rests on a single test of app, time and normalised quote.
 */
#include "day/context_store.h"

#include <functional>
#include <system_error>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::ContextStore {
namespace {

using Segment = Timeline::Segment;
using Line = Timeline::Line;

constexpr size_t kStemLength = 80;

std::filesystem::path folder() { return Paths::support() / "ctx"; }

bool isStemChar(const std::string& c) {
  // A character of several bytes, such as an accented letter, fails here and so becomes one "_" in
  // the stem, not one per byte.
  if (c.size() != 1) return false;
  char b = c[0];
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-';
}

bool matches(const Evidence& e, const std::string& app, const Line& line) {
  if (e.app != app || e.t != line.t) return false;
  std::string quote = Text::norm(e.quote);
  // An empty quote has to be refused, because find reports an empty string at position 0 of any
  // text and every line of that time would count as evidence.
  return !quote.empty() && Text::norm(line.text).find(quote) != std::string::npos;
}

bool isEvidenceLine(const Item& item, const std::string& app, const Line& line) {
  for (const Evidence& e : item.evidence) {
    if (matches(e, app, line)) return true;
  }
  return false;
}

bool holdsPiece(const Segment& segment, const Evidence& e) {
  for (const Line& line : segment.lines) {
    if (matches(e, segment.app, line)) return true;
  }
  return false;
}

// Escapes "/" as "\/"; in compact JSON a "/" only occurs inside strings.
std::string escapeSlashes(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

std::string lineKey(const Line& line) { return line.t + "|" + line.text; }

// Old segments that hold an evidence piece no current segment holds, without the
// lines that current segments of the same place already show.
std::vector<Segment> carried(const std::vector<Segment>& old, const std::vector<Segment>& held,
                             const Item& item) {
  std::vector<Segment> out;
  for (const Segment& segment : old) {
    bool carries = false;
    for (const Evidence& e : item.evidence) {
      if (!holdsPiece(segment, e)) continue;
      bool heldNow = false;
      for (const Segment& h : held) heldNow = heldNow || holdsPiece(h, e);
      carries = carries || !heldNow;
    }
    if (!carries) continue;
    std::set<std::string> shown;
    for (const Segment& h : held) {
      if (h.app != segment.app || h.window != segment.window) continue;
      for (const Line& line : h.lines) shown.insert(lineKey(line));
    }
    Segment kept = segment;
    // The line of a missing piece survives this: had a current segment of the same app shown it,
    // the piece would have counted as held.
    std::erase_if(kept.lines, [&](const Line& line) { return shown.contains(lineKey(line)); });
    if (!kept.lines.empty()) out.push_back(std::move(kept));
  }
  return out;
}

std::vector<Segment> holding(const Item& item, const Timeline& timeline) {
  std::vector<Segment> out;
  for (const Segment& s : timeline.segments) {
    if (holdsEvidence(s, item)) out.push_back(s);
  }
  return out;
}

}  // namespace

std::filesystem::path file(std::string_view id) {
  std::string stem;
  for (const std::string& c : Text::characters(Text::lower(id))) {
    // Each part added is one ASCII byte, so the size in bytes is also the number of characters.
    // The id "Mail/Re: X" gives "mail_re__x".
    if (stem.size() == kStemLength) break;
    stem += isStemChar(c) ? c : "_";
  }
  return folder() / (stem + ".json");
}

bool holdsEvidence(const Segment& segment, const Item& item) {
  for (const Evidence& e : item.evidence) {
    if (e.app == segment.app && holdsPiece(segment, e)) return true;
  }
  return false;
}

std::vector<Segment> segments(const Item& item, const Timeline& timeline) {
  return cut(holding(item, timeline), item);
}

std::vector<Segment> cut(const std::vector<Segment>& input, const Item& item) {
  std::vector<std::vector<bool>> evidence(input.size());
  std::vector<std::vector<bool>> kept(input.size());
  for (size_t s = 0; s < input.size(); ++s) {
    for (const Line& line : input[s].lines) {
      evidence[s].push_back(isEvidenceLine(item, input[s].app, line));
    }
    kept[s].assign(input[s].lines.size(), false);
  }
  size_t left = kBudget;
  // Both passes draw on the same budget, so ordinary lines get only what the evidence lines of all
  // segments have left over.
  for (bool evidencePass : {true, false}) {
    for (size_t s = 0; s < input.size(); ++s) {
      for (size_t l = 0; l < input[s].lines.size(); ++l) {
        if (evidence[s][l] != evidencePass) continue;
        const Line& line = input[s].lines[l];
        size_t cost = Text::count(line.t) + Text::count(line.text) + 3;
        // A line that does not fit is skipped without ending the pass, so a shorter one after it
        // can still be kept. With 50 left, a line costing 60 is passed over and a later one
        // costing 48 is taken, leaving 2. The test also keeps the unsigned subtraction below from
        // wrapping.
        if (cost > left) continue;
        kept[s][l] = true;
        left -= cost;
      }
    }
  }
  // Starting from a copy keeps each segment's other fields and its place in the list; a segment
  // none of whose lines fit stays, with no lines.
  std::vector<Segment> out = input;
  for (size_t s = 0; s < out.size(); ++s) {
    std::vector<Line> lines;
    for (size_t l = 0; l < input[s].lines.size(); ++l) {
      if (kept[s][l]) lines.push_back(input[s].lines[l]);
    }
    out[s].lines = std::move(lines);
  }
  return out;
}

namespace {

// The file's bytes for `list`.
std::string encoded(const std::vector<Segment>& list) {
  return escapeSlashes(JsonIO::compact(JsonIO::Codec<std::vector<Segment>>::write(list)));
}

// The stored segments as one read finds them (`found`); nothing when the file is
// missing or damaged (the next write replaces it).
std::optional<std::vector<Segment>> read(std::string_view id, Files::Version& found) {
  try {
    const std::optional<Json> json = JsonFile::read(file(id), Bound::kContextBytes, found);
    if (!json) return std::nullopt;
    std::vector<Segment> out = JsonIO::Codec<std::vector<Segment>>::read(*json);
    // Set only after the segments have decoded, so a file that parses as JSON but has the wrong
    // shape is not marked as taken.
    found.taken = true;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes what `next` makes of the stored segments (nothing when the file holds none)
// over the version read, when it makes any: a damaged file is taken as missing (a link
// kept aside, never written through), and what another writer stored meanwhile is read
// and changed again (Files::rewrite).
void store(std::string_view id,
           const std::function<std::vector<Segment>(std::optional<std::vector<Segment>>)>& next) {
  const std::filesystem::path at = file(id);
  const auto once = [&](const Files::Turn& turn) {
    Files::Version found;
    std::optional<std::vector<Segment>> old = read(id, found);
    if (!Files::setAside(at, found, Files::IfDamaged::replace, [](const std::string&) {}))
      return false;
    const std::vector<Segment> list = next(std::move(old));
    // An empty list counts as done without a write, which leaves a file already stored as it is.
    return list.empty() || Files::writeOver(turn, found, encoded(list), Bound::kContextBytes);
  };
  try {
    Files::ensureDir(folder());
    Files::rewrite(at, once);
  } catch (const std::exception&) {
    // The context is a convenience; an item without one still works.
  }
}

}  // namespace

void save(const std::vector<Segment>& list, std::string_view id) {
  if (list.empty()) return;
  // The stored segments are ignored and the list is returned as a copy, so a repeated turn writes
  // the same content.
  store(id, [&](const std::optional<std::vector<Segment>>&) { return list; });
}

std::optional<std::vector<Segment>> read(std::string_view id) {
  Files::Version found;
  return read(id, found);
}

void update(const Item& item, const Timeline& timeline) {
  // Computed once, outside the callback, since it depends only on the item and the timeline; only
  // the merge with the stored segments has to be redone on another turn.
  const std::vector<Segment> fresh = segments(item, timeline);
  store(item.id, [&](const std::optional<std::vector<Segment>>& old) {
    if (!old) return fresh;
    // The comparison uses the uncut current segments, so a piece the timeline still shows is not
    // carried over merely because the budget dropped its line.
    std::vector<Segment> carry = carried(*old, holding(item, timeline), item);
    if (carry.empty()) return fresh;
    carry.insert(carry.end(), fresh.begin(), fresh.end());
    // The new segments were already cut on their own, but together with the carried ones they can
    // exceed the budget again. Carried segments stand first and so are served first within each
    // pass.
    return cut(carry, item);
  });
}

void prune(const std::set<std::string>& keeping) {
  std::set<std::string> names;
  // An id cannot be recovered from its stem, so the ids to keep are turned into file names and
  // compared as such. An empty set removes every ".json" entry that can be removed.
  for (const std::string& id : keeping) names.insert(file(id).filename().string());
  std::error_code ec;
  // A folder that does not exist sets the error code instead of throwing, and the loop is then not
  // entered.
  std::filesystem::directory_iterator it(folder(), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Kept apart from the loop's own error code, so that one failed removal does not end the walk.
    std::error_code ignored;
    if (name.ends_with(".json") && !names.contains(name))
      std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace tidewell::ContextStore
