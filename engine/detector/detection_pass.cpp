// One detection pass: the recorder's capture of a window read back, condensed, put
// to the model, checked, merged with the earlier items and saved as the day file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/redact.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "condenser/meetings.h"
#include "day/context_store.h"
#include "day/today_store.h"
#include "detector/detector.h"
#include "detector/frame_checks.h"
#include "detector/item_identity.h"
#include "detector/merge.h"
#include "detector/prompts.h"
#include "detector/proposal_checks.h"
#include "detector/second_reader.h"
#include "llm/json_extract.h"
#include "llm/llm_backend.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

constexpr int kPassMaxTokens = 4000;
constexpr int64_t kMeetingLimit = 20;
// Done quotes with fewer normalised characters than this are skipped without an entry in
// `dropped`.
constexpr size_t kMinDoneQuote = 8;
// Chat-linked items beyond this many are dropped in the order they were proposed, before the
// second reading.
constexpr size_t kMaxChatItems = 2;
constexpr double kRecheckBudget = 25;
// Longer windows are cut to this, so an absurd setting cannot overflow a date.
constexpr double kMaxWindowSeconds = 100.0 * 365 * 86400;

const char* const kNotRunning = "screenpipe is not running. Open screenpipe, then refresh.";
const char* const kWatching = "Tidewell is watching. Come back in an hour.";
const char* const kNothingOpen = "Nothing left open in this window.";
const char* const kRecorderUnreachable =
    "Can't reach screenpipe right now (network). Tidewell will retry.";
const char* const kModelUnreachable =
    "Can't reach Claude right now (network). Tidewell will retry.";

// The stretch of time a pass covers, resolved once so that the capture, the labels and the saved
// file agree on it.
struct Window {
  Date start;
  Date end;
  std::vector<std::string> texts;  // start and end as the day file writes them
};

// An explicit `from` wins over `hours`, and a missing `to` means now. With hours = 2 the window
// starts 7200 seconds before its end; a negative number gives an empty window.
Window windowOf(double hours, std::optional<Date> from, std::optional<Date> to, Date now) {
  Window w;
  w.end = to.value_or(now);
  if (from) {
    w.start = *from;
  } else {
    // NaN is tested first because clamp would let it through, and converting it to a date duration
    // is undefined.
    const double seconds = std::isnan(hours) ? 0 : std::clamp(hours * 3600, 0.0, kMaxWindowSeconds);
    w.start =
        w.end - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
  }
  w.texts = {Clock::isoFmt(w.start), Clock::isoFmt(w.end)};
  return w;
}

// "last hour", "last <n> hours" or "day", after the window's length in whole hours.
std::string windowLabel(const Window& w) {
  // Rounding decides the label: 90 minutes become 2 and read "last 2 hours", while 8.5 hours
  // become 9 and read "day".
  const double hours = std::round(Clock::seconds(w.end, w.start) / 3600);
  if (!(hours >= 2)) return "last hour";
  if (hours > 8) return "day";
  return "last " + std::to_string(static_cast<int>(hours)) + " hours";
}

// Whether the day file on disk shows nothing worth keeping on screen while a pass runs.
bool showsNothing(const TodayFile* file) {
  if (!file) return true;
  // An error file that still holds items is worth showing, so it does not count as nothing.
  return file->status == "analyzing" || file->status == "warming_up" ||
         (file->status == "error" && file->items.empty());
}

// A progress file that cannot be written only leaves the old one on screen.
void saveProgress(TodayStore& store, const Detector::LogFn& log, double value, const Window& w,
                  Date now) {
  // This file replaces the one on disk through a plain save, without the merge that keeps earlier
  // items. That is why detect() writes progress only when showsNothing() agreed.
  TodayFile file = TodayFile::empty("analyzing", "Reading your " + windowLabel(w) + "…", w.texts,
                                    std::nullopt, now);
  file.progress = value;
  try {
    store.save(std::move(file));
  } catch (const std::exception& e) {
    log(std::string("progress not saved: ") + e.what());
  }
}

std::string lastFrameText(const Health& health, Date now) {
  if (!health.lastFrame) return "none";
  const double seconds = std::trunc(Clock::seconds(now, *health.lastFrame));
  return std::to_string(static_cast<int64_t>(seconds)) + "s ago";
}

// The shortest decimal text that reads back as the same number.
std::string shortest(double value) {
  // to_chars without a precision writes the shortest form that reads back exactly, and 32
  // characters are enough for a double in that form.
  char buffer[32];
  auto [end, err] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return err == std::errc() ? std::string(buffer, end) : std::to_string(value);
}

