// EngineProtocol: the shell's one view of the engine. Every operation is called on
// the main thread and returns at once; answers come back as texts through the
// callbacks, on the main thread, or as rewrites of the day file. Nothing here reads
// the day file or the question history on the calling thread, nor waits for another
// writer of a file. Nothing here throws.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tidewell {

using TextFn = std::function<void(const std::string&)>;

class EngineProtocol {
 public:
  virtual ~EngineProtocol() = default;

  virtual void refresh() = 0;
  virtual void refreshIfStale() = 0;
  virtual void launch(const std::string& id) = 0;
  virtual void launch(const std::string& id, const std::string& context) = 0;
  virtual void launch(const std::string& id, const std::string& context,
                      const std::optional<std::string>& prompt) = 0;
  virtual void agentRun(const std::string& id) = 0;
  virtual void stop(const std::string& id) = 0;
  virtual void trackSession(const std::string& id, const std::string& session,
                            const std::string& terminal, const std::string& folder,
                            const std::string& prompt) = 0;
  // `progress` gets each step's JSON text, `done` the answer's once.
  virtual void ask(const std::string& question, TextFn progress, TextFn done) = 0;
  // `done` may be called again later with a fuller result.
  virtual void search(const std::string& query, const std::optional<std::string>& app,
                      TextFn done) = 0;
  // `done` gets the past questions and answers, a JSON array text ("[]" when none).
  virtual void askHistory(TextFn done) = 0;
  // `done` gets nothing once the history is empty, else why it is not (as the user reads
  // it).
  virtual void clearAskHistory(std::function<void(const std::optional<std::string>&)> done) = 0;
  // `done` gets the item's context as Markdown; "" for an unknown id.
  virtual void copyContext(const std::string& id, TextFn done) = 0;
  // `update` gets the day strip of "yyyy-MM-dd", at once from a cache or later.
  virtual void loadDay(const std::string& day, TextFn update) = 0;
};

// The engine's optional capability of applying or undoing a use case on an item.
class UseCaseActions {
 public:
  virtual ~UseCaseActions() = default;
  // `action` is "apply" or "undo"; returns at once, the outcome goes to the day file.
  virtual void useCase(const std::string& action, const std::string& id) = 0;
};

}  // namespace tidewell
