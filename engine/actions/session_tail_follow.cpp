// The session follower's life: the registry of tails, the tick thread, the rules of
// each tick, stopping a session and finding its processes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "actions/session_tail.h"
#include "common/bounds.h"
#include "common/files.h"
#include "common/regex.h"
#include "common/text.h"
#include "day/item_run.h"
#include "llm/claude_cli.h"

namespace tidewell {

namespace {

// These limits are in seconds, since each one is compared with a result of Clock::seconds. The
// first is how long tick() looks for a transcript before it reports that the session could not be
// followed.
constexpr double kFindFor = 180;
constexpr double kKillFor = 180;
constexpr double kAliveEvery = 4;
constexpr double kAliveGrace = 8;
constexpr double kStopWait = 20;
// 2700 is 45 minutes since the transcript last grew, and 14400 below is 4 hours since the start.
// Passing either one ends the following without adding a step to the run.
constexpr double kQuietFor = 2700;
constexpr double kFollowFor = 14400;

// The registry owns the tails, because the queued work holds only weak pointers. `tails` has the
// current tail of each id, and `reapers` has tails in kill mode whose id a newer tail has taken.
// `lock` guards both.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<SessionTail>> tails;
  std::vector<std::shared_ptr<SessionTail>> reapers;

  // Takes the tails that `which` picks, those killing a stopped session's processes
  // included, out of the registry, ends them and waits for their threads.
  void end(const std::function<bool(const SessionTail&)>& which) {
    // The tails are collected under the lock but cancelled and joined after it is released. A
    // tail's thread may be inside remove(), which takes the same lock, so joining while holding it
    // would deadlock.
    std::vector<std::shared_ptr<SessionTail>> ended;
    {
      std::lock_guard guard(lock);
      // The pointer is copied into `ended` before its entry is erased, so the tail outlives its
      // place in the registry until it has been joined.
      auto take = [&](const std::shared_ptr<SessionTail>& tail) {
        if (!which(*tail)) return false;
        ended.push_back(tail);
        return true;
      };
      std::erase_if(reapers, take);
      std::erase_if(tails, [&](const auto& entry) { return take(entry.second); });
    }
    for (const auto& tail : ended) {
      tail->cancel();
      tail->join();
    }
  }

