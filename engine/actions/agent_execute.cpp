// AgentFlow::execute: one run of an approved plan with the `claude` tool.
#include <cmath>
#include <set>

#include "actions/agent_error.h"
#include "actions/agent_flow.h"
#include "actions/agent_process.h"
#include "actions/agent_prompts.h"
#include "actions/agent_stream.h"
#include "actions/deliverable_files.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/text.h"
#include "llm/claude_cli.h"
#include "privacy/secrets.h"

namespace tidewell {
namespace {

constexpr int kMaxTurns = 30;
constexpr size_t kErrorDetail = 300;
constexpr size_t kRunText = 16000;
// Seconds. An event that arrives this long or less after the last write gets no write of its own,
// so a burst of output does not become a burst of store updates.
constexpr double kWriteGap = 0.25;

std::string counted(size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The separator depends on `out` being non-empty, so leading empty parts vanish: {"", "a"} gives
// "a", while {"a", "", "b"} keeps its blank line.
std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "\n") + p;
  return out;
}

// Closes steps that would otherwise look as if they were still going on after the run; steps in
// another state, such as "error", keep it.
void settle(std::vector<RunStep>& steps) {
  for (RunStep& s : steps) {
    if (s.state == "active") s.state = "done";
  }
}

double progress(int tools) {
  // Starts at the 0.45 that execute() stores and climbs more slowly with each call: 1 call gives
  // 0.54, 5 give 0.77, 10 give 0.88. The cap leaves 1.0 to the write that reports success.
  double p = std::min(0.45 + 0.5 * (1 - std::exp(-tools / 5.0)), 0.95);
  return std::round(p * 100) / 100;
}

// The executor's outcome as an error, or nothing when the run succeeded.
std::optional<EngineError> outcome(const AgentStream& stream, const AgentProcess::Result& run,
                                   double timeout) {
  // The order of the checks picks the message. Exceeding the limit makes execute() kill the tool,
  // so that cause is tested before the exit status, which would only show the signal.
  std::optional<std::string> problem = stream.problem();
  if (problem && stream.exceeded()) return EngineError::llm(*problem);
  if (run.status == -1)
    return EngineError::llm("Timed out after " + std::to_string(static_cast<long long>(timeout)) +
                            " s: the tools did not answer. The process was stopped.");
  if (stream.failure()) return EngineError::llm(Text::prefix(*stream.failure(), kErrorDetail));
  if (problem) return EngineError::llm(*problem);
  // A nonzero exit counts only if the stream never finished; after a finished stream the status is
  // ignored.
  if (run.status != 0 && !stream.finished())
    return EngineError::llm("claude exited " + std::to_string(run.status) + ": " + run.error);
  return std::nullopt;
}

}  // namespace

