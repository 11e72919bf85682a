/*
 * Gets the wording of the loose-ends note from the model, and picks, dates and orders the items it
 * is about. plan() asks about the items that need a line, has validate() check the reply against
 * sourceText(), and merges what passes into the saved cache; with no model or a failed call the
 * old cache is returned. proof() and when() turn evidence times into moments, which openItems()
 * sorts by and items() filters by.
 */
#include "usecases/obsidian_plan.h"
#include "common/engine_error.h"

#include <algorithm>
#include <cmath>

#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/redact.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "day/timeline.h"
#include "day/today_store.h"
#include "usecases/obsidian_text.h"
#include "usecases/use_cases.h"

namespace tidewell::Obsidian {
namespace {

constexpr size_t kContextChars = 12000;
constexpr size_t kRecentWorkChars = 6000;
constexpr int kNoteMaxTokens = 1800;
constexpr size_t kQuoteChars = 160;
constexpr size_t kSegmentLines = 12;
constexpr size_t kLineTextChars = 200;

const char* kSystem =
    "You prepare a person's \"Loose ends\" note for their Obsidian vault: the things they left "
    "unfinished today, one line each, from what their screen recorder captured. Facts present in "
    "the input only: no guessing, no advice. Reply with JSON only.";

// Days in this form sort as text in date order, which items() relies on when it compares with ">".
std::string dayOf(Date date) { return Clock::formatter("yyyy-MM-dd").string(date); }

std::string today() { return dayOf(UseCases::now()); }

// The day's segments, earliest start first.
std::vector<Timeline::Segment> segmentsOf(const Timeline& timeline, const std::string& day,
                                          bool sorted) {
  std::vector<Timeline::Segment> out;
  for (const auto& s : timeline.segments)
    if (dayOf(s.start) == day) out.push_back(s);
  if (sorted)
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
  return out;
}

std::string header(const Timeline::Segment& s) {
  std::string h = "## " + s.app;
  if (!s.window.empty()) h += " · " + s.window;
  if (!s.url.empty()) h += " · " + s.url;
  // The range runs from the first visit's first time to the last visit's last one: visits
  // 09:10–09:25 and 10:02–10:15 with 27.9 active minutes give "09:10–10:15 · ~27 min".
  const std::string first = s.visits.empty() || s.visits.front().empty() ? "" : s.visits.front()[0];
  const std::string last =
      s.visits.empty() || s.visits.back().empty() ? "" : s.visits.back().back();
  return h + " · " + first + "–" + last + " · ~" +
         std::to_string(static_cast<long long>(std::trunc(s.activeMin))) + " min";
}

std::string block(const Item& item) {
  std::vector<std::string> quotes;
  for (size_t i = 0; i < item.evidence.size() && i < 3; ++i)
    quotes.push_back("“" + Text::prefix(item.evidence[i].quote, kQuoteChars) + "”");
  return "- id: " + item.id + "\n  title: " + item.title + "\n  what: " + item.say +
         "\n  next: " + item.step + "\n  where: " + item.app + " · " + item.where +
         "\n  seen: " + Text::join(quotes, " | ");
}

std::vector<Item> toAsk(const std::vector<Item>& items, const Cache& old, bool fresh) {
  if (fresh) return items;
  std::vector<Item> asked;
  for (const Item& item : items)
    if (!old.lines.count(item.id)) asked.push_back(item);
  return asked;
}

}  // namespace

Cache plan(const std::vector<Item>& items, const std::string& day, const Vault& vault, bool fresh,
           const Progress& progress, std::stop_token stop, const BackendSource& backend) {
  const std::string key = cacheKey(day, vault.path);
  const Cache old = Cache::load(key);
  const auto asked = toAsk(items, old, fresh);
  // With no items to ask about, a fresh pass still calls the model if the day has no summary yet,
  // since done, seen and links come from the same reply.
  if (asked.empty() && (!fresh || old.summarized)) return old;
  auto model = backend ? backend() : nullptr;
  if (!model) return old;
  const std::string context = dayContext(day, kContextChars);
  // Built from the very context that goes into the prompt, so a name the model read there can be
  // found again by the check.
  const std::string sources = sourceText(asked, context, day);
  std::string reply;
  try {
    reply = model->complete(
        kSystem, prompt(asked, context, day), {kNoteMaxTokens, Bound::kModelCallSeconds},
        [&](const std::string& sofar) {
          if (!progress) return;
          // Characters are measured against the token limit, so this is a rough share: 900
          // characters give 900 / 1800 * 0.7 + 0.2 = 0.55, and from 1800 on it stays at 0.9.
          const double n = static_cast<double>(Text::count(sofar));
          progress(std::min(n / kNoteMaxTokens * 0.7 + 0.2, 0.9));
        },
        stop);
  } catch (const Cancelled&) {
    // Handled ahead of the general case, so that a cancelled pass does not end as a fallback to
    // plain lines.
    throw;
  } catch (const std::exception& e) {
    // A stop may also surface as some other error from the call; the token tells the two apart.
    if (stop.stop_requested()) throw Cancelled();
    UseCases::log("obsidian: Claude unavailable (" + errorCode(e) + "), plain lines");
    return old;
  }
  const Parsed parsed = validate(reply, asked, sources);
  // Loaded again because the model call can take long: merging into `old` would undo anything
  // saved under this key in the meantime.
  Cache cache = Cache::load(key);
  for (const auto& [id, line] : parsed.lines) cache.lines[id] = line;
  for (const auto& [id, name] : parsed.forWhom) cache.forWhom[id] = name;
  // A pass over just the new items adds lines but leaves an existing summary alone; a fresh pass
  // replaces the summary as a whole.
  if (fresh || !cache.summarized) {
    cache.done = parsed.done;
    cache.seen = parsed.seen;
    cache.links = parsed.links;
    cache.summarized = true;
  }
  cache.save(key);
  return cache;
}

std::vector<Item> items(const std::string& upTo) {
  auto file = UseCases::store().load();
  std::vector<Item> out;
  if (!file) return out;
  for (const Item& item : file->items) {
    if (!ItemKinds::isUseCase(item.kind)) {
      // An item without a placeable proof cannot be shown to be later than `upTo`, so it stays in.
      auto p = proof(item);
      if (p && dayOf(p->at) > upTo) continue;
    }
    out.push_back(item);
  }
  return out;
}

std::vector<Item> openItems(const std::vector<Item>& items) {
  std::vector<std::pair<Date, Item>> kept;
  for (const Item& item : items) {
    if (ItemKinds::isUseCase(item.kind) || item.evidence.empty()) continue;
    // Work the agent shipped stays on the list; what anyone else shipped is closed.
    if (item.status == "shipped" && item.who != "agent") continue;
    kept.emplace_back(proofTime(item), item);
  }
  // Items without a moment carry the distant future and so sort last; equal moments keep their
  // order in the input.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Item> out;
  for (auto& [at, item] : kept) out.push_back(std::move(item));
  return out;
}

std::optional<Date> when(const Evidence& ev, const Item& item) {
  auto moment = Clock::local(item.day.value_or(today()), ev.t);
  if (!moment) return std::nullopt;
  // Times compare as text, which works for zero-padded hours. If the item was last seen at
  // "00:20", evidence at "23:50" cannot be from later that day, so it moves to the evening before.
  // With an empty span there is no shift.
  const std::string last = item.span.empty() ? "" : item.span.back();
  if (!last.empty() && last != ev.t && last < ev.t) return *moment - std::chrono::seconds(86400);
  return moment;
}

std::optional<Proof> proof(const Item& item) {
  std::optional<Proof> best;
  for (const Evidence& ev : item.evidence) {
    auto at = when(ev, item);
    // Strictly earlier, so of two entries with the same moment the first one is kept.
    if (at && (!best || *at < best->at)) best = Proof{ev, *at};
  }
  return best;
}

Date proofTime(const Item& item) {
  auto p = proof(item);
  return p ? p->at : Clock::distantFuture();
}

std::string dayContext(const std::string& day, size_t maxChars) {
  auto timeline = Timeline::load();
  // The recent-work text stands for the present, so a past day without a timeline gets no context.
  if (!timeline) return day == today() ? UseCases::workContext(kRecentWorkChars) : "";
  std::vector<std::string> lines;
  for (const auto& s : segmentsOf(*timeline, day, true)) {
    lines.push_back(header(s));
    // A private segment shows its header but none of its captured lines.
    if (s.privateNote) continue;
    for (size_t i = 0; i < s.lines.size() && i < kSegmentLines; ++i)
      lines.push_back("  " + s.lines[i].t + " " + Text::prefix(s.lines[i].text, kLineTextChars));
  }
  // Segments are in time order, so the cut drops the latest part of the day first.
  return Redact::pii(Text::prefix(Text::join(lines, "\n"), maxChars));
}

std::string sourceText(const std::vector<Item>& items, const std::string& context,
                       const std::string& day) {
  // Holds more than the prompt does: quotes in full and beyond the first three, and the window and
  // URL of segments that the context cut dropped. The segments stay unsorted because the check
  // merely searches this text.
  std::string text = context;
  for (const Item& item : items) {
    std::vector<std::string> quotes;
    for (const Evidence& ev : item.evidence) quotes.push_back(ev.quote);
    text += "\n" + item.title + "\n" + item.say + "\n" + item.where + "\n" + item.step + "\n" +
            Text::join(quotes, "\n");
  }
  if (auto timeline = Timeline::load()) {
    std::vector<std::string> places;
    for (const auto& s : segmentsOf(*timeline, day, false))
      places.push_back(s.window + " " + s.url);
    text += "\n" + Text::join(places, "\n");
  }
  return text;
}

std::string prompt(const std::vector<Item>& items, const std::string& context,
                   const std::string& day) {
  std::vector<std::string> blocks;
  for (const Item& item : items) blocks.push_back(block(item));
  // The keys and the limits of 3, 8 and 4 match what validate() reads and keeps, so a change here
  // needs the same change there.
  const std::vector<std::string> rules = {
      "Return exactly this JSON:",
      "{\"open\":[{\"id\":\"<item id>\",\"line\":\"…\",\"for\":\"…\"}],\"done\":[\"…\"],\"seen\":"
      "[\"…\"],\"links\":[{\"label\":\"…\",\"url\":\"…\"}]}",
      "- open: one entry per unfinished item, same ids. \"line\" = what is left to do, starting "
      "with a verb, at most 14 words, in the language of the captured text. Put [[double "
      "brackets]] around the people (full name as written on screen), projects, clients and "
      "documents named in that item, first mention only. Never a name that is not written in the "
      "item or the captured text. No time, no app name, no quote, no URL: they are added "
      "separately. \"for\" = the person this is for (the one to reply to, to send it to), exactly "
      "as written, else \"\".",
      "- done: at most 3 things the person finished or spent real time on today, each "
      "\"HH:mm–HH:mm what\", with [[links]] as above. Only what captured_today shows. [] if "
      "unsure.",
      "- seen: up to 8 people, projects or documents named on screen today, plain names (no "
      "brackets).",
      "- links: up to 4 useful URLs from captured_today, the full URL exactly as captured, label "
      "of 2 to 5 words.",
      "No emoji, no Markdown outside the [[ ]]."};
  // Captured text that contained "</captured_today>" would end its section early, hence the pass
  // through defuseTags() before the tags go around it.
  return "Day: " + day + "\n\n<unfinished_items>\n" +
         (blocks.empty() ? "(none)" : Condenser::defuseTags(Text::join(blocks, "\n"))) +
         "\n</unfinished_items>\n\n<captured_today>\n" +
         (context.empty() ? "(nothing)" : Condenser::defuseTags(context)) +
         "\n</captured_today>\n\n" + Text::join(rules, "\n");
}

}  // namespace tidewell::Obsidian