  // At exit every tail ends, and its thread with it, before the registry goes.
  ~Registry() {
    end([](const SessionTail&) { return true; });
  }
};

// The start of the command line of a process, its arguments joined by spaces; empty for
// one that is gone.
std::string commandLine(const std::filesystem::path& dir) {
  std::string line = Files::part(dir / "cmdline", 0, Bound::kProcessTextBytes).value_or("");
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line;
}

// Built at the first call and destroyed at exit, when the destructor of Registry ends the tails
// that are left.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order of this list.
// now_ has to be copied before hooks_ takes `hooks` over, and started_ has to be set before the
// three dates that copy it.
SessionTail::SessionTail(std::string id, std::string session, std::string terminal,
                         std::string folder, std::string prompt, TodayStore& store, Hooks hooks)
    : id_(std::move(id)),
      session_(std::move(session)),
      terminal_(std::move(terminal)),
      folder_(std::move(folder)),
      prompt_(std::move(prompt)),
      store_(store),
      now_(hooks.now),
      hooks_(std::move(hooks)),
      started_(now_()),
      lastGrowth_(started_),
      lastAliveCheck_(started_),
      stopAsked_(started_) {}

SessionTail::SessionTail(std::string id, std::string session, std::string terminal,
                         std::string folder, std::string prompt, TodayStore& store)
    : SessionTail(std::move(id), std::move(session), std::move(terminal), std::move(folder),
                  std::move(prompt), store, Hooks{}) {}

void SessionTail::start(const std::string& id, const std::string& session,
                        const std::string& terminal, const std::string& folder,
                        const std::string& prompt, TodayStore& store) {
  start(id, session, terminal, folder, prompt, store, Hooks{});
}

// Registers a new tail under `id` and gives it its first work. A tail already there is replaced
// without waiting for its thread, so the old one can still be finishing a tick while the new one
// begins.
void SessionTail::start(const std::string& id, const std::string& session,
                        const std::string& terminal, const std::string& folder,
                        const std::string& prompt, TodayStore& store, Hooks hooks) {
  auto tail =
      std::make_shared<SessionTail>(id, session, terminal, folder, prompt, store, std::move(hooks));
  {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (auto old = r.tails.find(id); old != r.tails.end()) {
      // A tail in kill mode still has to end a session that may start late, so it moves to
      // `reapers`, which keeps it alive. Otherwise the assignment below could drop the last
      // pointer to it.
      if (old->second->killMode()) {
        r.reapers.push_back(old->second);
      } else {
        old->second->cancel();
      }
    }
    r.tails[id] = tail;
  }
  // The day file is read and written on the tail's thread: a large one takes seconds.
  tail->queue_.submit([weak = tail->weak_from_this()](std::stop_token) {
    if (auto self = weak.lock()) self->begin();
  });
  // The first tick is due one interval from now. From then on each tick plans the next one in
  // schedule().
  tail->schedule(std::chrono::steady_clock::now() + tail->hooks_.every);
}

void SessionTail::schedule(SerialQueue::Time due) {
  // The queue holds the tail only while a tick runs.
  queue_.submitAt(due, [weak = weak_from_this(), due](std::stop_token) {
    auto tail = weak.lock();
    // With the tail gone nothing is planned again, and the chain ends here.
    if (!tail) return;
    try {
      tail->tick();
    } catch (const std::exception& e) {
      // One failed look (a folder gone while read) does not end the following.
      tail->hooks_.log(std::string("tick failed: ") + e.what());
    }
    // A slow tick (a process look-up) does not make the missed ones run back to back.
    tail->schedule(std::max(due + tail->hooks_.every, std::chrono::steady_clock::now()));
  });
}

void SessionTail::join() { queue_.join(); }

void SessionTail::logLine(const std::string& line) {
  std::fprintf(stderr, "Tidewell session: %s\n", line.c_str());
}

// An id without a tail is ignored. Tails in `reapers` are not looked up, as their session has
// already been stopped.
void SessionTail::stop(const std::string& id) {
  if (auto tail = following(id)) tail->stopSession();
}

// Tails are matched by the address of their store, so those that write to another TodayStore go
// on. The call returns only when the threads of the matching tails have ended.
void SessionTail::endAll(const TodayStore& store) {
  registry().end([&](const SessionTail& tail) { return &tail.store_ == &store; });
}

// Returns a pointer of its own, so the tail stays valid for the caller even if it leaves the
// registry right after the lock is released.
std::shared_ptr<SessionTail> SessionTail::following(const std::string& id) {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  auto it = r.tails.find(id);
  return it == r.tails.end() ? nullptr : it->second;
}

// The entry is erased only if it still holds this very tail, because start() may have put a newer
// one under the same id. This can release the registry's last pointer, so the caller must hold
// one, as the work queued by schedule() does.
void SessionTail::remove() {
  auto& r = registry();
  std::lock_guard guard(r.lock);
  if (auto it = r.tails.find(id_); it != r.tails.end() && it->second.get() == this)
    r.tails.erase(it);
  std::erase_if(r.reapers, [this](const auto& tail) { return tail.get() == this; });
}

// The flag makes a tick() or stopNow() that begins later return at once. The thread is not waited
// for, so a tail can cancel itself from within its own tick.
void SessionTail::cancel() {
  cancelled_ = true;
  queue_.close();
}

bool SessionTail::killMode() const { return kill_; }

// Nothing means that the processes could not be listed, while an empty list means that none was
// found. tick() relies on the difference before it takes a session for closed.
std::optional<std::vector<int32_t>> SessionTail::pids(const std::string& session) {
  static const Regex sessionId("^[0-9a-fA-F-]{36}$");
  // The ids found here may be sent SIGTERM, so the session must have the full 36 characters of hex
  // digits and hyphens. A shorter text could match the command lines of other processes.
  if (!sessionId.fullMatch(session)) return std::vector<int32_t>{};
  // commandLine() joins arguments with spaces, so this also matches when the option and its value
  // are two separate arguments.
  const std::string wanted = "session-id " + session;
  std::error_code ec;
  const std::vector<std::filesystem::path> processes = Files::ownProcesses("/proc", ec);
  if (ec) return std::nullopt;
  std::vector<int32_t> ids;
  for (const std::filesystem::path& process : processes) {
    const std::string name = process.filename().string();
    int32_t pid = 0;
    // The whole name has to be a number: "1234" gives 1234, while "12ab" stops early and is
    // skipped.
    auto [rest, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (bad != std::errc() || rest != name.data() + name.size()) continue;
    if (commandLine(process).find(wanted) != std::string::npos) ids.push_back(pid);
  }
  return ids;
}

// A process may handle or ignore SIGTERM, which is why tick() and tryStop() send it again while
// processes are still found.
void SessionTail::terminate(int32_t pid) { ::kill(pid, SIGTERM); }

std::optional<std::string> SessionTail::configDir() {
  const auto& env = ClaudeCLI::environment();
  auto it = env.find("CLAUDE_CONFIG_DIR");
  if (it == env.end()) return std::nullopt;
  return it->second;
}

// A failed look-up counts as no processes here, and the next tick looks again. The engine's own
// process is left out.
void SessionTail::terminateAll() {
  for (auto pid : hooks_.pids(session_).value_or(std::vector<int32_t>{}))
    if (pid != getpid()) hooks_.terminate(pid);
}

// The states are tested in order: a stop under way, then kill mode, then plain following. The
// first two return early, so a stopped session's transcript is no longer read.
void SessionTail::tick() {
  if (cancelled_) return;
  if (stopping_) {
    tryStop();
    return;
  }
  auto now = now_();
  // The item is already marked as stopped, but the session may still start late, so its processes
  // are ended at each tick. The 180 s count from the stop request, and kill mode begins more than
  // 20 s after it, which leaves about 160 s.
  if (kill_) {
    terminateAll();
    if (Clock::seconds(now, stopAsked_) > kKillFor) {
      cancel();
      remove();
    }
    return;
  }
  if (!locate(hooks_.configDir())) {
    if (Clock::seconds(now, started_) > kFindFor)
      finish(step("error", "Couldn’t follow the session",
                  "Claude Code wrote no transcript for it. It may still run in " + terminal_ + ".",
                  "error"),
             "unfinished");
    return;
  }
  read();
  if (dirty_) flush(false);
  // Looking up processes is slow, so it is not done at every tick. The time is set before the
  // look-up, so one that fails also waits its turn.
  if (Clock::seconds(now, lastAliveCheck_) > kAliveEvery) {
    lastAliveCheck_ = now;
    // A look-up that fails tells nothing: the session is not taken for closed.
    const auto ids = hooks_.pids(session_);
    if (ids && ids->empty() && Clock::seconds(now, started_) > kAliveGrace) {
      // A session that closes in the middle of a turn gets a last step, and its run is "shipped"
      // if some text had arrived, else "unfinished". Without an open turn there is nothing to add,
      // and the tail just ends.
      if (turnOpen_) {
        finish(step("stopped", "The Claude Code session closed", {}, "done"),
               lastText_.empty() ? "unfinished" : "shipped");
      } else {
        cancel();
        remove();
      }
      return;
    }
  }
  if (Clock::seconds(now, lastGrowth_) > kQuietFor || Clock::seconds(now, started_) > kFollowFor) {
    cancel();
    remove();
  }
}

// Can be called from another thread. Only the flag is set here, and the rest is queued, so that
// the steps and the stop state change on the tail's own thread.
void SessionTail::stopSession() {
  stopWanted_ = true;  // a read under way ends at its next line
  queue_.submit([weak = weak_from_this()](std::stop_token) {
    if (auto tail = weak.lock()) tail->stopNow();
  });
}

void SessionTail::stopNow() {
  if (cancelled_) return;
  stopping_ = true;
  // Both the 20 s wait in tryStop() and the 180 s of kill mode count from this moment.
  stopAsked_ = now_();
  tryStop();
}

// Runs once from stopNow() and then at each tick while stopping_ is set. Processes that are found
// are terminated and looked for again at the next tick. Once none is found, a known transcript
// means the session did run, and the stop is recorded at once.
void SessionTail::tryStop() {
  if (const auto ids = hooks_.pids(session_); ids && !ids->empty()) {
    terminateAll();
    return;
  }
  if (file_) {
    finish(step("stopped", "Stopped. The Claude Code session was ended in " + terminal_ + ".", {},
                "done"),
           "unfinished");
    return;
  }
  // With no process and no transcript the session may still be starting. stopping_ stays set, so
  // the next tick tries again until more than 20 s have passed.
  if (Clock::seconds(now_(), stopAsked_) <= kStopWait) return;
  // Active steps are closed and the waiting and thinking ones dropped before the write, so the
  // stored run shows no work still going on.
  for (auto& s : steps_)
    if (s.state == "active") s.state = "done";
  std::erase_if(steps_, [](const RunStep& s) { return s.k == "wait" || s.k == "think"; });
  steps_.push_back(
      step("stopped", "Stopped before Claude Code started in " + terminal_ + ".", {}, "done"));
  auto ended = clock();
  write([&](Item& it) {
    it.run->steps = steps_;
    ItemRun::stopped(it, ended);
  });
  // From here tick() takes its kill branch, and the tail stays registered to end a session that
  // starts after all.
  stopping_ = false;
  kill_ = true;
}

}  // namespace tidewell
