// SessionTail: follows an interactive Claude Code session that the shell opened for
// an item, from outside, through the session's transcript file: mirrors its steps,
// latest answer and progress into the item's run, and saves the last answer of each
// turn as the item's deliverable. Every item write is guarded: once the item's run
// belongs to another session or launch, the tail no longer changes the item.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_fwd.h"
#include "common/serial_queue.h"
#include "day/clock.h"
#include "day/item.h"
#include "day/run_step.h"
#include "llm/line_buffer.h"

namespace tidewell {

class TodayStore;

class SessionTail : public std::enable_shared_from_this<SessionTail> {
 public:
  // What the tail asks of the world; tests hand in their own.
  struct Hooks {
    NowFn now = Clock::now;
    // Process ids of the session's processes; nothing when the look-up failed.
    std::function<std::optional<std::vector<int32_t>>(const std::string& session)> pids =
        SessionTail::pids;
    // Asks one process to end.
    std::function<void(int32_t pid)> terminate = SessionTail::terminate;
    // The `claude` tool's configuration folder, when it names one.
    std::function<std::optional<std::string>()> configDir = SessionTail::configDir;
    // Where the tail reports what it could not do (a day-file write, a saved answer);
    // by default the standard error.
    std::function<void(const std::string& line)> log = SessionTail::logLine;
    // The time between two ticks of the tail's thread.
    std::chrono::milliseconds every{400};
  };

  // The tail writes item `id` through `store`.
  SessionTail(std::string id, std::string session, std::string terminal, std::string folder,
              std::string prompt, TodayStore& store, Hooks hooks);
  SessionTail(std::string id, std::string session, std::string terminal, std::string folder,
              std::string prompt, TodayStore& store);

  // Follows the session `session` opened in `terminal` for item `id`, replacing the
  // item's earlier tail; returns at once, the tail following from then on: on a thread of
  // its own it writes the opening steps (begin()), then ticks every 0.4 s.
  static void start(const std::string& id, const std::string& session, const std::string& terminal,
                    const std::string& folder, const std::string& prompt, TodayStore& store);
  static void start(const std::string& id, const std::string& session, const std::string& terminal,
                    const std::string& folder, const std::string& prompt, TodayStore& store,
                    Hooks hooks);
  // Asks the item's tail, if any, to end its session; returns at once.
  static void stop(const std::string& id);
  // Ends every tail that writes through `store`, and waits for their threads; their
  // sessions go on unfollowed.
  static void endAll(const TodayStore& store);
  // The tail that follows item `id` now, if any.
  static std::shared_ptr<SessionTail> following(const std::string& id);
  // Process ids of this user's processes whose command line names the session
  // ("session-id <id>"), read from /proc; none for an id that is not 36 hexadecimal
  // digits and hyphens; nothing when /proc cannot be read.
  static std::optional<std::vector<int32_t>> pids(const std::string& session);
  static void terminate(int32_t pid);
  static std::optional<std::string> configDir();
  // Writes "Tidewell session: <line>" to the standard error.
  static void logLine(const std::string& line);

  // Writes the opening steps and a new run for the session into the item.
  void begin();
  // One timer tick: transcript, writes, process checks, time limits, stopping.
  void tick();
  // Queues a stop of the session on the tail's own thread; a read under way ends first.
  void stopSession();
  // The stop itself, on the tail's own thread.
  void stopNow();
  bool killMode() const;
  // Ends the follow: the item is no longer written and the thread ends.
  void cancel();
  // Blocks until the tail's thread has ended (after cancel() or the follow's end).
  void join();

  // Looks for the transcript until it is found; records its path on the run.
  // True once the transcript is known.
  bool locate(const std::optional<std::string>& configDir);
  // Reads what the transcript gained since the last call, one event's worth at most, and
  // handles each complete line, up to a stop or an end asked meanwhile.
  void read();
  // Applies one transcript event.
  void handle(const Json& event);
  // Writes steps, answer and progress into the item; `final` also ends the run and
  // saves the last answer as the deliverable.
  void flush(bool final);
  // Ends the follow with a last step and an item status.
  void finish(RunStep step, const std::string& status);