// Turns a failure into the sentence shown to the person. The recorder's type is tested before the
// general transport error, so an error that matches both is told as the recorder's and not as the
// model's.
std::string failureMessage(const std::exception& error) {
  if (const auto* engine = dynamic_cast<const EngineError*>(&error)) return engine->description();
  if (dynamic_cast<const Detector::RecorderTransportError*>(&error)) return kRecorderUnreachable;
  if (dynamic_cast<const TransportError*>(&error)) return kModelUnreachable;
  return error.what();
}

// The reply's JSON object; an empty one when it holds none.
Json replyObject(const std::string& reply) {
  try {
    Json value = JSONExtract::object(reply);
    if (value.is_object()) return value;
  } catch (const std::exception&) {
  }
  // A reply without usable JSON does not fail the pass: objectsAt() then finds no lists, and the
  // pass goes on with no proposals and no done claims.
  return Json::object();
}

// The value under `key` when it is a list of objects, else an empty list.
std::vector<Json> objectsAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return {};
  // One entry that is no object discards the whole list, so callers can read fields of each entry
  // without checking its type.
  if (!std::all_of(it->begin(), it->end(), [](const Json& e) { return e.is_object(); })) return {};
  return std::vector<Json>(it->begin(), it->end());
}

// The open item a done claim names ("o2", "2"): its 1-based number, when in range.
std::optional<size_t> openNumber(const Json& claim, size_t count) {
  const std::string raw = JsonIO::stringOr(claim, "o");
  // Strips the letter and blanks from both ends: " o12 " becomes "12". A text of nothing else has
  // no number and is refused on the next line.
  const size_t first = raw.find_first_not_of("o ");
  if (first == std::string::npos) return std::nullopt;
  const std::string digits = raw.substr(first, raw.find_last_not_of("o ") - first + 1);
  // Accepts digits alone, so an inner blank or letter, as in "1 2", is refused rather than half
  // read.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  size_t n = 0;
  auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Catches numbers too large for size_t as well as those out of range. With 1 <= n <= count the
  // caller can index with n - 1.
  if (err != std::errc() || end != digits.data() + digits.size() || n < 1 || n > count) {
    return std::nullopt;
  }
  return n;
}

// The evidence entries of a proposal that are read: at most three.
size_t evidenceGiven(const Json& proposal) {
  // analyze() compares this with the evidence left after validation to tell whether all of it
  // matched. A proposal listing five entries therefore needs three matches, not five.
  return std::min<size_t>(3, objectsAt(proposal, "evidence").size());
}

}  // namespace

// Wraps detect() so that a failure also reaches the day file when `write` is set. The caller gets
// the exception in either case.
TodayFile Detector::run(double hours, std::optional<Date> from, std::optional<Date> to,
                        bool write) {
  try {
    return detect(hours, from, to, write);
  } catch (const std::exception& error) {
    // The window is worked out again because the one in detect() is gone once it has thrown.
    const Window w = windowOf(hours, from, to, clock());
    TodayFile file =
        TodayFile::empty("error", failureMessage(error), w.texts, std::nullopt, clock());
    file.error = errorCode(error);
    if (write) {
      try {
        store_.merge([&](std::optional<TodayFile> previous) {
          TodayFile out = file;
          // The error file takes over the earlier items, so a failed pass does not empty the day.
          if (previous) out.items = previous->items;
          return out;
        });
      } catch (const std::exception& e) {
        // The pass's own failure is what the caller hears about.
        log(std::string("error file not saved: ") + e.what());
      }
    }
    // Rethrows the pass's own exception with its type intact; an error caught while saving has
    // been dealt with by now.
    throw;
  }
}

