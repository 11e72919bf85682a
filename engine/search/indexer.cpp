#include "search/indexer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "common/bounds.h"
#include "common/cancelled.h"
#include "day/today_store.h"
#include "day/with_timeout.h"

namespace tidewell {
namespace {

// How far below the application's priority the background loop runs, and the lowest
// priority there is.
constexpr int kBackgroundNice = 10;
constexpr int kLowestNice = 19;

constexpr double firstDelay = 4;
constexpr double betweenPasses = 60;
constexpr double loopBackfill = 45;
constexpr double stepPause = 0.2;
constexpr double pollStep = 0.2;
constexpr double notesEvery = 600;
constexpr double emptyIndexStart = 10800;
constexpr double overlap = 60;
constexpr double farthestForward = 86400;
// How long after its capture the recorder may still deliver a frame (text recognition
// behind on a busy machine): what forward reads took in before this had passed is read
// once more after it.
constexpr double recorderLag = 3600;
constexpr double stepLength = 7200;
constexpr double pruneEvery = 3600;
constexpr double pruneBehindFloor = 604800;

// A stored time: seconds since 1970 in a form that parses back as the same double.
std::string timeText(Date date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", Clock::epochSeconds(date));
  return buffer;
}

// The whole text as a double, else nothing (the empty text included).
std::optional<double> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  if (end != text->c_str() + text->size()) return std::nullopt;
  return value;
}

// A decimal integer: an optional sign, then digits only.
std::optional<long long> integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Local midnight of the day `date` falls on.
Date startOfDay(Date date) {
  return Clock::local(Clock::formatter("yyyy-MM-dd").string(date), "00:00").value_or(date);
}

Date plus(Date date, double seconds) {
  return date + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Indexer::Indexer(SearchIndex& index, const TodayStore& store, NowFn now, SleepFn sleep)
    : index_(index), store_(store), now_(std::move(now)), sleep_(std::move(sleep)) {}

Indexer::~Indexer() {
  closing_.request_stop();
  if (loop_.joinable()) loop_.join();
  if (catchUp_.joinable()) catchUp_.join();
}

void Indexer::runInBackground() {
  ::pthread_setname_np(::pthread_self(), kThreadName);
  // On Linux the nice value belongs to the thread named by its id.
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  int own = ::getpriority(PRIO_PROCESS, tid);  // -1 is a nice value too
  if (errno != 0) own = 0;
  if (::setpriority(PRIO_PROCESS, tid, std::min(own + kBackgroundNice, kLowestNice)) != 0)
    std::fprintf(stderr, "Tidewell index: could not lower the indexer's priority\n");
}

void Indexer::write(const std::string& line) const {
  if (log) {
    log(line);
  } else {
    std::fprintf(stderr, "Tidewell index: %s\n", line.c_str());
  }
}

void Indexer::pauseFor(double seconds) {
  try {
    sleep_(detail::limit(seconds), closing_.get_token());
  } catch (const Cancelled&) {
    // A cut sleep counts as finished.
  }
}

// ---- Holds

void Indexer::pause() {
  std::lock_guard guard(lock_);
  ++holds_;
}

void Indexer::resume() {
  std::lock_guard guard(lock_);
  holds_ = std::max(0, holds_ - 1);
}

bool Indexer::paused() const { return holding(); }

bool Indexer::holding() const {
  std::lock_guard guard(lock_);
  return holds_ > 0;
}

void Indexer::idle(double timeout) {
  const Date t0 = now_();
  while (Clock::seconds(now_(), t0) < timeout) {
    {
      std::lock_guard guard(lock_);
      if (!syncing_) return;
    }
    pauseFor(pollStep);
  }
}

// ---- The loop

void Indexer::start() {
  {
    std::lock_guard guard(lock_);
    if (started_) return;
    started_ = true;
  }
  loop_ = std::jthread([this] {
    runInBackground();
    const auto closing = closing_.get_token();
    pauseFor(firstDelay);
    while (!closing.stop_requested()) {
      run(loopBackfill);
      pauseFor(betweenPasses);
    }
  });
}

bool Indexer::freshClient() {
  const std::optional<Config> config = settings_.read(
      loadConfig ? loadConfig : Config::load, [this](const std::string& line) { write(line); },
      "waiting for the settings: ");
  if (!config) {
    client_.reset();
    return false;
  }
  // Closing the indexer also cuts a request in flight.
  client_ = std::make_unique<ScreenpipeClient>(*config, closing_.get_token());
  client_->shouldStop = [this] { return closing_.stop_requested() || holding(); };
  return true;
}

int Indexer::run(double backfillSeconds) {
  {
    std::lock_guard guard(lock_);
    if (syncing_ || !freshClient()) return 0;
    syncing_ = true;
  }
  index_.retryOpen();
  int n = 0;
  if (!holding()) n = forward();
  if (Clock::seconds(now_(), lastNotes_) > notesEvery) {
    n += notes();
    lastNotes_ = now_();
  }
  const Date t0 = now_();
  while (Clock::seconds(now_(), t0) < backfillSeconds && !holding()) {
    const auto step = backfillStep();
    if (!step) break;
    n += step->n;
    if (!step->more) break;
    pauseFor(stepPause);
  }
  std::lock_guard guard(lock_);
  syncing_ = false;
  return n;
}

void Indexer::catchUp(double seconds) {
  if (holding()) return;
  {
    std::lock_guard guard(lock_);
    if (syncing_ || !freshClient()) return;
    syncing_ = true;
  }
  struct Done {
    std::mutex mutex;
    std::condition_variable_any ended;
    bool done = false;
  };
  auto done = std::make_shared<Done>();
  if (catchUp_.joinable()) catchUp_.join();  // the previous one has cleared syncing
  catchUp_ = std::jthread([this, done] {
    forward();
    {
      std::lock_guard guard(lock_);
      syncing_ = false;
    }
    std::lock_guard guard(done->mutex);
    done->done = true;
    done->ended.notify_all();
  });
  withTimeout(
      seconds,
      [done](std::stop_token stop) {
        std::unique_lock guard(done->mutex);
        done->ended.wait(guard, stop, [&] { return done->done; });
      },
      sleep_);
}

// ---- Positions

std::optional<Date> Indexer::cursor(const std::string& key) {
  const auto value = number(index_.meta(key));
  if (!value) return std::nullopt;
  return Clock::fromEpochSeconds(*value);
}

void Indexer::setMeta(const std::string& key, const std::optional<Date>& time) {
  index_.setMeta(key, time ? timeText(*time) : "");
}

int Indexer::days() {
  const char* raw = std::getenv("TIDEWELL_INDEX_DAYS");
  const auto value = raw ? integer(raw) : std::nullopt;
  if (!value) return 7;
  return static_cast<int>(std::clamp<long long>(*value, 1, 30));
}

// ---- Forward

int Indexer::forward() {
  const Date now = now_();
  const Date from = cursor("fwd").value_or(plus(now, -emptyIndexStart));
  if (!cursor("back")) setMeta("back", from);
  const Date start = std::max(plus(from, -overlap), plus(now, -farthestForward));
  const auto r = read(start, now, Bound::kIndexHalfHourPages);
  if (!r) return 0;
  // The forward position lay more than a day back: the stretch skipped is left to the
  // gap steps, also while a gap is open. (A read that failed leaves the position, and
  // the next pass skips it again.)
  if (start > plus(from, -overlap)) leaveUnread(from, start);
  // What a read could not deliver is not read again: the recorder would send the same.
  // What a stopped read did not reach is left to the gap steps, when it can be.
  if (!r->stoppedAt || leaveToGap(start, *r->stoppedAt)) setMeta("fwd", now);
  if (r->stoppedAt) write("forward stopped at " + Clock::isoFmt(*r->stoppedAt));
  if (!r->complete) {
    countIncomplete();
    write("forward incomplete");
  }
  if (r->n >= 1) write("forward +" + std::to_string(r->n) + " docs");
  if (r->stoppedAt) return r->n;
  return r->n + settle(from, now);
}

int Indexer::settle(Date from, Date now) {
  // Up to the forward position before this pass, capture was read by earlier passes;
  // what of it was read less than the lag after its capture is read again.
  const Date due = plus(now, -recorderLag);
  const Date to = std::min(from, due);
  const auto settled = cursor("settled");
  int n = 0;
  if (settled && *settled < to) {
    const auto r = read(*settled, to, Bound::kIndexHalfHourPages);
    if (!r) return 0;
    if (r->stoppedAt) return r->n;
    if (!r->complete) {
      countIncomplete();
      write("late frames incomplete");
    }
    if (r->n >= 1) write("late frames +" + std::to_string(r->n) + " docs");
    n = r->n;
  }
  setMeta("settled", due);
  return n;
}

bool Indexer::leaveToGap(Date start, Date stoppedAt) {
  const auto gapTo = cursor("gap_to");
  // Another gap, below the forward read's start, is open: widening it would read all
  // between the two again, so the forward position stays and the next pass reads this
  // stretch again.
  if (gapTo && cursor("gap_from") && *gapTo < start) return false;
  leaveUnread(start, stoppedAt);
  return true;
}

void Indexer::leaveUnread(Date from, Date to) {
  const auto gapFrom = cursor("gap_from");
  const auto gapTo = cursor("gap_to");
  if (gapFrom && gapTo) {
    from = std::min(from, *gapFrom);
    to = std::max(to, *gapTo);
  }
  setMeta("gap_from", from);
  setMeta("gap_to", to);
}

void Indexer::countIncomplete() {
  const auto stored = integer(index_.meta("incomplete").value_or(""));
  index_.setMeta("incomplete", std::to_string(stored.value_or(0) + 1));
}

// ---- Backward

std::optional<Indexer::Step> Indexer::backfillStep() {
  const auto gapTo = cursor("gap_to");
  const auto gapFrom = cursor("gap_from");
  if (gapTo && gapFrom) return gapStep(*gapFrom, *gapTo);

  const Date now = now_();
  const Date floor = startOfDay(plus(now, -days() * 86400.0));
  const auto back = cursor("back");
  if (!back) return Step{0, false};
  if (*back <= floor) {
    if (!index_.meta("backfill_done")) index_.setMeta("backfill_done", Clock::isoFmt(now));
    pruneOld(now, floor);
    return Step{0, false};
  }
  const Date lower = std::max(plus(*back, -stepLength), floor);
  const auto r = read(lower, *back, Bound::kIndexStepPages);
  if (!r) return std::nullopt;
  if (!r->complete) countIncomplete();
  const Date reached = r->stoppedAt.value_or(lower);
  setMeta("back", reached);
  write("backfill " + Clock::isoFmt(reached) + " +" + std::to_string(r->n) + " docs");
  if (r->stoppedAt) return std::nullopt;
  return Step{r->n, lower > floor};
}

std::optional<Indexer::Step> Indexer::gapStep(Date gapFrom, Date gapTo) {
  const Date lower = std::max(plus(gapTo, -stepLength), gapFrom);
  const auto r = read(lower, gapTo, Bound::kIndexStepPages);
  if (!r) return std::nullopt;
  if (!r->complete) countIncomplete();
  const Date reached = r->stoppedAt.value_or(lower);
  if (reached <= gapFrom) {
    setMeta("gap_to", std::nullopt);
    setMeta("gap_from", std::nullopt);
  } else {
    setMeta("gap_to", reached);
  }
  write("gap " + Clock::isoFmt(reached) + " +" + std::to_string(r->n) + " docs");
  if (r->stoppedAt) return std::nullopt;
  return Step{r->n, true};
}

void Indexer::pruneOld(Date now, Date floor) {
  const double prunedAt = number(index_.meta("pruned_at")).value_or(0);
  if (Clock::epochSeconds(now) - prunedAt <= pruneEvery) return;
  const Date before = plus(floor, -pruneBehindFloor);
  while (index_.prune(before) > 0) {
  }
  setMeta("pruned_at", now);
}

}  // namespace tidewell
