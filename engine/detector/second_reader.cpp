// The second reader: a stricter model call that did not write the items checks each
// item's sentence against the captured lines behind it; the script then re-tests the
// evidence the reader gave and keeps, rewrites or drops each item.
#include <algorithm>
#include <charconv>

#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/text.h"
#include "day/context_store.h"
#include "detector/prompts.h"
#include "detector/proposal_checks.h"
#include "detector/second_reader.h"
#include "llm/json_extract.h"
#include "llm/llm_backend.h"

namespace tidewell {
namespace {

using Segment = Timeline::Segment;

constexpr int kReaderMaxTokens = 3000;
constexpr int kAttempts = 2;
// Both bounds are inclusive and apply to the trimmed replacement sentence.
constexpr size_t kMinFixed = 20;
constexpr size_t kMaxFixed = 300;

// An empty list passes too, so verdictList returns an empty "items" list at once without looking
// at the other members.
bool isListOfObjects(const Json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

bool holdsNumbered(const Json& list) {
  return std::any_of(list.begin(), list.end(), [](const Json& e) { return e.contains("n"); });
}

// The verdict objects of a reply: a bare list, the list under "items", another list
// that holds numbered objects, or a single numbered object.
Json verdictList(const Json& value) {
  if (isListOfObjects(value)) return value;
  if (!value.is_object()) return Json::array();
  if (auto items = value.find("items"); items != value.end() && isListOfObjects(*items)) {
    return *items;
  }
  // The number test matters for a bare verdict such as {"n": 2, "claims": [...]}: its claims are a
  // list of objects as well, but carry no "n", so they are passed over and the whole object is
  // wrapped as one verdict below.
  for (const Json& member : value) {
    if (isListOfObjects(member) && holdsNumbered(member)) return member;
  }
  if (value.contains("n")) return Json::array({value});
  return Json::array();
}

// Gives a header such as "[Mail · Inbox · THREAD · seen 09:10–09:25]" and then one row per line
// with its time, tag and text. A visit lacking a start or end leaves that side of the dash blank.
std::string segmentPack(const Segment& s) {
  std::string out = "[" + s.app + " · " + s.window;
  if (s.assistant.value_or(false)) out += " · AI CHAT";
  if (s.thread) out += " · THREAD";
  out += " · seen ";
  for (size_t i = 0; i < s.visits.size(); ++i) {
    const std::vector<std::string>& v = s.visits[i];
    out += (i ? ", " : "") + (v.empty() ? "" : v[0]) + "–" + (v.size() > 1 ? v[1] : "");
  }
  out += "]\n";
  for (size_t i = 0; i < s.lines.size(); ++i) {
    const Timeline::Line& l = s.lines[i];
    out += (i ? "\n" : "") + l.t + l.tag() + " | " + l.text;
  }
  return out;
}

std::vector<std::string> quotesOf(const Item& item) {
  std::vector<std::string> out;
  for (const Evidence& e : item.evidence) out.push_back(e.quote);
  return out;
}

// The claims of a verdict the script could not confirm in the item's pack.
std::vector<const Json*> unsupported(const Json& verdict, const std::string& pack) {
  // The pointers lead into `verdict`, which must outlive them. `pack` must already be normalised,
  // as applyVerdicts passes it.
  std::vector<const Json*> out;
  auto claims = verdict.find("claims");
  if (claims == verdict.end() || !isListOfObjects(*claims)) return out;
  for (const Json& claim : *claims) {
    auto supported = claim.find("supported");
    auto evidence = claim.find("evidence");
    // The reader's word alone is not enough: `supported` must be the boolean true, not a text, and
    // the evidence must be a string that is found in the pack.
    bool ok = supported != claim.end() && supported->is_boolean() && supported->get<bool>() &&
              evidence != claim.end() && evidence->is_string();
    if (ok) {
      const std::string form = Text::norm(evidence->get<std::string>());
      // Empty evidence is refused explicitly, because searching for an empty string succeeds in
      // any pack.
      ok = !form.empty() && pack.find(form) != std::string::npos;
    }
    if (!ok) out.push_back(&claim);
  }
  return out;
}

}  // namespace

// For a text, all digits are joined and the rest is ignored, so "item 3" gives 3. A text without
// digits, or with more than int64_t can hold, gives nothing.
std::optional<int64_t> SecondReader::number(const Json& value) {
  if (value.is_number()) return JsonIO::wholeNumber(value);
  if (!value.is_string()) return std::nullopt;
  std::string digits;
  for (char c : value.get<std::string>()) {
    if (c >= '0' && c <= '9') digits += c;
  }
  int64_t n = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || err != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

std::pair<SecondReader::Verdicts, std::string> SecondReader::parseVerdicts(
    const std::string& reply) {
  Json value;
  try {
    value = JSONExtract::object(reply);
  } catch (const std::exception&) {
    return {{}, "reply is not JSON"};
  }
  const Json list = verdictList(value);
  if (list.empty()) return {{}, "JSON without a verdict list"};
  Verdicts verdicts;
  for (const Json& verdict : list) {
    auto n = verdict.find("n");
    if (n == verdict.end()) continue;
    // When a reply gives the same number twice, the later verdict replaces the earlier one.
    if (std::optional<int64_t> number = SecondReader::number(*n)) verdicts[*number] = verdict;
  }
  // The cause is filled in even when nothing is missing; read() logs it only while items are still
  // unread.
  return {verdicts, verdicts.empty() ? "verdicts without a number" : "some verdicts missing"};
}

// Both read() and applyVerdicts() build the pack here, so with the same timeline the evidence is
// tested against the text the reader was shown. Segments are parted by a blank line, and the pack
// is empty when none holds the item's evidence.
std::string SecondReader::evidencePack(const Item& item, const Timeline& timeline) {
  std::string out;
  for (const Segment& s : timeline.segments) {
    if (!ContextStore::holdsEvidence(s, item)) continue;
    if (!out.empty()) out += "\n\n";
    out += segmentPack(s);
  }
  return out;
}

SecondReader::Reading SecondReader::read(const LLMBackend& backend, const std::vector<Item>& items,
                                         const Timeline& timeline, TodayFile::Stats& stats,
                                         const LogFn& log, std::stop_token stop) {
  Reading reading;
  // Every number starts as unread and moves to `verdicts` when answered, so each item is in
  // exactly one of the two.
  for (int64_t n = 1; n <= static_cast<int64_t>(items.size()); ++n) reading.unread.insert(n);
  bool retried = false;
  for (int attempt = 1; attempt <= kAttempts && !reading.unread.empty(); ++attempt) {
    std::vector<Prompts::Check> checks;
    // A second try sends only the open items, under their first numbers: if 1 and 3 of three items
    // were answered, it asks about number 2 alone.
    for (int64_t n : reading.unread) {
      const Item& item = items[static_cast<size_t>(n - 1)];
      checks.push_back({n, item.say, evidencePack(item, timeline)});
    }
    retried = attempt > 1;
    std::string reply;
    try {
      reply = backend.complete(std::string(Prompts::verifySystem), Prompts::verify(checks),
                               {kReaderMaxTokens, Bound::kModelCallSeconds}, {}, stop);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      const std::string code = errorCode(e);
      // Once the first call has succeeded, an ordinary failure of the second keeps the verdicts
      // already gained and leaves the rest unread.
      if (attempt == 1 || code == "invite" || code == "apikey" || code == "quota") throw;
      log("second reader: try " + std::to_string(attempt) + " failed (" + code + ")");
      break;
    }
    auto [parsed, cause] = parseVerdicts(reply);
    for (auto& [n, verdict] : parsed) {
      // erase returns 0 for a number that was never asked or is already answered, so such a
      // verdict is ignored and cannot replace an earlier one.
      if (reading.unread.erase(n)) reading.verdicts[n] = std::move(verdict);
    }
    if (!reading.unread.empty()) {
      log("second reader: try " + std::to_string(attempt) + " of " + std::to_string(kAttempts) +
          ", " + cause + ", reply of " + std::to_string(Text::count(reply)) + " chars, " +
          std::to_string(reading.unread.size()) + " of " + std::to_string(items.size()) +
          " item(s) without verdict");
    }
  }
  // Open items outrank the retry, so "retried" means the second call filled every gap. An empty
  // item list makes no call and gives "ok".
  stats.second_reader = !reading.unread.empty() ? "unverified" : retried ? "retried" : "ok";
  return reading;
}

// `items` must be in the order read() received, because a verdict is tied to its item only by
// position plus one.
std::vector<Item> SecondReader::applyVerdicts(std::vector<Item> items, const Reading& reading,
                                              const std::set<std::string>& fullyMatched,
                                              const Timeline& timeline, TodayFile::Stats& stats,
                                              const LogFn& log) {
  log("second reader: " + stats.second_reader.value_or("-") + ", " +
      std::to_string(reading.unread.size()) + " of " + std::to_string(items.size()) +
      " item(s) without verdict");
  std::vector<Item> kept;
  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    const int64_t n = static_cast<int64_t>(i) + 1;
    if (reading.unread.count(n)) {
      if (fullyMatched.count(item.id)) {
        stats.unverified = stats.unverified.value_or(0) + 1;
        kept.push_back(std::move(item));
      } else {
        stats.dropped.push_back(item.title +
                                ": second reader gave no verdict, and some quotes are unverified");
      }
      continue;
    }
    auto verdict = reading.verdicts.find(n);
    if (verdict == reading.verdicts.end()) continue;
    // The support is worked out afresh from the pack, so a claim the reader marked as supported
    // can still become a doubt here.
    const std::vector<const Json*> doubts =
        unsupported(verdict->second, Text::norm(evidencePack(item, timeline)));
    if (doubts.empty()) {
      kept.push_back(std::move(item));
      continue;
    }
    const std::string fixed = Text::trim(JsonIO::stringOr(verdict->second, "say_fixed", ""));
    const size_t length = Text::count(fixed);
    // The rewrite is itself a model's text, so it must have 20 to 300 characters, differ from the
    // old sentence and state no duration or clock time that the item's quotes lack. Otherwise the
    // item is dropped.
    if (length >= kMinFixed && length <= kMaxFixed && fixed != item.say &&
        !ProposalChecks::measuredClaim(fixed, quotesOf(item))) {
      log("  fix: say rewritten (" + std::to_string(doubts.size()) + " unsupported claim(s))");
      // The prompt is changed first, since the search needs the old sentence that the next line
      // overwrites.
      item.prompt = Text::replaceAll(item.prompt, item.say, fixed);
      item.say = fixed;
      kept.push_back(std::move(item));
      continue;
    }
    // Only the first doubt is named as the reason, with "?" when it has no claim text.
    stats.dropped.push_back(item.title +
                            ": unsupported: " + JsonIO::stringOr(*doubts.front(), "claim", "?"));
    log("  drop: unsupported claim");
  }
  // The cut comes last, so dropped items take up no place, and the earliest survivors stay in
  // their given order.
  if (kept.size() > maxItems) kept.resize(maxItems);
  return kept;
}

}  // namespace tidewell
