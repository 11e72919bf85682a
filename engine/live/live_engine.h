// LiveEngine: the one engine object of the application. It keeps the day file
// today.json fresh (every 15 minutes, on demand, when the file has gone stale and
// when a call has ended), loads the day strip of any day, launches, runs and stops
// the work on an item, answers questions and the command bar's search, and copies an
// item's context. Every operation returns at once: the work runs on worker threads
// with stop tokens, and every answer comes back as JSON text through the main queue
// handed in. The engine never calls its caller otherwise: the rest it says by
// writing the day file.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "common/bounds.h"
#include "common/sleep.h"
#include "day/clock.h"
#include "day/config.h"
#include "live/bounded_jobs.h"
#include "live/main_queue.h"
#include "search/withheld_cache.h"

namespace tidewell {

class AgentFlow;
class Indexer;
class LLMBackend;
class MeetingWatcher;
class SearchIndex;
class ScreenpipeClient;
class SerialQueue;
class TodayStore;
class Workers;

class LiveEngine {
 public:
  // A callback of the caller; always called on the main queue with JSON text.
  using Reply = std::function<void(const std::string& json)>;
  using LogFn = std::function<void(const std::string& line)>;

  // Seconds between two timed refreshes.
  static constexpr double refreshEvery = 900;
  // Age in seconds from which refreshIfStale() rebuilds the day file.
  static constexpr double staleAfter = 600;

  // What the engine works with. The defaults are the real ones.
  struct Setup {
    NowFn now = Clock::now;
    SleepFn sleep = Sleep::wait;
    // Waits out the time limits of the steps that have one: a frame's check and
    // picture, a question's planner, activity summary and pictures.
    SleepFn limit = Sleep::wait;
    // The user's configuration, read afresh for each operation. Throws EngineError
    // (settings) while config.json cannot be read: nothing reads the recorder or asks
    // the model on defaults in place of the user's routes and recorder.
    std::function<Config()> loadConfig = Config::load;
    // The model backend for a configuration; the configured route when empty.
    std::function<std::shared_ptr<const LLMBackend>(const Config&)> pickBackend;
    // Receives every engine line, "Tidewell engine: …"; standard error when empty.
    LogFn log;
    // The day file's store (the process's when null), the history index and its
    // indexer (the engine's own, on the support folder's index.sqlite, when null).
    TodayStore* store = nullptr;
    SearchIndex* index = nullptr;
    Indexer* indexer = nullptr;
    // Told on the task's thread that a launch or agent run of item `id` has ended:
    // a new one of the item may start.
    std::function<void(const std::string& id)> taskEnded;
    // Opens a link with the desktop's handler of its scheme (the obsidian:// link of a
    // note the Obsidian card wrote), called on the main queue and expected to return at
    // once; no link is opened when empty.
    std::function<void(const std::string& uri)> openLink;
  };

  // Starts the engine: items left "running" by an earlier process go back to the
  // open list (on a worker), the built-in use cases join their registry, panel periods
  // left open are closed, the use-case items are synced,
  // the indexer starts (unless TIDEWELL_NO_INDEX is set), the withheld frames are
  // cached and the call watcher starts (unless TIDEWELL_NO_MEETING_WATCH is set).
  // The first refresh is the caller's to ask for.
  explicit LiveEngine(MainQueue& main);
  LiveEngine(MainQueue& main, Setup setup);
  // Stops the timer and the call watcher, asks every running job to stop and waits
  // for them, ends the Claude Code sessions followed into its day file and takes
  // back what it lent the use cases.
  ~LiveEngine();
  LiveEngine(const LiveEngine&) = delete;
  LiveEngine& operator=(const LiveEngine&) = delete;

  // ---- The day file

  // Rebuilds the day file, unless a refresh runs.
  void refresh();
  // Has the day file judged on a worker: a refresh when it is missing or stale, else a
  // new first look when it shows one. The calling thread reads nothing of it.
  void refreshIfStale();
  // What the call watcher does when a call has ended: a refresh now, or one more
  // right after the refresh under way.
  void callEnded();

  // ---- The day strip

  // The strip of day "yyyy-MM-dd": from the cache when fresh, else read, with
  // partial strips before the final one.
  void loadDay(const std::string& day, Reply update);

  // ---- Items

  // Drafts the item's deliverable, plans it with the agent in agent mode, or
  // previews a use case; nothing while a task of the item runs.
  void launch(const std::string& id, const std::string& context = "",
              const std::optional<std::string>& prompt = std::nullopt);
  // Runs the item's approved agent plan; nothing while a task of the item runs.
  void agentRun(const std::string& id);
  // Stops the item's running task, else the Claude Code session followed for it.
  void stop(const std::string& id);
  // Follows the Claude Code session the caller opened for the item.
  void trackSession(const std::string& id, const std::string& session, const std::string& terminal,
                    const std::string& folder, const std::string& prompt);
  // The item's context as Markdown, read from the day file on a worker; "" for an
  // unknown item.
  void copyContext(const std::string& id, Reply done);
  // The page action "apply" or "undo" of a use-case item, queued.
  void useCase(const std::string& action, const std::string& id);

  // ---- Questions and search

