// LiveAdapter: the live engine behind the shell's engine boundary, one forwarding call
// per operation; it also offers the engine's use-case actions. The engine reaches the
// shell's main loop through a MainQueue over that loop.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "live/live_engine.h"
#include "live/main_queue.h"
#include "shell/engine_protocol.h"
#include "shell/main_loop.h"

namespace tidewell {

// The engine's main queue on the shell's main loop.
class LoopQueue : public MainQueue {
 public:
  // The loop is held by reference, so it must outlive this queue and the adapter that owns the
  // queue.
  explicit LoopQueue(MainLoop& loop) : loop_(loop) {}
  void post(Task task) override { loop_.post(std::move(task)); }
  // The period comes as seconds in a double while MainLoop::every takes milliseconds, so this is
  // no plain forward like its neighbours.
  TimerID repeat(double seconds, Task tick) override;
  // The id goes to the loop unchanged, so the ids that repeat returns must be ones the loop itself
  // gave out.
  void cancel(TimerID timer) override { loop_.cancel(timer); }

 private:
  MainLoop& loop_;
};

// Each operation passes straight to engine_ with no checks here, so the engine alone decides what
// an unknown id or an empty text does. Callbacks arrive by value and are moved on; the adapter
// keeps no copy.
class LiveAdapter : public EngineProtocol, public UseCaseActions {
 public:
  LiveAdapter(MainLoop& loop, LiveEngine::Setup setup)
      : queue_(loop), engine_(queue_, std::move(setup)) {}

  void refresh() override { engine_.refresh(); }
  void refreshIfStale() override { engine_.refreshIfStale(); }
  // An empty string stands for no context and nullopt for no prompt, so the three overloads all
  // end in the same three-argument engine call.
  void launch(const std::string& id) override { engine_.launch(id, "", std::nullopt); }
  void launch(const std::string& id, const std::string& context) override {
    engine_.launch(id, context, std::nullopt);
  }
  void launch(const std::string& id, const std::string& context,
              const std::optional<std::string>& prompt) override {
    engine_.launch(id, context, prompt);
  }
  void agentRun(const std::string& id) override { engine_.agentRun(id); }
  void stop(const std::string& id) override { engine_.stop(id); }
  void trackSession(const std::string& id, const std::string& session, const std::string& terminal,
                    const std::string& folder, const std::string& prompt) override {
    engine_.trackSession(id, session, terminal, folder, prompt);
  }
  void ask(const std::string& question, TextFn progress, TextFn done) override {
    engine_.ask(question, std::move(progress), std::move(done));
  }
  void search(const std::string& query, const std::optional<std::string>& app,
              TextFn done) override {
    engine_.search(query, app, std::move(done));
  }
  void askHistory(TextFn done) override { engine_.askHistory(std::move(done)); }
  void clearAskHistory(std::function<void(const std::optional<std::string>&)> done) override {
    engine_.clearAskHistory(std::move(done));
  }
  void copyContext(const std::string& id, TextFn done) override {
    engine_.copyContext(id, std::move(done));
  }
  void loadDay(const std::string& day, TextFn update) override {
    engine_.loadDay(day, std::move(update));
  }
  void useCase(const std::string& action, const std::string& id) override {
    engine_.useCase(action, id);
  }

 private:
  // Must stay above engine_: members are built in declaration order and destroyed in reverse, so
  // the engine gets a finished queue and is gone before the queue is.
  LoopQueue queue_;
  LiveEngine engine_;
};

}  // namespace tidewell