  bool dirty() const { return dirty_; }
  bool turnOpen() const { return turnOpen_; }
  bool cancelled() const { return cancelled_; }
  const std::vector<RunStep>& steps() const { return steps_; }
  const std::string& lastText() const { return lastText_; }
  // The bytes reading moved within its buffer so far (a read that costs what it reads
  // moves each byte at most once).
  size_t moved() const { return lines_.moved(); }

  // The transcript of `session` for a session working in `folder`, under the
  // configuration folders: `configDir`, ~/.claude, then the other ~/.claude* entries.
  static std::optional<std::filesystem::path> findTranscript(
      std::string_view session, std::string_view folder,
      const std::optional<std::string>& configDir);
  // The same with the `claude` tool's configured folder.
  static std::optional<std::filesystem::path> findTranscript(std::string_view session,
                                                             std::string_view folder);
  // The folder name Claude Code gives a working folder: letters and digits kept,
  // every other character "-".
  static std::string projectName(std::string_view folder);
  // One line for a tool call: a label and an optional detail.
  static std::pair<std::string, std::optional<std::string>> describe(const std::string& name,
                                                                     const Json& input);
  // `text` trimmed and, when longer than `limit` characters, cut to exactly `limit`
  // with "…" last.
  static std::string cut(std::string_view text, size_t limit);
  // `text` with its secrets masked (before any cut), then cut as cut() does.
  static std::string clean(std::string_view text, size_t limit);
  // The text of a tool result: a text as it is, the "text" values of an array of
  // objects joined by line feeds, else empty.
  static std::string resultText(const Json* value);
  // Writes `answer` with its closing line as the item's file of today; nothing on failure.
  std::optional<std::filesystem::path> save(const std::string& answer, const Item& item) const;

 private:
  RunStep step(std::string k, std::string label, std::optional<std::string> detail,
               std::string state) const;
  void handleUser(const Json& message);
  void handleAssistant(const Json& message);
  void add(RunStep step);
  void dropWaiting();
  void reopen();
  void endTurn();
  // Changes the item only while its run still belongs to this session.
  void write(const std::function<void(Item&)>& body);
  // The last answer saved for the item, when its run is still this session's.
  std::optional<Deliverable> saveAnswer();
  std::string clock() const;
  // A stop or an end was asked: the lines read are left unhandled.
  bool interrupted() const;

  std::string id_;
  std::string session_;
  std::string terminal_;
  std::string folder_;
  std::string prompt_;
  // Queues the tick due at `due` on the tail's own queue.
  void schedule(SerialQueue::Time due);
  void remove();
  void tryStop();
  void terminateAll();

  TodayStore& store_;
  NowFn now_;
  Hooks hooks_;
  std::optional<std::filesystem::path> file_;
  uint64_t offset_ = 0;
  LineCutter lines_;       // what was read of the transcript, up to its last whole line
  bool overlong_ = false;  // the line being read is longer than any event
  std::vector<RunStep> steps_;
  std::string lastText_;
  int64_t tools_ = 0;
  bool turnOpen_ = true;
  Date started_;
  Date lastGrowth_;
  bool seenFirstPrompt_ = false;
  bool dirty_ = false;
  Date lastAliveCheck_;
  bool stopping_ = false;
  Date stopAsked_;
  std::atomic<bool> kill_ = false;
  std::atomic<bool> stopWanted_ = false;
  std::atomic<bool> cancelled_ = false;
  // The tail's serial work, posted tasks and ticks, on its own thread. Going first,
  // it ends that thread before anything else of the tail goes: it waits for it,
  // unless this is the thread itself, which then ends at once on its own.
  SerialQueue queue_;
};

}  // namespace tidewell