  // Answers a question: progress steps, then exactly one answer (an error answer
  // when it fails), given once the answer is kept in the history. Three questions are
  // answered at once and four more wait; a question beyond those gets the error answer
  // "Too many questions at once, try again in a moment." at once.
  void ask(const std::string& question, Reply progress, Reply done);
  // Searches the history index; a newer search silences this one. A second answer
  // follows when pictures of the first hits were fetched meanwhile.
  void search(const std::string& query, const std::optional<std::string>& app, Reply done);
  // The past questions and answers, newest first, as a JSON array, read on a worker and
  // handed to `done` on the main queue. The history's lists, clears and answers kept run
  // one at a time, in the order asked: a list asked before a clear is answered first.
  void askHistory(Reply done);
  // Empties the history on a worker, then tells `done` on the main queue: nothing when it
  // is empty now, else why it could not be (its questions all stay), as the user reads it.
  void clearAskHistory(std::function<void(const std::optional<std::string>&)> done);

 private:
  struct CachedDay {
    Date at;
    std::string json;
  };

  // ---- Start-up and the engine log
  void start();
  void recoverStaleRuns();
  // Whether a task of this engine runs on item `id`, or a session is followed into it.
  bool runsHere(const std::string& id);
  void log(const std::string& line) const;
  LogFn logFn() const;
  std::shared_ptr<const LLMBackend> backend(const Config& config) const;
  double windowHours(const Config& config, Date now) const;
  // Posts `task` to the main queue; it runs only while the engine exists.
  void postHere(std::function<void()> task);
  // Sleeps 1 s at a time, at most `polls` times, while the flag is set.
  void waitWhile(bool LiveEngine::*field, int polls, const std::stop_token& stop);
  bool flag(bool LiveEngine::*field);
  void setFlag(bool LiveEngine::*field, bool value);

  // ---- Refresh
  void refreshTask(const std::stop_token& stop);
  void detect(const std::shared_ptr<ScreenpipeClient>& client, const Config& config,
              const std::stop_token& stop);
  // The day file (the current one, or an empty one) with status "error", `code` and
  // `message`; its items and times stay. A failed save leaves it as it was.
  void errorFile(const std::string& code, const std::string& message);
  void refreshTail(ScreenpipeClient& client, const std::stop_token& stop);
  void done();
  // What refreshIfStale() asks, on the thread that reads the day.
  void judgeDay();
  void refreshFirstLook();

  // ---- Day loading
  void loadTask(const std::string& day, const Reply& update, const std::stop_token& stop);
  std::vector<Reply> dayLoaded(const std::string& day, const std::string& json, bool keep);

  // ---- Launches
  void startGuarded(const std::string& id, std::function<void(std::stop_token)> job);
  void launchTask(const std::string& id, const std::string& context,
                  const std::optional<std::string>& prompt, const std::stop_token& stop);
  void draft(const std::string& id, const std::string& context,
             const std::optional<std::string>& prompt, const Config& config,
             const std::stop_token& stop);
  void launchFailed(const std::string& id, const std::exception& error);
  // Runs `step` of the agent on item `id` ("agent plan", "agent run" as `what`): a step
  // that failed before it wrote anything on the item (agent mode off, no `claude` tool,
  // no approved plan, a settings file that cannot be read) is said on the item as a
  // launch that could not start.
  void agentStep(const std::string& id, const std::string& what, const std::function<void()>& step);
  // The tool agent on the engine's store, `config`, clock and index.
  std::unique_ptr<AgentFlow> agent(const Config& config);

  // ---- Search
  void searchBody(uint64_t generation, const std::string& query,
                  const std::optional<std::string>& app, const Reply& done);
  bool current(uint64_t generation);

  MainQueue& main_;
  Setup setup_;
  TodayStore& store_;
  // The history index and the indexer the engine made, when its setup gave none; the
  // indexer's thread ends with the engine.
  std::unique_ptr<SearchIndex> ownIndex_;
  std::unique_ptr<Indexer> ownIndexer_;
  SearchIndex& index_;
  Indexer& indexer_;
  // Whether the indexer runs in the background (set at the start).
  bool indexing_ = false;
  // The number of what the engine lent the use cases.
  uint64_t useCasesLoan_ = 0;

  // Guards every field below up to `searchGen_`.
  std::mutex lock_;
  bool refreshing_ = false;
  bool callRefreshPending_ = false;
  bool refreshingLook_ = false;
  bool readingDay_ = false;
  std::set<std::string> launching_;
  std::map<std::string, std::stop_source> tasks_;
  std::map<std::string, CachedDay> days_;
  // Days whose load runs, with the further callers waiting for its final strip.
  std::map<std::string, std::vector<Reply>> loadingDays_;
  uint64_t searchGen_ = 0;

  // Tasks posted to the main queue run only while this lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<MainQueue::TimerID> timer_;
  std::unique_ptr<MeetingWatcher> watcher_;
  // The frames the searches never show, read again in the background while an answer
  // 5 s old or more is given; its thread is joined when the engine goes.
  WithheldCache withheld_;
  std::unique_ptr<SerialQueue> searchQueue_;
  std::unique_ptr<SerialQueue> dayQueue_;
  // The question history's lists, clears and answers kept, one at a time in the order
  // asked, so none overtakes another and none writes over another's save.
  std::unique_ptr<SerialQueue> historyQueue_;
  std::unique_ptr<Workers> workers_;
  // What the day strip's loads and the search's pictures said last of a settings file
  // that cannot be read.
  SettingsWait stripSettings_;
  SettingsWait pictureSettings_;
  // Questions on the workers: a few answered at once, a few more waiting.
  BoundedJobs questions_{*workers_, Bound::kQuestionsAtOnce, Bound::kQuestionsWaiting};
};

}  // namespace tidewell