Item AgentFlow::execute(const std::string& id, std::stop_token stop) {
  if (!enabled(config_)) throw AgentError::disabled();
  const std::optional<Item> item = store_.item(id);
  // Only "proposed" passes, and the state is "running" from the first write on, so a plan is good
  // for one run: a later call is refused, whether the run is going, done, failed or cancelled.
  if (!item || !item->run || !item->run->plan || item->run->plan->state != "proposed" ||
      item->run->plan->steps.empty())
    throw AgentError::notApproved();
  const std::optional<std::string> claude = ClaudeCLI::locate();
  if (!claude) throw EngineError::noBackend();

  const Date start = now_();
  AgentPlan plan = *item->run->plan;
  std::vector<RunStep> steps = item->run->steps.value_or(std::vector<RunStep>{});
  steps.push_back(step("you", "Approved the plan · " + counted(plan.steps.size(), "step")));
  plan.state = "running";
  store_.update(id, [&](Item& it) {
    it.status = "running";
    it.who = "agent";
    if (!it.run) return;
    it.run->steps = steps;
    it.run->plan = plan;
    it.run->progress = 0.45;
    // The marks of an earlier ending go, or the running item would still show them.
    it.run->stopped.reset();
    it.run->error.reset();
    it.run->ended.reset();
  });

  try {
    const AgentCatalog tools =
        catalog ? *catalog : AgentCatalogLoader::load(*claude, config_.modelID(), stop);
    const std::vector<std::string> allowed = AgentTools::allowedTools(plan, tools.tools);
    // A set, because several steps may name one tool: steps naming A, A and B need two allowed
    // tools. With fewer, the plan could not be carried out whole, so it fails before the executor
    // starts.
    std::set<std::string> named;
    for (const AgentStep& s : plan.steps) named.insert(s.name());
    if (allowed.size() < named.size()) throw AgentError::emptyPlan();

    std::vector<std::string> servers = tools.servers;
    servers.insert(servers.end(), tools.pending.begin(), tools.pending.end());
    const std::vector<std::string> args = AgentTools::executorArguments(
        config_.modelID(), AgentPrompts::executeSystem(), allowed, tools.tools, servers, kMaxTurns);
    const std::string input = AgentPrompts::execute(plan, task(*item, std::nullopt, now_()));
    steps.push_back(step("sent",
                         "Started Claude with " + counted(allowed.size(), "tool") + " allowed",
                         lines(allowed)));

    // Gets the steps so far because its own list later replaces the run's list whole.
    AgentStream stream(steps, plan, now_);
    std::optional<Date> lastWrite;
    // Store errors are swallowed: a missed progress write must not end a run whose tools are
    // already acting.
    auto writeSteps = [&](std::optional<double> p) {
      try {
        store_.update(id, [&](Item& it) {
          if (!it.run) return;
          it.run->steps = stream.steps();
          if (p) it.run->progress = *p;
        });
      } catch (const std::exception&) {
      }
    };
    auto onLine = [&](std::string_view line) {
      Json event = Json::parse(line, nullptr, false);
      // Lines that are not JSON objects are skipped; the parser is told not to throw, so a stray
      // line cannot break the run.
      if (!event.is_object()) return AgentProcess::Next::read;
      stream.handle(event);
      if (stream.exceeded()) {
        writeSteps(std::nullopt);
        return AgentProcess::Next::kill;
      }
      const Date at = now_();
      // With a write at 10.00 s, an event at 10.20 s is skipped and one at 10.30 s written.
      // Nothing is lost, since each write stores the stream's whole list; a finished stream is
      // written at once.
      if (lastWrite && Clock::seconds(at, *lastWrite) <= kWriteGap && !stream.finished())
        return AgentProcess::Next::read;
      lastWrite = at;
      writeSteps(progress(stream.tools()));
      return AgentProcess::Next::read;
    };
    AgentProcess::Result run = AgentProcess::run(*claude, args, input, timeout, onLine, stop);
    Cancelled::check(stop);
    steps = stream.steps();
    settle(steps);
    if (std::optional<EngineError> failed = outcome(stream, run, timeout)) throw *failed;

    std::string summary = Secrets::mask(Text::trim(stream.lastText()));
    if (summary.empty()) summary = "Done. The tools returned no summary.";
    const std::filesystem::path report = saveReport(summary, *item);
    log("agent: executed " + std::to_string(stream.tools()) + " tool calls in " +
        std::to_string(static_cast<long long>(Clock::seconds(now_(), start))) + " s");
    steps.push_back(step("saved", counted(stream.tools(), "tool call") + " made · summary saved",
                         report.string()));
    plan.state = "done";
    return store_.update(id, [&](Item& it) {
      it.status = "shipped";
      if (it.run) {
        it.run->progress = 1.0;
        it.run->steps = steps;
        // Only the run's copy is cut; the report and the deliverable get the whole summary.
        it.run->text = Text::prefix(summary, kRunText);
        it.run->tail.reset();
        it.run->plan = plan;
        it.run->ended = clock();
      }
      it.deliverable = DeliverableFiles::record(summary, report);
    });
  } catch (const std::exception& error) {
    // Any error after a stop request counts as the stop, since ending the tool can surface as some
    // other failure.
    const bool stopped = dynamic_cast<const Cancelled*>(&error) || stop.stop_requested();
    const std::string message = Secrets::mask(error.what());
    settle(steps);
    steps.push_back(stopped ? step("stopped", "Stopped. Tool calls already made are not undone.")
                            : step("error", "The plan didn’t finish",
                                   Text::prefix(message, kErrorDetail), "error"));
    plan.state = stopped ? "cancelled" : "failed";
    // If this write fails too, its error is dropped so that the caller still gets the first one.
    try {
      store_.update(id, [&](Item& it) {
        it.status = "unfinished";
        it.who = "me";
        if (!it.run) return;
        it.run->steps = steps;
        it.run->tail.reset();
        if (stopped)
          it.run->stopped = true;
        else
          it.run->error = message;
        it.run->plan = plan;
        it.run->ended = clock();
      });
    } catch (const std::exception&) {
    }
    if (stopped) throw Cancelled();
    throw;
  }
}

}  // namespace tidewell
