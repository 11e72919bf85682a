// AgentFlow: the tool agent on one item of the day. plan() recalls related passages
// from the history, lists the user's connected MCP tools through the `claude` tool,
// has Claude propose an ordered plan over them and stores it in the item's run as
// "proposed"; nothing runs. execute() runs an approved ("proposed") plan once with
// the `claude` tool, allowing only the plan's tools, each at most as often as the
// plan names it, mirrors the run into the item and saves Claude's summary as the
// item's report. Every stage is a run step of the item, written through the store;
// every outcome, failures and stops included, is written into the item before the
// call returns or throws. A stop (the token) ends the `claude` tool's run.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "actions/agent_remember.h"
#include "actions/agent_tools.h"
#include "day/agent_plan.h"
#include "day/clock.h"
#include "day/config.h"
#include "day/item.h"
#include "day/today_store.h"
#include "llm/llm_backend.h"

namespace tidewell {

class AgentFlow {
 public:
  // Seconds the executor may run.
  static constexpr double executorTimeout = 600;

  // Writes the item through `store` and recalls passages from `index`.
  AgentFlow(TodayStore& store, SearchIndex& index, Config config, AgentRemember::Words words,
            NowFn now = Clock::now)
      : store_(store),
        index_(index),
        config_(std::move(config)),
        words_(std::move(words)),
        now_(std::move(now)) {}

  // Log sink ("agent: …" lines); does nothing until the owner points it somewhere.
  std::function<void(const std::string&)> log = [](const std::string&) {};
  // Stand-ins; when absent: the history index over the 7 days before the launch,
  // the tools the `claude` tool reports, the `claude` tool as the planner.
  std::optional<AgentRemember::Lookup> lookup;
  std::optional<AgentCatalog> catalog;
  std::shared_ptr<const LLMBackend> planner;
  double timeout = executorTimeout;

  // Plans item `id`; `extra` is the user's note for this launch. Returns the item
  // with its proposed plan. Before anything is written it throws AgentError::disabled
  // (agent mode off), EngineError::notFound("item <id>") and EngineError::noBackend
  // (no `claude` tool); afterwards every failure is written into the item and thrown
  // again, a stop as Cancelled.
  Item plan(const std::string& id, const std::optional<std::string>& extra,
            std::stop_token stop = {});
  // Runs the item's proposed plan. Throws AgentError::disabled, AgentError::notApproved
  // and EngineError::noBackend before anything is written; afterwards as plan().
  Item execute(const std::string& id, std::stop_token stop = {});

  static bool enabled(const Config& config) { return config.agentMode(); }
  // The task text: the item's Markdown with its captured text (12000 characters at
  // most), then the user's note.
  static std::string task(const Item& item, const std::optional<std::string>& extra, Date now);
  // The item's evidence, then the recalled passages, numbered "E1", "E2", … with their
  // quotes cut and masked.
  static std::vector<AgentEvidence> evidence(const Item& item, const std::vector<AgentHit>& hits);
  // The closing line of a report.
  static std::string reportTrailer(const Item& item);
  // Writes the report (the summary and its closing line) as the item's file of
  // today; throws FileError, also when the id cannot name a single file.
  std::filesystem::path saveReport(const std::string& summary, const Item& item) const;

 private:
  RunStep step(std::string k, std::string label, std::optional<std::string> detail = {},
               std::string state = "done") const;
  std::string clock() const;
  // Ends a planning or a run that failed or was stopped, from inside its catch: the
  // closing step, the item handed back to the user (`more` adds to the run), then
  // Cancelled for a stop, else the error again.
  [[noreturn]] void fail(const std::string& id, std::vector<RunStep> steps,
                         const std::exception& error, const std::stop_token& stop,
                         const std::string& stoppedLabel, const std::string& errorLabel,
                         const std::function<void(Run&, bool stopped)>& more = {}) const;

  TodayStore& store_;
  SearchIndex& index_;
  Config config_;
  AgentRemember::Words words_;
  NowFn now_;
};

}  // namespace tidewell
