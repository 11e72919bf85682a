// Earlier items carried into a pass: their age limit, "done" proofs and the
// retirement of message items the person wrote or already answered.
#include <algorithm>
#include <charconv>

#include "common/text.h"
#include "detector/carried.h"
#include "detector/item_identity.h"
#include "detector/proposal_checks.h"
#include "privacy/direction_refusal.h"

namespace tidewell {
namespace {

constexpr auto kCarryDay = std::chrono::seconds(86400);
// Direction quotes shorter than this (normalised) prove nothing about an author.
constexpr size_t kDirectionQuote = 15;

// Both sides of a proof comparison are built here, so they meet at whole minutes. With no result,
// lastProof skips the evidence line and laterThanProof answers no.
std::optional<Date> atMinute(const std::string& day, const std::string& hm) {
  return Clock::formatter("yyyy-MM-dd HH:mm").date(day + " " + hm);
}

// The frame number of a frame line's ref ("f123"), when it is one.
std::optional<int64_t> frameOf(const std::string& ref) {
  if (ref.size() < 2 || ref[0] != 'f') return std::nullopt;
  int64_t id = 0;
  auto [end, err] = std::from_chars(ref.data() + 1, ref.data() + ref.size(), id);
  // The digits must run to the end of the ref: "f12x" stops at the x and is refused rather than
  // read as 12.
  if (err != std::errc() || end != ref.data() + ref.size()) return std::nullopt;
  return id;
}

// `quote` must arrive normalised, since only the item's side is normalised here. Containment
// counts both ways, so neither a fragment of an old proof nor a longer text around it can pass as
// new.
bool isOwnProof(const std::string& quote, const Item& item) {
  return std::any_of(item.evidence.begin(), item.evidence.end(), [&](const Evidence& e) {
    std::string own = Text::norm(e.quote);
    return own.find(quote) != std::string::npos || quote.find(own) != std::string::npos;
  });
}

// The highest frame number cited by the item. Without one, laterThanProof has no way to order
// lines inside the same minute and refuses them.
std::optional<int64_t> topFrame(const Item& item) {
  std::optional<int64_t> top;
  for (const Evidence& e : item.evidence) {
    if (e.frame_id && (!top || *e.frame_id > *top)) top = e.frame_id;
  }
  return top;
}

// Whether an ordinary line at `moment` is later than the item's last proof: a
// later minute, or the same minute on a later frame.
bool laterThanProof(const Timeline::Line& line, std::optional<Date> moment,
                    std::optional<Date> last, std::optional<int64_t> top) {
  if (!moment || !last) return false;
  if (*moment > *last) return true;
  if (*moment < *last || !top) return false;
  // With the last proof at 10:15 on frame 200, a 10:15 line with ref "f201" is later and one with
  // "f200" is not. A ref that is no frame number cannot win a tie.
  std::optional<int64_t> frame = frameOf(line.ref);
  return frame && *frame > *top;
}

bool retirableKind(ItemKind kind) {
  return kind == ItemKind::email || kind == ItemKind::message || kind == ItemKind::other;
}

// The cited records of one evidence line in the message threads of `timeline`.
void citeEvidence(const Evidence& e, const Timeline& timeline,
                  std::vector<MessageDirection::Cited>& out) {
  std::string quote = Text::norm(e.quote);
  if (Text::count(quote) < kDirectionQuote) return;
  for (const Timeline::Segment& segment : timeline.segments) {
    if (!segment.thread || segment.app != e.app) continue;
    std::vector<Timeline::Line> matching;
    for (const Timeline::Line& line : segment.lines) {
      if (line.t == e.t && Text::norm(line.text).find(quote) != std::string::npos) {
        matching.push_back(line);
      }
    }
    // One citation per thread, holding every line that matched. The quote is passed on as written;
    // its normalised form served only for the search.
    if (!matching.empty()) out.push_back(MessageDirection::cite(e.quote, segment, matching));
  }
}

}  // namespace

std::vector<Item> CarriedItems::carried(const std::optional<TodayFile>& previous, Date now) {
  std::vector<Item> out;
  if (!previous) return out;
  for (const Item& item : previous->items) {
    if (!isCarried(item, *previous, now)) continue;
    out.push_back(item);
    // The fallback to the file's time is written into the copy, so the item keeps its age once it
    // leaves `previous`.
    out.back().last_seen = lastSeen(item, *previous);
  }
  return out;
}

bool CarriedItems::isCarried(const Item& item, const TodayFile& previous, Date now) {
  // Running items are carried at any age; the hour limit below applies to the rest.
  if (item.status == "running") return true;
  std::optional<Date> seen = Clock::parse(lastSeen(item, previous));
  // The limit is strict: at exactly 86400 seconds the item is out. So is one whose time does not
  // parse.
  return seen && Clock::seconds(now, *seen) < keepHours * 3600;
}

// The reference points into `item` or `previous`, so both must outlive its use.
const std::string& CarriedItems::lastSeen(const Item& item, const TodayFile& previous) {
  return item.last_seen ? *item.last_seen : previous.generated_at;
}

// Evidence lines carry only a minute, so each is first given a day: the item's own, else the day
// it was last seen, else the window's end. The latest dated line wins; nothing comes back when
// none can be dated.
std::optional<Date> CarriedItems::lastProof(const Item& item, Date windowEnd) {
  Clock::Formatter days = Clock::formatter("yyyy-MM-dd");
  std::string day;
  if (item.day) {
    day = *item.day;
  } else {
    std::optional<Date> seen = item.last_seen ? Clock::parse(*item.last_seen) : std::nullopt;
    day = days.string(seen.value_or(windowEnd));
  }
  std::string spanEnd = item.span.empty() ? "" : item.span.back();
  std::optional<Date> latest;
  for (const Evidence& e : item.evidence) {
    std::optional<Date> moment = atMinute(day, e.t);
    if (!moment) continue;
    // A line whose minute is after the span's end belongs to the day before. With a span ending
    // "00:20", evidence at "23:50" moves back one day. Comparing the texts works because "HH:mm"
    // is zero-padded.
    if (!spanEnd.empty() && spanEnd < e.t) *moment -= kCarryDay;
    if (!latest || *moment > *latest) latest = moment;
  }
  return latest;
}

CarriedItems::DoneVerdict CarriedItems::doneProof(const std::string& quote, const Item& item,
                                                  const Timeline& timeline, Date windowEnd) {
  if (isOwnProof(quote, item)) return {false, "quote is the item's own proof"};
  std::optional<Date> last = lastProof(item, windowEnd);
  std::optional<int64_t> top = topFrame(item);
  bool found = false;
  bool assistantHit = false;
  for (const Timeline::Segment& segment : timeline.segments) {
    for (const Timeline::Line& line : segment.lines) {
      if (Text::norm(line.text).find(quote) == std::string::npos) continue;
      found = true;
      if (!ProposalChecks::isTheirs(segment, line)) {
        // An assistant's line does not end the search, as the same words may also stand on a later
        // line that does count.
        assistantHit = true;
        continue;
      }
      std::optional<Date> moment = atMinute(ItemIdentity::spanDay(line.t, windowEnd), line.t);
      if (laterThanProof(line, moment, last, top)) return {true, ""};
    }
  }
  // The reasons go from the least found to the most: no line at all, then lines that were all too
  // early, then at least one assistant's line.
  if (!found) return {false, "quote not on screen"};
  if (!assistantHit) return {false, "not later than the item's last proof"};
  return {false, "the line is an assistant's text"};
}

std::vector<CarriedItems::Retirement> CarriedItems::retiredByDirection(
    const std::vector<Item>& items, const Timeline& timeline) {
  std::vector<Retirement> out;
  for (const Item& item : items) {
    if (item.status != "unfinished" || !retirableKind(item.kind)) continue;
    std::vector<MessageDirection::Cited> cited;
    for (const Evidence& e : item.evidence) citeEvidence(e, timeline, cited);
    // An item whose message is not found again in a thread is left alone; missing capture is no
    // ground for retiring it.
    if (cited.empty()) continue;
    std::optional<std::string> why = MessageDirection::refusal(item.kind, cited, std::nullopt);
    // A refusal that merely says the author is unknown does not retire the item either.
    if (why && *why != MessageDirection::nothingShowsWho)
      out.push_back({item.id, item.title, *why});
  }
  return out;
}

}  // namespace tidewell