// Gathers what the model needs: recorder health, the rows of the window, the meetings and the
// condensed timeline. It ends early with a file of its own when the recorder is unreachable or
// there is too little to judge, and otherwise hands over to analyze().
TodayFile Detector::detect(double hours, std::optional<Date> from, std::optional<Date> to,
                           bool write) {
  const Date t0 = clock();
  const Window w = windowOf(hours, from, to, t0);
  // Decided once, before the first progress file is written. When the day file has something to
  // show, it stays on screen until the result is merged in.
  const bool progress = write && showsNothing(store_.day().get());
  const StageFn stage = [&](double value) {
    if (progress) saveProgress(store_, log, value, w, clock());
  };

  stage(0.05);
  const Health health = client->health();
  log("screenpipe: " + health.status + ", last frame " + lastFrameText(health, clock()));
  // An unreachable recorder is an ordinary result, not an exception: the file is merged and
  // returned, and run() does not see a failure.
  if (health.status == "unreachable") {
    TodayFile file = TodayFile::empty("error", kNotRunning, w.texts, health.status, clock());
    file.error = "screenpipe";
    if (write) saveMerged(file);
    return file;
  }

  stage(0.12);
  std::vector<RawRow> rows;
  try {
    rows = client->harvest(w.start, w.end);
  } catch (const TransportError& e) {
    // Rethrown under the recorder's type, so failureMessage() names screenpipe and not the model
    // as the side that could not be reached.
    throw RecorderTransportError(e.what(), e.timedOut(), e.limit());
  }
  const std::vector<MeetingInfo> calls =
      Meetings::overlapping(client->meetings(kMeetingLimit), w.start, w.end);
  // The count and the frame dates are taken here because condense() below is given the rows by
  // move.
  const auto rowCount = static_cast<int64_t>(rows.size());
  const std::map<int64_t, Date> dates = FrameChecks::frameDates(rows);
  const Timeline timeline =
      Condenser::forToday(store_, clock()).condense(std::move(rows), w.start, w.end, calls);
  try {
    timeline.save();
  } catch (const std::exception&) {
    // The saved timeline only serves later readers; the pass goes on without it.
  }
  const std::string text = timeline.render();
  const auto chars = static_cast<int64_t>(Text::count(text));
  // The token figure is a rough one of four characters each: 8000 characters are logged as ~2000
  // tokens.
  log("harvest: " + std::to_string(rowCount) + " rows → " +
      std::to_string(timeline.segments.size()) + " segments, " + shortest(timeline.activeMin) +
      " active min, " + std::to_string(chars) + " chars (~" + std::to_string(chars / 4) +
      " tokens)");
  if (auto over = timeline.keptOut.find(Condenser::kTextOverBudget); over != timeline.keptOut.end())
    log("harvest: the text of " + std::to_string(over->second) +
        " older screen rows left out, past what the lines of a window may hold");

  TodayFile::Stats stats;
  stats.rows = rowCount;
  stats.segments = static_cast<int64_t>(timeline.segments.size());
  stats.condensed_chars = chars;
  stats.backend = backend->name();
  // The recorder's own figure for active minutes comes first; the timeline's serves when the
  // recorder gives none. The warming-up test below uses the result.
  stats.active_min = client->activeMinutes(w.start, w.end).value_or(timeline.activeMin);
  const HarvestReport& report = client->lastHarvest;
  // Both counts are left unset at zero, so their presence in the file means that something was cut
  // short.
  if (report.incomplete >= 1) stats.harvest_incomplete = report.incomplete;
  if (report.sampled >= 1) stats.audio_sampled = report.sampled;
  log("harvest: " + std::to_string(report.slices) + " slices, " + std::to_string(report.splits) +
      " split, " + std::to_string(report.shrunk) + " pages re-read smaller, " +
      std::to_string(report.incomplete) + " incomplete");
  char audioSeconds[64];
  std::snprintf(audioSeconds, sizeof audioSeconds, "%.1f", report.audioSeconds);
  log("harvest audio: " + std::to_string(report.audioRows) + " lines in " + audioSeconds + " s, " +
      std::to_string(report.sampled) + " slice(s) read up to their quota");
  if (report.overBudget >= 1) {
    char read[64];
    // Bytes divided by 2^20: 5242880 bytes are logged as "5.0 MB".
    std::snprintf(read, sizeof read, "%.1f", static_cast<double>(report.bytes) / (1 << 20));
    log("harvest: read budget reached after " + std::string(read) + " MB, " +
        std::to_string(report.overBudget) + " slice(s) stopped early; going on with what was read");
  }

  // With too few active minutes or an empty timeline the pass stops here, before any model call,
  // and saves what it measured with the warming-up file.
  if (stats.active_min < Config::coldStartMinutes() || timeline.segments.empty()) {
    TodayFile file = TodayFile::empty("warming_up", kWatching, w.texts, health.status, clock());
    stats.seconds = Clock::seconds(clock(), t0);
    file.stats = std::move(stats);
    if (write) saveMerged(file);
    return file;
  }
  return analyze(timeline, text, std::move(stats), w.texts, w.start, w.end, health.status, t0,
                 write, dates, stage);
}

