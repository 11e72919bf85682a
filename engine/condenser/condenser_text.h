// Condenser: turns the captured rows of one analysis window into a budgeted
// timeline. A value holds the settings of one condensing run (budget, least time
// on screen, what the app's own panels show, the person's names); condense() is
// the run itself, synchronous and without state kept between calls. Its static
// text helpers are the engine's one form of window titles, hosts, line keys and
// candidate lines: pure, stateless and safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/bounds.h"
#include "common/regex.h"
#include "day/clock.h"
#include "day/item.h"
#include "day/timeline.h"
#include "privacy/message_direction.h"
#include "privacy/panel_log.h"
#include "recorder/raw_row.h"

namespace tidewell {

struct MeetingInfo;
class TodayStore;

class Condenser {
 public:
  // One candidate line of a place, keyed by its text. Its names are numbers in the
  // condensing run's table of names.
  struct LineInfo {
    static constexpr uint32_t kNoName = UINT32_MAX;
    int64_t frame = 0;         // of its first sighting: the line's reference is "f" and this
    Date t;                    // time of the first sighting
    uint32_t n = 1;            // rows of the place that showed it
    uint32_t from = kNoName;   // the other author
    uint32_t label = kNoName;  // the author label shown with it
    bool you = false;
    bool answered = false;
    bool isExplicit = false;  // the author came from an explicit author mark
  };

  // ---- Settings of one run

  int64_t budgetChars = 44000;                 // characters shared by the screen segments' lines
  double minSegmentSeconds = 40;               // least time on screen that makes a place a segment
  bool keepChatEchoes = false;                 // true: lines repeating AI-chat text are kept
  std::vector<Item> ownItems;                  // what the app's own panels show:
  std::vector<std::string> ownDropped;         // the day's items and dropped titles
  std::vector<PanelLog::Period> panelPeriods;  // when an own panel was on screen
  std::optional<Date> panelLogStart;
  MessageDirection::Names ownNames;  // the person's own name tokens
  // About what the run's tables of lines may take, in bytes.
  size_t lineBytes = Bound::kCondensedLineBytes;

  // The settings for a pass over today: the items and recently dropped titles of the
  // store's day file, the panel log's periods up to `now`, the account's names.
  // Never fails.
  static Condenser forToday(const TodayStore& store, Date now);

  // The timeline of one window: rows of every kind in time order, the window's
  // bounds and the recorder's calls overlapping it. No error, no side effect. The
  // rows are worked on in place: a caller done with them hands them over (moved).
  // The text of a window's newest rows is read up to `lineBytes`; the older rows
  // past that are counted in keptOut under kTextOverBudget.
  Timeline condense(std::vector<RawRow> rows, Date from, Date to,
                    const std::vector<MeetingInfo>& meetings) const;
  static constexpr const char* kTextOverBudget = "text-over-budget";

  // The thread's author names that could be the person when the person's own label
  // was not seen: names that are not the partner's, ascending, at most 12.
  static std::optional<std::vector<std::string>> unconfirmed(const std::set<std::string>& names,
                                                             const MessageDirection::Names& peer,
                                                             bool ownKnown);

  // ---- Text helpers

  // The host and decoded path of a URL, masked, at most 70 characters; empty when
  // the text is no URL with a host.
  static std::string host(std::string_view url);
  // The comparison key of a line: its letters and number characters, lower-cased,
  // at most `max` of them (48 unless told).
  static std::string key(std::string_view line, size_t max = 48);
  // Captured screen text cut into candidate lines, in text order.
  static std::vector<std::string> splitLines(std::string_view text);
  // At most how many candidate lines splitLines() cuts from one line of text (no line
  // break in it): one, one more where a long line may be cut (a sentence end or a
  // bullet), and one for every 240 bytes.
  static size_t piecesAtMost(std::string_view line);
  // How much a line looks like readable prose: 0 for the empty text, near 5 for a
  // long line of words.
  static double score(std::string_view line);
  // The same, for a line whose length in characters is known.
  static double score(std::string_view line, size_t chars);
  // The non-empty pieces of a text between single spaces (U+0020 only).
  static size_t words(std::string_view text);
  // The share of a line's characters that are letters (scalars of the letter and
  // mark classes over characters, so it may pass 1); 0 for the empty text.
  static double letterShare(std::string_view line);
  static double letterShare(std::string_view line, size_t chars);
  // Where an over-long line is cut: bullets, sentence ends before a capital or an
  // opening quote, runs of three or more white-space characters.
  static const Regex& pieceSplit();
  // A text split at every line break ("\r\n" is one), empty lines kept; the lines
  // are views into `text`.
  static std::vector<std::string_view> breakLines(std::string_view text);

  // ---- Captured text as prompt data, and audio transcripts

  // Captured text made safe to sit inside a prompt: each line break becomes one
  // space and the wrapper tags of the prompts that carry captured text are defused
  // ("<" and ">" become "‹" and "›", whatever their case, spacing or attributes),
  // so no captured text can close a block or forge a timeline line.
  static std::string asData(std::string_view text);
  // Captured text of several lines made safe to sit inside a prompt's block: the
  // wrapper tags defused as by asData(), line breaks kept.
  static std::string defuseTags(std::string_view text);
  // Transcript rows fitted into a character budget: the opening, the closing and
  // evenly spread blocks of the middle, rows with almost no words left out. Rows
  // keep their order; a non-empty list never samples to an empty one.
  static std::vector<RawRow> sampleAudio(const std::vector<RawRow>& rows, int64_t budget);
  // The word measure of one transcript text: its space-separated pieces, or a
  // sixth of its characters when that is more.
  static int64_t audioWords(std::string_view text);

  // The masked author names of one condensing run, each masked once.
  class SafeNames {
   public:
    const std::string& operator()(const std::string& name);

   private:
    std::unordered_map<std::string, std::string> masked_;
  };
};

}  // namespace tidewell
