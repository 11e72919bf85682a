// SecondReader: a stricter model call that did not write the items checks each
// item's sentence against the captured lines behind it; the script then keeps,
// rewrites or drops each item by the verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/json_io.h"
#include "day/item.h"
#include "day/timeline.h"
#include "day/today_file.h"

namespace tidewell {

class LLMBackend;

namespace SecondReader {

using LogFn = std::function<void(const std::string& line)>;

// The most items one pass keeps.
constexpr size_t maxItems = 8;

// Verdict objects of the reader by item number (1-based).
using Verdicts = std::map<int64_t, Json>;
struct Reading {
  Verdicts verdicts;
  std::set<int64_t> unread;  // numbers the reader never gave a verdict for
};

// Has `backend` check each item's claims against its evidence pack, asking again
// once for the items left without a verdict. Sets `second_reader` in `stats`. Throws
// the model's error on the first call, and on the second only for an invite, key or
// quota failure (or a cancel, which `stop` asks for).
Reading read(const LLMBackend& backend, const std::vector<Item>& items, const Timeline& timeline,
             TodayFile::Stats& stats, const LogFn& log, std::stop_token stop = {});
// Keeps, rewrites or drops each item by its verdict (an unread item stays only when
// its id is in `fullyMatched`), records what was dropped and kept unverified in
// `stats`, and cuts the survivors to maxItems.
std::vector<Item> applyVerdicts(std::vector<Item> items, const Reading& reading,
                                const std::set<std::string>& fullyMatched, const Timeline& timeline,
                                TodayFile::Stats& stats, const LogFn& log);
// The timeline segments that hold the item's evidence, rendered for the reader.
std::string evidencePack(const Item& item, const Timeline& timeline);
// The verdicts in a reply of the reader, and a short cause for the log.
std::pair<Verdicts, std::string> parseVerdicts(const std::string& reply);
// An item number written as an integer, a whole floating-point number or the digits
// of a text; nothing otherwise.
std::optional<int64_t> number(const Json& value);

}  // namespace SecondReader
}  // namespace tidewell