// Takes the model's answer through its checks: done claims first, then proposals through
// validation, duplicates, the chat cap and the second reading. What is left becomes the file,
// which is merged into the day last, when `write` is set.
TodayFile Detector::analyze(const Timeline& timeline, const std::string& text,
                            TodayFile::Stats stats, const std::vector<std::string>& window,
                            Date start, Date end, const std::string& health, Date t0, bool write,
                            const std::map<int64_t, Date>& frameDates, const StageFn& stage) {
  stage(0.35);
  const DayMerge::Carried earlier = DayMerge::carried(store_.day().get(), clock());
  if (earlier.leftOut >= 1)
    log("carried: " + std::to_string(earlier.leftOut) + " earlier open item(s) past the " +
        std::to_string(DayMerge::maxOpenItems) + " most recently seen left out of this pass");
  // These pointers lead into `earlier.items`, so `earlier` must stay alive and unchanged until the
  // done claims are settled.
  std::vector<const Item*> openItems;
  std::vector<Prompts::Open> open;
  for (const Item& item : earlier.items) {
    if (item.status != "unfinished" || item.kind == ItemKind::desktop ||
        item.kind == ItemKind::obsidian) {
      continue;
    }
    openItems.push_back(&item);
    // Numbered from 1 in step with `openItems`: the item shown to the model as number 2 is
    // openItems[1]. Both lists must be filled together, or a done claim would finish the wrong
    // item.
    open.push_back({static_cast<int64_t>(open.size()) + 1, item.title, item.say});
  }

  const Clock::Formatter hm = Clock::formatter("HH:mm");
  const std::string windowText = hm.string(start) + "–" + hm.string(end) + " (" +
                                 Clock::formatter("yyyy-MM-dd").string(start) + ")";
  const Json answer = replyObject(backend->complete(
      std::string(Prompts::detectSystem), Prompts::detect(text, windowText, hm.string(end), open),
      {kPassMaxTokens, Bound::kDetectionCallSeconds}, {}, stopToken));
  const std::vector<Json> proposals = objectsAt(answer, "items");
  stats.proposed = static_cast<int64_t>(proposals.size());

  std::set<std::string> finished;
  for (const Json& claim : objectsAt(answer, "done")) {
    const std::optional<size_t> n = openNumber(claim, openItems.size());
    // doneProof() expects a normalised quote, and the length test counts the normalised text too.
    const std::string quote = Text::norm(JsonIO::stringOr(claim, "quote"));
    if (!n || Text::count(quote) < kMinDoneQuote) continue;
    const Item& item = *openItems[*n - 1];
    const CarriedItems::DoneVerdict verdict = CarriedItems::doneProof(quote, item, timeline, end);
    if (verdict.accepted) {
      finished.insert(item.id);
    } else {
      // A refused claim leaves the item open and records why.
      stats.dropped.push_back(item.title + ": done refused (" + verdict.reason + ")");
      log("  done refused: " + verdict.reason);
    }
  }
  log("detect: " + std::to_string(proposals.size()) + " proposed, " +
      std::to_string(finished.size()) + " earlier item(s) finished");

  std::vector<Item> kept;
  std::set<std::string> fullyMatched;
  for (const Json& proposal : proposals) {
    ProposalChecks::Checked checked = ProposalChecks::validate(proposal, timeline);
    if (const auto* reject = std::get_if<ProposalChecks::Reject>(&checked)) {
      stats.dropped.push_back(JsonIO::stringOr(proposal, "title", "?") + ": " + reject->reason);
      log("  drop: " + reject->reason);
      continue;
    }
    Item item = std::get<Item>(std::move(checked));
    // The first of two equal items stays. Comparing with `kept` covers this pass alone; earlier
    // items come in at the merge.
    if (std::any_of(kept.begin(), kept.end(),
                    [&](const Item& k) { return ItemIdentity::same(k, item); })) {
      stats.dropped.push_back(item.title + ": duplicate");
      continue;
    }
    // The day comes from the last minute of the span, the same minute lastProof() uses to place
    // the evidence around midnight.
    item.day = ItemIdentity::spanDay(item.span.empty() ? "" : item.span.back(), end);
    // Marks items that lost none of the evidence that was read; applyVerdicts() is given this set.
    if (item.evidence.size() == evidenceGiven(proposal)) fullyMatched.insert(item.id);
    kept.push_back(std::move(item));
  }

  std::vector<Item> capped;
  size_t chats = 0;
  for (Item& item : kept) {
    // The counter moves only for chat-linked items because the left side is tested first. The
    // first two pass, the third is dropped, and other items are not counted.
    if (ProposalChecks::chatLinked(item, timeline) && ++chats > kMaxChatItems) {
      stats.dropped.push_back(item.title + ": AI chat cap");
      continue;
    }
    capped.push_back(std::move(item));
  }

  std::set<std::string> retired;
  // A pass that does not write retires nothing. Otherwise the day file is read again, since it may
  // have changed during the model call.
  if (write) {
    for (const CarriedItems::Retirement& r : CarriedItems::retiredByDirection(
             DayMerge::carried(store_.day().get(), clock()).items, timeline)) {
      retired.insert(r.id);
      stats.dropped.push_back(r.title + ": " + r.why);
      log("  retire: " + r.why);
    }
  }

  stage(0.75);
  std::vector<Item> items;
  // With nothing left to check, the second reading and its model call are skipped.
  if (!capped.empty()) {
    const SecondReader::Reading reading =
        SecondReader::read(*backend, capped, timeline, stats, log, stopToken);
    items =
        SecondReader::applyVerdicts(std::move(capped), reading, fullyMatched, timeline, stats, log);
  }
  for (Item& item : items) DayMerge::mask(item);

  // Entries begin with item titles, which may hold personal data, so those gathered so far are
  // redacted before the stats go into the file.
  for (std::string& entry : stats.dropped) entry = Redact::pii(entry);
  stats.kept = static_cast<int64_t>(items.size());
  stats.ai_chat_kept = std::count_if(items.begin(), items.end(), [&](const Item& item) {
    return ProposalChecks::chatLinked(item, timeline);
  });
  if (timeline.secretRows) stats.secrets_masked = timeline.secretRows;
  // Has to run before the items and stats are moved into the file. Its verdicts are applied later,
  // inside the merge.
  const FrameChecks::Verdicts frames =
      FrameChecks::check(items, timeline, frameDates, stats, *client, clock);
  // Rounds to a tenth of a second: 12.34 becomes 123.4, then 123, then 12.3.
  stats.seconds = std::round(Clock::seconds(clock(), t0) * 10) / 10;

  TodayFile file = TodayFile::empty(
      "ok", items.empty() ? std::optional<std::string>(kNothingOpen) : std::nullopt, window, health,
      clock());
  file.source.screenpipe = client->base();
  file.items = std::move(items);
  file.stats = std::move(stats);
  // Without `write` the pass ends here, before the re-check, the merge, the picture removal and
  // the context files.
  if (!write) return file;

  const CarriedItems::Rechecked rechecked =
      recheckCarried(file.items, retired, clock(), kRecheckBudget);
  if (!rechecked.retired.empty()) {
    // Names a number and no titles, as this entry is added after the redaction above.
    file.stats->dropped.push_back(std::to_string(rechecked.retired.size()) +
                                  " earlier item(s): no longer supported under today's rules");
    // Joined into one set, so the merge treats items retired by either check alike.
    retired.insert(rechecked.retired.begin(), rechecked.retired.end());
  }
  // The verdicts are recorded against the merged items, and what the file then
  // withholds is stripped, in the same step as the save.
  std::set<int64_t> withheld;
  TodayFile written =
      saveMerged(file, finished, retired, rechecked.verified,
                 [&](TodayFile& merged) { withheld = FrameChecks::withhold(frames, merged, log); });
  // Runs after the save, when `withheld` has been filled by the callback and the written file is
  // known.
  FrameChecks::removePictures(written, withheld);

  // Context files are not the day file: they are kept after it, outside its lock.
  std::set<std::string> ids;
  // Goes over the merged items and not just this pass's, because prune() below gets these ids as
  // the ones still in the day.
  for (const Item& item : written.items) {
    ContextStore::update(item, timeline);
    ids.insert(item.id);
  }
  ContextStore::prune(ids);
  return written;
}

// Puts a fresh file into the day file and returns what was written. `finish`, when given, may
// still change the merged file.
TodayFile Detector::saveMerged(const TodayFile& fresh, const std::set<std::string>& finished,
                               const std::set<std::string>& retired,
                               const std::set<std::string>& verified,
                               const std::function<void(TodayFile&)>& finish) const {
  size_t leftOut = 0;
  // The merge works on the file the store hands in, not on a copy read earlier, so a change made
  // during the pass is taken into account.
  TodayFile written = store_.merge([&](std::optional<TodayFile> previous) {
    DayMerge::Merged merged =
        DayMerge::merge(fresh, previous, finished, retired, verified, clock());
    // Must come before the return: whatever it strips would otherwise already be in the stored
    // file.
    if (finish) finish(merged.file);
    leftOut = merged.leftOut;
    // A member of a local is not moved by a plain return, so without std::move the whole file
    // would be copied.
    return std::move(merged.file);
  });
  if (leftOut >= 1)
    log("merge: " + std::to_string(leftOut) + " open item(s) past the " +
        std::to_string(DayMerge::maxOpenItems) + " most recently seen left out of the day");
  return written;
}

}  // namespace tidewell
