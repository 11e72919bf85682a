// Detector: the object behind one detection pass, which turns the captured day into
// checked, merged unfinished items, and the home of every check the pass makes.
// The live engine builds a fresh one per refresh with the recorder client and the
// model backend; checks that need neither are static so they run without them.
// Also the short error codes of the day file.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/json_io.h"
#include "common/transport_error.h"
#include "day/clock.h"
#include "day/item.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "llm/llm_backend.h"
#include "recorder/raw_row.h"

namespace tidewell {

class ScreenpipeClient;

class Detector {
 public:
  using LogFn = std::function<void(const std::string& line)>;
  // Reads the recorder's rows of a period; may throw like ScreenpipeClient::harvest.
  using HarvestFn = std::function<std::vector<RawRow>(Date from, Date to)>;

  // ---- Construction, constants and error codes ----

  // The most fresh items one pass keeps.
  static constexpr int64_t maxItems = 8;
  // Hours an earlier item is carried after it was last seen.
  static constexpr double keepHours = 24.0;

  // `stop` ends the pass's model calls with Cancelled.
  Detector(std::shared_ptr<ScreenpipeClient> client, std::shared_ptr<const LLMBackend> backend,
           std::stop_token stop = {});

  // Receives every log line of the pass; drops them until the owner sets it.
  LogFn log = [](const std::string&) {};
  // The recorder: health, harvest, call list, active minutes and frame texts.
  std::shared_ptr<ScreenpipeClient> client;
  // The model: the detection call and the second reader.
  std::shared_ptr<const LLMBackend> backend;
  // When false the re-check of earlier items does nothing.
  bool recheckStale = true;
  // When set, reads the rows for the re-check of earlier items in place of the client.
  HarvestFn harvester;
  // Observed by every model call of the pass.
  std::stop_token stopToken;

  // ---- Scripted checks of a proposal ----

  // Why a proposal was refused; the pass lists its title, ": " and the reason.
  struct Reject {
    std::string reason;
    bool operator==(const Reject&) const = default;
  };
  using Checked = std::variant<Item, Reject>;

  // Tests one proposal of the model (a JSON object) against the pass's timeline and
  // builds the item, or says why it is refused. Never throws, writes nothing.
  Checked validate(const Json& proposal, const Timeline& timeline) const;
  // Whether a line counts as the person's matter: any line outside an AI-assistant
  // chat; inside one, only the person's own line that is not a question.
  static bool isTheirs(const Timeline::Segment& segment, const Timeline::Line& line);
  // "duration claim in say" or "clock time in say" when `say` states a duration or a
  // clock time the quotes do not contain (an all-day phrase never passes).
  static std::optional<std::string> measuredClaim(std::string_view say,
                                                  const std::vector<std::string>& quotes);
  // Whether an AI-assistant segment of the timeline holds the item's evidence.
  static bool chatLinked(const Item& item, const Timeline& timeline);

  // ---- Second reader ----

  // Verdict objects of the second reader by item number (1-based).
  using Verdicts = std::map<int64_t, Json>;
  struct Reading {
    Verdicts verdicts;
    std::set<int64_t> unread;  // numbers the reader never gave a verdict for
  };

  // Has a stricter model call check each item's claims against its evidence pack,
  // asking again once for the items left without a verdict. Sets `second_reader` in
  // `stats`. Throws the model's error on the first call, and on the second only for
  // an invite, key or quota failure (or a cancel).
  Reading secondRead(const std::vector<Item>& items, const Timeline& timeline,
                     TodayFile::Stats& stats) const;
  // Keeps, rewrites or drops each item by its verdict (an unread item stays only when
  // its id is in `fullyMatched`), records what was dropped and kept unverified in
  // `stats`, and cuts the survivors to maxItems.
  std::vector<Item> applyVerdicts(std::vector<Item> items, const Reading& reading,
                                  const std::set<std::string>& fullyMatched,
                                  const Timeline& timeline, TodayFile::Stats& stats) const;
  // The timeline segments that hold the item's evidence, rendered for the reader.
  std::string evidencePack(const Item& item, const Timeline& timeline) const;
  // The verdicts in a reply of the reader, and a short cause for the log.
  static std::pair<Verdicts, std::string> parseVerdicts(const std::string& reply);
  // An item number written as an integer, a whole floating-point number or the digits
  // of a text; nothing otherwise.
  static std::optional<int64_t> number(const Json& value);

  // ---- Evidence frame checks ----

  // Frames behind the evidence whose screen text holds a credential, and frames
  // that could not be examined; both are withheld.
  struct FrameVerdicts {
    std::set<int64_t> secret;
    std::set<int64_t> unknown;
  };
  // The capture date of every frame among the screen rows; a later row of the same
  // frame wins.
  static std::map<int64_t, Date> frameDates(const std::vector<RawRow>& rows);
  // Seconds the frame check may spend before every remaining frame is unknown.
  static constexpr double frameCheckSeconds = 20.0;

  // Re-reads the screen text of the frames behind the items' evidence (and of the
  // frames stored as unknown) and sorts them into secret and unknown; sets
  // `thumbs_withheld` in `stats`. `frameDates` gives each frame's capture time.
  FrameVerdicts checkFrames(const std::vector<Item>& items, const Timeline& timeline,
                            const std::map<int64_t, Date>& frameDates,
                            TodayFile::Stats& stats) const;
  // Records the verdicts in withheld-frames.json, then strips the thumbnail of every
  // evidence of `day` whose frame is withheld and removes its picture file.
  static void withholdFrames(const FrameVerdicts& found, TodayFile& day);

  // ---- Earlier items: carried forward, proved done, retired, re-checked, merged ----

