// Launches, agent runs and stop: which worker acts on an item, at most one running
// task per item id, stopping it, recording a launch that failed to start, following
// a Claude Code session and copying an item's context.
#include <memory>
#include <utility>

#include "actions/agent_flow.h"
#include "actions/launcher.h"
#include "actions/session_tail.h"
#include "ask/ask_question.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "day/context.h"
#include "day/item_run.h"
#include "day/today_store.h"
#include "live/live_engine.h"
#include "live/workers.h"
#include "usecases/use_cases.h"

namespace tidewell {

namespace {

// Claude Code session ids as the follower accepts them: 1 to 64 letters, digits or "-".
bool plainSessionID(const std::string& session) {
  // The length is checked before the characters, and letters are compared as plain ASCII ranges,
  // so the result does not depend on the locale.
  if (session.empty() || session.size() > 64) return false;
  for (const char c : session) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// An EngineError carries its own description, which is used in place of what().
std::string message(const std::exception& error) {
  if (const auto* engineError = dynamic_cast<const EngineError*>(&error)) {
    return engineError->description();
  }
  return error.what();
}

}  // namespace

// Claims the id, then runs the job on a worker. A second call for an id that is still claimed
// returns without doing anything, which is what keeps launches and agent runs of one item from
// overlapping.
void LiveEngine::startGuarded(const std::string& id, std::function<void(std::stop_token)> job) {
  std::stop_source source;
  {
    std::lock_guard guard(lock_);
    if (!launching_.insert(id).second) return;
    // Stored before the worker starts, so stop() can reach the task even while its thread has not
    // begun.
    tasks_[id] = source;
  }
  auto cleanUp = [this, id] {
    std::lock_guard guard(lock_);
    launching_.erase(id);
    tasks_.erase(id);
  };
  const bool started =
      workers_->start([this, id, source, job = std::move(job), cleanUp](std::stop_token closing) {
        // The task stops when the item is stopped or when the engine closes.
        std::stop_callback onClose(closing, [source]() mutable { source.request_stop(); });
        job(source.get_token());
        // The claim is released before taskEnded is told, so that hook may start the same item
        // again.
        cleanUp();
        if (setup_.taskEnded) setup_.taskEnded(id);
      });
  // Without a worker the job's own clean-up never runs; the id would stay claimed and later
  // launches would be ignored.
  if (!started) cleanUp();
}

void LiveEngine::launch(const std::string& id, const std::string& context,
                        const std::optional<std::string>& prompt) {
  startGuarded(id, [this, id, context, prompt](std::stop_token stop) {
    launchTask(id, context, prompt, stop);
  });
}

void LiveEngine::launchTask(const std::string& id, const std::string& context,
                            const std::optional<std::string>& prompt, const std::stop_token& stop) {
  // Use cases branch off before the settings are loaded, so an unreadable settings file does not
  // stop them here.
  if (UseCases::handles(id)) return UseCases::launch(id, stop);
  Config config;
  try {
    config = setup_.loadConfig();
  } catch (const EngineError& error) {
    launchFailed(id, error);
    log("launch failed (" + errorCode(error) + ")");
    return;
  }
  if (!config.agentMode()) return draft(id, context, prompt, config, stop);
  agentStep(id, "agent plan", [&] { agent(config)->plan(id, context, stop); });
}

void LiveEngine::agentRun(const std::string& id) {
  startGuarded(id, [this, id](std::stop_token stop) {
    // The settings are loaded inside the step, so a failure to read them is handled like a failure
    // of the run itself.
    agentStep(id, "agent run", [&] { agent(setup_.loadConfig())->execute(id, stop); });
  });
}

void LiveEngine::agentStep(const std::string& id, const std::string& what,
                           const std::function<void()>& step) {
  // Kept for comparison: if the step throws and the item's run is still equal to this one, nothing
  // was recorded on it and the failure has to be written here.
  const std::optional<Item> before = store_.item(id);
  try {
    step();
  } catch (const Cancelled&) {
    // A stop is logged but not put on the item as a failure.
    log(what + " stopped");
  } catch (const std::exception& error) {
    // The agent says on the item why a step it began failed; one that failed before it
    // began is said here.
    const std::optional<Item> after = store_.item(id);
    if (before && after && before->run == after->run) launchFailed(id, error);
    log(what + " failed (" + errorCode(error) + ")");
  }
}

std::unique_ptr<AgentFlow> LiveEngine::agent(const Config& config) {
  const AgentRemember::Words words{AskHeuristics::keywords, AskHeuristics::snippet};
  auto flow = std::make_unique<AgentFlow>(store_, index_, config, words, setup_.now);
  flow->log = logFn();
  return flow;
}

// Drafts with the configured model when agent mode is off. Building the model is inside the try as
// well, so its failure ends up on the item too.
void LiveEngine::draft(const std::string& id, const std::string& context,
                       const std::optional<std::string>& prompt, const Config& config,
                       const std::stop_token& stop) {
  try {
    const auto model = backend(config);
    Launcher launcher(*model, store_, setup_.now);
    launcher.log = logFn();
    launcher.launch(id, context, prompt, stop);
  } catch (const Cancelled&) {
    log("launch stopped");
  } catch (const std::exception& error) {
    launchFailed(id, error);
    log("launch failed (" + errorCode(error) + ")");
  }
}

// Records the failure on the item's run, making a run first when there is none. The step list is
// edited as a copy and put back only when it changes.
void LiveEngine::launchFailed(const std::string& id, const std::exception& error) {
  const std::string text = message(error);
  const std::string t = Clock::formatter("HH:mm:ss").string(setup_.now());
  try {
    store_.update(id, [&](Item& item) {
      if (!item.run) item.run = Run{};
      ItemRun::failed(item, text);
      auto steps = item.run->steps.value_or(std::vector<RunStep>{});
      // A list that already ends in an error tells of the failure, so no second error step is
      // added.
      if (steps.empty() || steps.back().k != "error") {
        // Steps still marked active are removed, otherwise the failed run would go on showing work
        // in progress.
        std::erase_if(steps, [](const RunStep& step) { return step.state == "active"; });
        steps.push_back(
            RunStep::make("error", "Couldn’t start", text, std::nullopt, std::nullopt, t, "error"));
        item.run->steps = std::move(steps);
      }
    });
  } catch (const std::exception&) {
    // The item is gone: nothing to record it on.
  }
}

// Stops the running task if there is one, else the session being followed for the item.
void LiveEngine::stop(const std::string& id) {
  std::optional<std::stop_source> task;
  {
    std::lock_guard guard(lock_);
    // The copy shares its stop state with the stored source, so it still works if the task ends
    // and erases its entry. The request is made after the lock is released because request_stop()
    // runs the registered callbacks on this thread.
    if (const auto it = tasks_.find(id); it != tasks_.end()) task = it->second;
  }
  if (task) {
    task->request_stop();
    return;
  }
  SessionTail::stop(id);
}

void LiveEngine::trackSession(const std::string& id, const std::string& session,
                              const std::string& terminal, const std::string& folder,
                              const std::string& prompt) {
  // Checked before anything starts, and the refused id itself is left out of the log.
  if (!plainSessionID(session)) {
    log("ignored a session id that is not 1 to 64 letters, digits or \"-\"");
    return;
  }
  // The tail outlives the engine's calls, so it logs on its own, not through the engine.
  SessionTail::Hooks hooks;
  hooks.now = setup_.now;
  SessionTail::start(id, session, terminal, folder, prompt, store_, std::move(hooks));
}

// Builds the text on a worker and hands it over through main_. An item that no longer exists gives
// an empty text, so the caller still gets its reply.
void LiveEngine::copyContext(const std::string& id, Reply done) {
  workers_->start([this, id, done = std::move(done)](std::stop_token) {
    const auto item = store_.item(id);
    std::string text = item ? Context::copyContext(*item, setup_.now()) : "";
    main_.post([done, text = std::move(text)] { done(text); });
  });
}

void LiveEngine::useCase(const std::string& action, const std::string& id) {
  UseCases::submit(action, id);
}

}  // namespace tidewell
