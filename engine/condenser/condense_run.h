// CondenseRun: the working state of one Condenser::condense call, from the pre-pass
// over the rows to the finished timeline. Internal to the condenser; every table
// lives for one call and is dropped with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/id_map.h"
#include "condenser/bucket.h"
#include "condenser/condenser_text.h"
#include "condenser/text_pool.h"
#include "day/timeline.h"
#include "privacy/chat_echo.h"
#include "privacy/message_direction.h"
#include "privacy/privacy.h"
#include "recorder/raw_row.h"

namespace tidewell {

// "HH:mm" of moments, each moment formatted once.
class ClockTexts {
 public:
  const std::string& hm(Date date) const;

 private:
  Clock::Formatter format_ = Clock::formatter("HH:mm");
  mutable std::unordered_map<Date::rep, std::string> texts_;
};

class CondenseRun {
 public:
  CondenseRun(const Condenser& settings, const std::vector<MeetingInfo>& meetings, Date from,
              Date to);

  Timeline run(std::vector<RawRow> rows);

 private:
  // What a captured place is, worked out once per (app, raw window, url).
  struct Place {
    std::string app;     // "Unknown" for an empty app name
    uint32_t appNo = 0;  // the app's number in apps_
    std::string window;  // cleaned title
    bool own = false;    // one of the app's own windows
    Privacy::Verdict verdict;
    bool assistant = false;
    std::optional<std::string> kind;  // message kind of an open place that is no AI chat
    MessageDirection::Names peer;     // partner tokens of the raw title, for a message place
    std::string key;                  // bucket key
  };

  // One line candidate of a row, before admission.
  struct Candidate {
    uint32_t text = 0;    // in lines_
    bool person = false;  // on the person's side of an AI chat
    MessageDirection::Who who;
    bool typing = false;
    bool answered = false;
    bool isExplicit = false;
    std::optional<std::string> label;
  };

  // What admission needs of a candidate text, worked out once.
  struct LineFacts {
    static constexpr uint32_t kNever = UINT32_MAX;
    uint32_t key = kNever;   // of Condenser::key (keyNo); kNever: the text is never admitted
    uint32_t line = kNever;  // the line: its first 260 characters as prompt data, in lines_
    uint32_t chars = 0;      // characters of the line
    bool known = false;      // worked out (a line may join the table as another's form first)
    bool ownMarker = false;  // opens with the person's own speaker marker
  };

  // The row last read in a place: what it was read from, its candidates and echo
  // flags, and the row counter and line of each line it admitted.
  struct LastRead {
    const Place* place = nullptr;
    bool thread = false;
    std::string text;
    std::vector<Candidate> candidates;
    std::vector<bool> echoes;
    std::vector<std::pair<uint32_t, Condenser::LineInfo*>> admitted;  // by key
  };

  // The last text scanned for secrets in one place: as its row holds it when
  // nothing was masked, else as it came and as masked.
  struct LastScan {
    const std::string* text = nullptr;
    std::string original;
    std::optional<std::string> masked;
  };
  using Scans = std::unordered_map<std::string, LastScan>;  // by app and window

  // Tables keyed by text, looked up with views of it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  template <class V>
  using ByText = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

  // ---- Pre-pass, own screens, secrets (condense.cpp)
  void prePass(std::vector<RawRow> rows);
  void keepNewestText();
  bool mask(RawRow& row, Scans& scans);
  void findSecretFrames();
  const Place& place(const RawRow& row);
  const std::string& keyOf(std::string_view a, std::string_view b);
  const std::string& keyOf(std::string_view a, std::string_view b, std::string_view c);
  void mainPass(const std::set<size_t>& ownPanel);
  void readScreenRow(size_t i, const std::set<size_t>& ownPanel);
  // True when the row is one of the app's own screens (then counted).
  bool isOwnScreen(const Place& p, const RawRow& row, size_t i, const std::set<size_t>& ownPanel);
  Bucket& bucketFor(const Place& p);
  void account(Bucket& b, const Place& p, const RawRow& row, size_t i);
  void count(const std::string& key) { ++keptOut_[key]; }

