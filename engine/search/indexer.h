// Indexer: the background indexer that keeps the history index filled with the
// recorder's capture and the notes of the user's vault. Once started, its loop runs
// one pass a minute on a thread of its own: a forward read up to now (and a second look
// at capture an hour old, for frames the recorder delivered late), a vault scan
// every ten minutes or so, then backward steps down to a floor some days back, each
// position kept in the index's meta table. Any activity that reads the recorder
// itself takes a hold (pause/resume): the indexer then starts no read, and a running
// read stops before its next page.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "common/bounds.h"
#include "common/sleep.h"
#include "day/clock.h"
#include "day/config.h"
#include "recorder/screenpipe_client.h"
#include "search/search_index.h"

namespace tidewell {

class TodayStore;

class Indexer {
 public:
  using LogFn = std::function<void(const std::string& line)>;

  // What one read of the capture stored, and whether the recorder delivered it all.
  // A read stopped part way (a hold, a recorder error) says where: the start of the
  // oldest slice it read, the period below being left unread.
  struct ReadResult {
    int n = 0;
    bool complete = true;
    std::optional<Date> stoppedAt;
    bool operator==(const ReadResult&) const = default;
  };
  // What one backward step stored, and whether more steps are due.
  struct Step {
    int n = 0;
    bool more = false;
    bool operator==(const Step&) const = default;
  };

  // Starts nothing. `store` is the day file whose settings say which of the
  // user's own windows and panels are left out.
  Indexer(SearchIndex& index, const TodayStore& store, NowFn now = Clock::now,
          SleepFn sleep = Sleep::wait);
  // Stops the loop and waits for it and for a running catch-up.
  ~Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  // Lowers the calling thread's priority by 10 (nice 10 in a process that runs at 0,
  // never past 19) so that, on a busy or single core, a search typed meanwhile gets the
  // processor before the background pass, however nice the application runs; names the
  // thread kThreadName (as top -H and a debugger show it).
  static void runInBackground();
  static constexpr const char* kThreadName = "tidewell-index";

  // Where every line goes ("Tidewell index: <line>" on standard error by default).
  LogFn log;
  // The notes of the vault one scan looks at, at most.
  int notesPerScan = Bound::kVaultNotes;
  // What the screen text, and the audio, of each half-hour a read covers may cost.
  size_t halfHourBytes = Bound::kIndexHalfHourBytes;
  // The configuration each pass builds its recorder client from; while it throws
  // EngineError (settings), no pass reads the recorder (see freshClient).
  std::function<Config()> loadConfig = Config::load;

  // ---- Driving it

  // Starts the background loop, once: the first pass 4 s later, then one pass 60 s
  // after each pass ended.
  void start();
  // Takes a hold.
  void pause();
  // Releases a hold; never below none.
  void resume();
  bool paused() const;
  // Returns once no pass or catch-up runs, or after `timeout` seconds (0.2 s polls).
  void idle(double timeout);
  // A forward read waited for at most `seconds`; it goes on in the background after
  // that. Returns at once while a hold is taken or a pass runs.
  void catchUp(double seconds);

  // ---- One pass and its parts

  // One pass; the number of documents stored (0 at once while another pass runs).
  int run(double backfillSeconds);
  // The forward read from the forward position up to now, then the second look at what
  // forward reads took in less than the recorder's lag after capture.
  int forward();
  // One backward step: a recorded gap first, else further down to the floor;
  // nothing when its read failed or was stopped (its position then moves down to
  // where the read stopped).
  std::optional<Step> backfillStep();
  // A position of the meta table.
  std::optional<Date> cursor(const std::string& key);
  // The history depth: TIDEWELL_INDEX_DAYS as a decimal integer clamped to 1…30,
  // else 7.
  static int days();
  // Builds the recorder client for the next reads from the configuration, with a
  // stop answer that ends them before their next page once a hold is taken. Only
  // while no pass or catch-up runs. False, with no client, while config.json cannot be
  // read: the pass waits for it rather than read the recorder on defaults, and the log
  // says so once, and again only when the reason changes.
  bool freshClient();

  // ---- Producing documents

  // Reads the capture of a period in 1800 s slices, newest first, each slice whole
  // within `maxPages` pages and stored in pieces as it is read (so a read holds at most
  // a piece of rows); nothing when a read failed or a hold stopped it before it read a
  // slice whole, else where it stopped.
  std::optional<ReadResult> read(Date from, Date to, int maxPages);
  // Indexes the new and changed Markdown notes of the vault and forgets the notes
  // that are gone; the number of documents stored. A scan stops after notesPerScan
  // notes, leaving those it did not reach as they are, and leaves out notes of
  // Bound::kVaultNoteBytes or more; either is logged.
  int notes();

 private:
  void setMeta(const std::string& key, const std::optional<Date>& time);
  void write(const std::string& line) const;
  void pauseFor(double seconds);
  bool holding() const;
  std::optional<Step> gapStep(Date gapFrom, Date gapTo);
  // Reads again, once the recorder's lag has passed, what forward passes read before
  // it had, up to `from` (the forward position this pass started at); the number of
  // documents stored.
  int settle(Date from, Date now);
  // Leaves what a stopped forward read did not reach, from `start` up to `stoppedAt`,
  // to the gap steps; false when another gap, below it, is open.
  bool leaveToGap(Date start, Date stoppedAt);
  // Leaves a stretch to the gap steps: the gap, or the open gap widened to cover both
  // (what lies between them is read again).
  void leaveUnread(Date from, Date to);
  // Logs a half-hour of a read stopped at its byte budget.
  void overBudget(Date sliceStart);
  // Adds one to the count of incomplete reads.
  void countIncomplete();
  void pruneOld(Date now, Date floor);
  // Adds documents a few hundred at a time; the number newly stored.
  int store(const std::vector<IndexDoc>& docs);

  SearchIndex& index_;
  const TodayStore& store_;
  NowFn now_;
  SleepFn sleep_;
  mutable std::mutex lock_;
  int holds_ = 0;
  bool syncing_ = false;
  bool started_ = false;
  Date lastNotes_{};
  // The client of the last pass's settings; none before the first.
  std::unique_ptr<ScreenpipeClient> client_;
  SettingsWait settings_;
  std::stop_source closing_;
  std::jthread catchUp_;
  std::jthread loop_;
};

}  // namespace tidewell