  // Open items one merge keeps, most recently seen first.
  static constexpr size_t maxOpenItems = 20;
  // The version of the checking rules fresh and confirmed items are stamped with.
  static constexpr int64_t rulesVersion = 1;

  // Whether a line the model cites proves a carried item done.
  struct DoneVerdict {
    bool accepted = false;
    std::string reason;  // why it was refused; empty when accepted
    bool operator==(const DoneVerdict&) const = default;
  };
  // An earlier item retired because of who wrote the message it quotes.
  struct Retirement {
    std::string id;
    std::string title;
    std::string why;
    bool operator==(const Retirement&) const = default;
  };
  // How fresh capture judges an item made under earlier rules.
  enum class Recheck { supported, assistantOnly, inconclusive };
  struct Rechecked {
    std::set<std::string> retired;
    std::set<std::string> verified;
  };
  // Condenses one stretch of capture for the re-check, keeping or dropping chat echoes.
  using StretchCondenser = std::function<Timeline(const std::vector<RawRow>& rows, Date from,
                                                  Date to, bool keepChatEchoes)>;

  // The items of the previous day file still carried: running ones, and those last
  // seen (the file's time when unknown) under 24 hours before `now`; in file order,
  // with `last_seen` filled in.
  static std::vector<Item> carried(const std::optional<TodayFile>& previous, Date now);
  // Whether `quote` (normalised) proves `item` done: on screen in `timeline`, not the
  // item's own proof, not an assistant's text, later than the item's last proof.
  static DoneVerdict doneProof(const std::string& quote, const Item& item, const Timeline& timeline,
                               Date windowEnd);
  // The latest moment among the item's evidence lines.
  static std::optional<Date> lastProof(const Item& item, Date windowEnd);
  // Open e-mail, message and other items whose quoted message, read again in
  // `timeline`, the person wrote or already answered.
  static std::vector<Retirement> retiredByDirection(const std::vector<Item>& items,
                                                    const Timeline& timeline);

  // Judges the carried items made under earlier rules against capture read again
  // around their evidence, within `budget` seconds. A failed read only skips its
  // stretch; only a stop request ends it, with Cancelled.
  Rechecked recheckCarried(const std::vector<Item>& fresh, const std::set<std::string>& excluding,
                           Date now, double budget);
  // One item against one stretch condensed without chat echoes (`in`) and, when
  // given, with them (`raw`).
  static Recheck recheck(const Item& item, const Timeline& in, const Timeline* raw);

  // The day file to save: `fresh` merged with the earlier items of today.json.
  TodayFile merge(TodayFile fresh, const std::set<std::string>& finished,
                  const std::set<std::string>& retired, const std::set<std::string>& verified,
                  Date now) const;
  // The same with the earlier day file given (nothing when there is none), as read
  // under the store's lock by the caller that saves the result.
  TodayFile merge(TodayFile fresh, const std::optional<TodayFile>& previous,
                  const std::set<std::string>& finished, const std::set<std::string>& retired,
                  const std::set<std::string>& verified, Date now) const;
  // Near-duplicate open items folded into the first of them.
  static std::vector<Item> collapse(const std::vector<Item>& items);

  // The re-check's own condensing of a stretch: the whole budget, no least time on
  // screen, nothing known of the app's panels or the person's names, no calls.
  static Timeline condenseForRecheck(const std::vector<RawRow>& rows, Date from, Date to,
                                     bool keepChatEchoes);
  // How the re-check condenses a stretch.
  StretchCondenser condenseStretch = condenseForRecheck;
  // Where the pass reads the time (the re-check's budget, the frame check's deadline).
  NowFn clock = Clock::now;

  // ---- The detection pass ----

  // Receives the pass's progress (0 to 1); never fails.
  using StageFn = std::function<void(double progress)>;

  // A recorder request of the pass that got no answer; its code stays "network",
  // but the day file blames the recorder, not the model.
  class RecorderTransportError : public TransportError {
   public:
    using TransportError::TransportError;
  };

  // One detection pass over `from`–`to` (`to` defaults to now, `from` to `hours`
  // before it): the day file it built. With `write`, the day files of the pass are
  // saved; a failure saves an "error" file that keeps the previous items, then is
  // thrown again.
  TodayFile run(double hours, std::optional<Date> from, std::optional<Date> to, bool write);
  // The pass up to the model call: recorder health, harvest, condensing and the
  // exits for a recorder that does not answer and a day still warming up.
  TodayFile detect(double hours, std::optional<Date> from, std::optional<Date> to, bool write);
  // The model call and everything after it: done claims, checks, second reader,
  // frame checks and, with `write`, the re-check, the merge and the saves.
  TodayFile analyze(const Timeline& timeline, const std::string& text, TodayFile::Stats stats,
                    const std::vector<std::string>& window, Date start, Date end,
                    const std::string& health, Date t0, bool write,
                    const std::map<int64_t, Date>& frameDates, const StageFn& stage);

 private:
  // The item's texts masked of personal data: title, say, where, step and prompt.
  static void mask(Item& item);
  // Merges `fresh` with the day file as it is now and saves the result, read and
  // written in one step under the store's lock; with `frames`, the frames are
  // recorded and withheld in the merged file before it is saved.
  TodayFile saveMerged(const TodayFile& fresh, const std::set<std::string>& finished = {},
                       const std::set<std::string>& retired = {},
                       const std::set<std::string>& verified = {},
                       const FrameVerdicts* frames = nullptr) const;
  // The re-check's judgement of one stretch of capture; nothing when the stretch
  // could not be read or holds no screen text.
  std::optional<Recheck> judgeStretch(const Item& item, Date from, Date to);
  std::vector<RawRow> harvestStretch(Date from, Date to);
};

}  // namespace tidewell