  // ---- Chat reading (chat_reading.cpp)
  void learnOwnAliases();
  const std::vector<MessageDirection::Chunk>& readThread(const RawRow& row, const Place& p,
                                                         const std::string& kind,
                                                         const std::set<std::string>& learned);
  void readRow(Bucket& b, const Place& p, const RawRow& row);
  std::vector<std::pair<uint32_t, Condenser::LineInfo*>> admit(
      Bucket& b, const Place& p, const RawRow& row, const std::vector<Candidate>& candidates,
      const std::vector<bool>& echoes);
  uint32_t pooled(std::string_view line);
  // The number of a line key, first met as the key of `line`.
  uint32_t keyNo(const std::string& key, uint32_t line);
  void plainCandidates(const Place& p, const RawRow& row, std::vector<Candidate>& out);
  const std::vector<uint32_t>& linesOf(std::string_view raw);
  void threadCandidates(Bucket& b, const Place& p, const RawRow& row, std::vector<Candidate>& out);
  std::vector<bool> echoFlags(const Place& p, const RawRow& row,
                              const std::vector<Candidate>& candidates);
  Condenser::LineInfo author(const Bucket& b, const Place& p, const RawRow& row, const Candidate& c,
                             const LineFacts& facts);
  uint32_t name(const std::string& raw) { return names_.add(safeName_(raw)); }
  bool wasTyped(const Place& p, uint32_t line);
  // Marks typed lines and lines under the person's labels as the person's; true
  // when an author label of the thread was recognised as the person's.
  bool correctThread(Bucket& b) const;

  // ---- Segments, budget and line picking (segments.cpp, line_picking.cpp)
  std::vector<Timeline::Segment> screenSegments();
  Timeline::Segment segmentOf(Bucket& b, int64_t budget) const;
  void countKeys();
  std::vector<Timeline::Line> pickLines(const Bucket& b, int64_t budget) const;
  bool isRepeat(uint32_t app, uint32_t key) const;
  Timeline::Line lineOf(const LineTable::Entry& e) const;
  // A line key of one app, as the tables by app count it.
  static uint64_t ofApp(uint32_t app, uint32_t key) { return uint64_t{app} << 32 | key; }

  const Condenser& settings_;
  const std::vector<MeetingInfo>& meetings_;
  Date from_;
  Date to_;

  std::map<std::string, int64_t> keptOut_;
  std::unordered_map<std::string, std::pair<Date, std::string>> focus_;
  std::unordered_map<std::string, std::vector<std::string>> typedByApp_;
  IdMap typedMemo_;  // app and line → 1 + whether the person typed it
  std::string joined_;
  int64_t secretCount_ = 0;
  std::vector<Date> secretTimes_;
  std::vector<RawRow> screen_;
  std::vector<RawRow> audio_;
  std::set<int64_t> secretFrames_;
  std::optional<ChatEcho> echo_;
  // Every cut line of the run, once, with what admission needs of it, and the author
  // names of the lines; the tables below hold their numbers.
  TextPool lines_;
  std::vector<LineFacts> facts_;  // by line
  TextPool names_;
  // Line keys by number without their text: by the key's hash, each with a line it is
  // the key of (to tell keys of one hash apart); a key whose hash an earlier one took
  // is numbered by its text.
  IdMap keyByHash_;
  std::vector<uint32_t> keyLines_;  // by key
  std::unordered_map<std::string, uint32_t> keyClashes_;
  TextPool apps_;
  std::unordered_map<std::string, Place> places_;
  std::vector<const Place*> placeOf_;  // of each screen row
  std::unordered_map<std::string, Bucket> buckets_;
  std::vector<std::string> order_;  // bucket keys in order of creation
  double totalDwell_ = 0;
  std::vector<int64_t> appFrameRows_;  // by app
  // Line keys counted: rows of an app showing them, places showing them and the app
  // of those places (kMixedApps when they are of more than one).
  IdMap appKeyRows_;
  std::vector<uint32_t> keyBuckets_;  // by key
  std::vector<uint32_t> keyApps_;     // by key
  static constexpr uint32_t kMixedApps = UINT32_MAX;
  std::unordered_map<std::string, std::vector<MessageDirection::Chunk>> threadCache_;
  std::vector<MessageDirection::Chunk> uncached_;  // a reading the full cache did not take
  std::unordered_map<std::string, std::set<std::string>> learned_;
  std::unordered_map<const Bucket*, LastRead> lastRead_;
  ByText<std::vector<uint32_t>> split_;  // raw line → its cut lines; a memo
  size_t splitBytes_ = 0;                // of the raw lines in split_
  std::vector<uint32_t> unmemoized_;     // the cut lines of a raw line too long to keep
  Condenser::SafeNames safeName_;
  ClockTexts clock_;
};

}  // namespace tidewell
