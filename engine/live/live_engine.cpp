#include "live/live_engine.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "actions/session_tail.h"
#include "common/serial_queue.h"
#include "condenser/meeting_watcher.h"
#include "day/item_run.h"
#include "day/today_store.h"
#include "detector/withheld.h"
#include "live/workers.h"
#include "llm/backends.h"
#include "privacy/panel_log.h"
#include "search/indexer.h"
#include "search/search_index.h"
#include "usecases/desktop_plan.h"
#include "usecases/use_cases.h"

namespace tidewell {

namespace {

bool present(const char* name) { return std::getenv(name) != nullptr; }

// What the engine lends the built-in use cases: its day file and clock, the model of
// the engine's configuration (none when no route is usable; a settings file that
// cannot be read stops the use case with the message an ordinary launch gives) and
// `openLink`.
UseCases::Loan useCasesLoan(const LiveEngine::Setup& setup, TodayStore& store,
                            const std::function<void(const std::string& uri)>& openLink) {
  DesktopTidy::BackendSource model = [load = setup.loadConfig, pick = setup.pickBackend] {
    const Config config = load();
    return pick ? pick(config) : DesktopTidy::backendOf(config);
  };
  return UseCases::builtIn(&store, setup.now, model, openLink);
}

}  // namespace

LiveEngine::LiveEngine(MainQueue& main) : LiveEngine(main, Setup{}) {}

LiveEngine::LiveEngine(MainQueue& main, Setup setup)
    : main_(main),
      setup_(std::move(setup)),
      store_(setup_.store ? *setup_.store : TodayStore::shared()),
      ownIndex_(setup_.index ? nullptr : std::make_unique<SearchIndex>(SearchIndex::defaultPath())),
      ownIndexer_(setup_.indexer ? nullptr
                                 : std::make_unique<Indexer>(
                                       setup_.index ? *setup_.index : *ownIndex_, store_)),
      index_(setup_.index ? *setup_.index : *ownIndex_),
      indexer_(setup_.indexer ? *setup_.indexer : *ownIndexer_),
      withheld_([] { return Withheld::known(); }, Clock::now),
      searchQueue_(std::make_unique<SerialQueue>()),
      dayQueue_(std::make_unique<SerialQueue>()),
      historyQueue_(std::make_unique<SerialQueue>()),
      workers_(std::make_unique<Workers>()) {
  start();
}

LiveEngine::~LiveEngine() {
  if (timer_) main_.cancel(*timer_);
  watcher_.reset();
  searchQueue_->close();
  dayQueue_->close();
  searchQueue_->join();
  dayQueue_->join();
  workers_->close();
  // What the history was asked still runs, after the questions' last answers: an answer
  // is kept and given, a clear made.
  historyQueue_->drain();
  historyQueue_->close();
  historyQueue_->join();
  SessionTail::endAll(store_);
  UseCases::takeBack(useCasesLoan_);
  // The indexer's pass stops before its next page; nothing of it outlives the engine.
  ownIndexer_.reset();
  // Tasks still waiting on the main queue find the engine gone once alive_ goes.
}

void LiveEngine::start() {
  std::weak_ptr<bool> alive = alive_;
  timer_ = main_.repeat(refreshEvery, [this, alive] {
    if (alive.lock()) refresh();
  });
  workers_->start([this](std::stop_token) { recoverStaleRuns(); });
  std::function<void(const std::string&)> openLink;
  if (setup_.openLink) {
    openLink = [this](const std::string& uri) {
      postHere([open = setup_.openLink, uri] { open(uri); });
    };
  }
  useCasesLoan_ = UseCases::lend(useCasesLoan(setup_, store_, openLink));
  workers_->start([now = setup_.now](std::stop_token) { PanelLog::closeDangling(now()); });
  workers_->start([now = setup_.now](std::stop_token) { UseCases::sync(now()); });
  indexing_ = !present("TIDEWELL_NO_INDEX");
  if (indexing_) indexer_.start();
  withheld_.warm();
  if (!present("TIDEWELL_NO_MEETING_WATCH")) {
    watcher_ = std::make_unique<MeetingWatcher>(setup_.loadConfig,
                                                [this](const MeetingInfo&) { callEnded(); });
    watcher_->log = logFn();
    watcher_->start();
  }
}

// Every run the previous process left running is handed back in one write of the day
// file, however many there are, on a worker: a day of megabytes takes seconds to read. A
// day that names no run running is not loaded. A run this engine started meanwhile (a
// launch, an agent run, a session followed) stays.
void LiveEngine::recoverStaleRuns() {
  if (!store_.mentions({"\"running\""})) return;
  try {
    store_.mutate([this](TodayFile& file) {
      for (Item& item : file.items) {
        if (item.status != "running" || runsHere(item.id)) continue;
        ItemRun::handBack(item);
        item.run.reset();
      }
    });
  } catch (const std::exception&) {
    // The file cannot be written: the runs stay as they are until the next start.
  }
}

bool LiveEngine::runsHere(const std::string& id) {
  {
    std::lock_guard guard(lock_);
    if (launching_.count(id) > 0) return true;
  }
  return SessionTail::following(id) != nullptr;
}

void LiveEngine::callEnded() {
  {
    std::lock_guard guard(lock_);
    if (refreshing_) {
      callRefreshPending_ = true;
      return;
    }
  }
  refresh();
}

// ---- Shared helpers

void LiveEngine::log(const std::string& line) const {
  const std::string text = "Tidewell engine: " + line;
  if (setup_.log) {
    setup_.log(text);
  } else {
    std::cerr << text << '\n';
  }
}

LiveEngine::LogFn LiveEngine::logFn() const {
  return [this](const std::string& line) { log(line); };
}

std::shared_ptr<const LLMBackend> LiveEngine::backend(const Config& config) const {
  if (setup_.pickBackend) return setup_.pickBackend(config);
  return Backends::pick(std::nullopt, config);
}

void LiveEngine::postHere(std::function<void()> task) {
  std::weak_ptr<bool> alive = alive_;
  main_.post([alive, task = std::move(task)] {
    if (alive.lock()) task();
  });
}

bool LiveEngine::flag(bool LiveEngine::*field) {
  std::lock_guard guard(lock_);
  return this->*field;
}

void LiveEngine::setFlag(bool LiveEngine::*field, bool value) {
  std::lock_guard guard(lock_);
  this->*field = value;
}

void LiveEngine::waitWhile(bool LiveEngine::*field, int polls, const std::stop_token& stop) {
  for (int i = 0; i < polls && flag(field); ++i) setup_.sleep(std::chrono::seconds(1), stop);
}

}  // namespace tidewell
