/*
 * Drives an item from a proposed plan to a finished report, in two separate calls that share state
 * only through the item in the store. plan() gathers evidence and tools, asks the model and stores
 * the parsed plan as "proposed"; execute() accepts nothing but that state and feeds the tool's
 * output lines through an AgentStream back into the item. Both check their preconditions before
 * the first write and do the rest inside a try block. Errors from there go to fail(), which
 * records the ending in the item and throws again.
 */
#include "actions/agent_flow.h"

#include <cmath>
#include <set>

#include "actions/agent_error.h"
#include "actions/agent_plan_parser.h"
#include "actions/agent_process.h"
#include "actions/agent_prompts.h"
#include "actions/agent_stream.h"
#include "actions/deliverable_files.h"
#include "actions/launcher.h"
#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/redact.h"
#include "common/secrets.h"
#include "common/text.h"
#include "day/context.h"
#include "day/item_run.h"
#include "llm/backends.h"
#include "llm/claude_cli.h"
#include "llm/stream_events.h"

namespace tidewell {
namespace {

// Limits for texts that are cut with Text::prefix: some go into prompts, others are only shown in
// the item's steps.
constexpr size_t kNote = 600;
constexpr size_t kReadQuote = 220;
constexpr size_t kTask = 12000;
constexpr size_t kQuote = 300;
constexpr size_t kErrorDetail = 300;
constexpr size_t kPrompt = 24000;
constexpr int kPlanTokens = 2000;

std::string counted(size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A separator is added only once `out` holds something, so leading empty parts leave no trace:
// {"", "x", "y"} with ", " gives "x, y".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
  return out;
}

// Gives nothing for a note that is absent or blank, so callers need not tell the two apart.
// Trimming comes before the cut, so leading spaces do not use up the length.
std::optional<std::string> note(const std::optional<std::string>& extra) {
  if (!extra) return std::nullopt;
  std::string trimmed = Text::prefix(Text::trim(*extra), kNote);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Writes that only touch the run leave an item whose run is gone alone.
void pushSteps(TodayStore& store, const std::string& id, const std::vector<RunStep>& steps) {
  // Planning goes on when a progress write fails; the later writes carry the full list of steps
  // again.
  try {
    store.update(id, [&](Item& it) {
      if (it.run) it.run->steps = steps;
    });
  } catch (const std::exception&) {
  }
}

constexpr int kMaxTurns = 30;
constexpr size_t kRunText = 16000;
// Seconds between progress writes in execute(); output that comes faster is gathered into the next
// write.
constexpr double kWriteGap = 0.25;

// Used once a run is over, when no step can still be active. plan() instead removes its active
// placeholder, as that stands for work that did not happen.
void settle(std::vector<RunStep>& steps) {
  for (RunStep& s : steps) {
    if (s.state == "active") s.state = "done";
  }
}

double progress(int tools) {
  // The value nears 0.95 but never passes it, however many calls are made: 0 calls give 0.45, 2
  // give 0.61, 5 give 0.77. It starts where execute() sets the bar, so the bar does not jump back.
  double p = std::min(0.45 + 0.5 * (1 - std::exp(-tools / 5.0)), 0.95);
  return std::round(p * 100) / 100;
}

// The plan with its model-written texts (summary, what, why, refused names) scanned.
AgentPlan hideSecrets(AgentPlan plan) {
  // Tool names in the steps are left as they are, because execute() later compares them with the
  // allowed tools.
  plan.summary = Secrets::mask(plan.summary);
  for (AgentStep& s : plan.steps) {
    s.what = Secrets::mask(s.what);
    s.why = Secrets::mask(s.why);
  }
  if (plan.dropped) {
    for (std::string& name : *plan.dropped) name = Secrets::mask(name);
  }
  return plan;
}

// The executor's outcome as an error, or nothing when the run succeeded.
std::optional<EngineError> outcome(const AgentStream& stream, const AgentProcess::Result& run,
                                   double timeout) {
  // Checked from the most specific cause to the least. After a kill for exceeding the limit the
  // exit status is only a consequence, and after a time-out (-1) the stream may merely be
  // incomplete, so both come before the stream's own failure.
  std::optional<std::string> problem = stream.problem();
  if (problem && stream.exceeded()) return EngineError::llm(*problem);
  if (run.status == -1)
    return EngineError::llm("Timed out after " + std::to_string(static_cast<long long>(timeout)) +
                            " s: the tools did not answer. The process was stopped.");
  if (stream.failure()) return EngineError::llm(Text::prefix(*stream.failure(), kErrorDetail));
  if (problem) return EngineError::llm(*problem);
  // The exit status matters only when the stream did not finish; a run that finished and then
  // exited with an error still counts as a success here.
  if (run.status != 0 && !stream.finished())
    return EngineError::llm("claude exited " + std::to_string(run.status) + ": " + run.error);
  return std::nullopt;
}

}  // namespace

RunStep AgentFlow::step(std::string k, std::string label, std::optional<std::string> detail,
                        std::string state) const {
  return RunStep::make(std::move(k), std::move(label), std::move(detail), {}, {}, clock(),
                       std::move(state));
}

std::string AgentFlow::clock() const { return Clock::formatter("HH:mm:ss").string(now_()); }

std::string AgentFlow::task(const Item& item, const std::optional<std::string>& extra, Date now) {
  // The cut applies to the item's Markdown alone. The note is added after it, so a long item
  // cannot push the person's words out of the prompt.
  std::string text =
      Text::prefix(Context::markdown(item, Context::capturedTimeline(item), true, now), kTask);
  if (auto added = note(extra)) text += "\n\nAdded by the person: " + *added;
  return text;
}

std::vector<AgentEvidence> AgentFlow::evidence(const Item& item,
                                               const std::vector<AgentHit>& hits) {
  std::vector<AgentEvidence> out;
  // The number comes from the size of the shared list, so ids run on across both sources: two
  // evidence entries and three hits become E1 to E2 and E3 to E5. Hits carry no frame.
  auto add = [&](const std::string& t, const std::string& app, const std::string& quote,
                 std::optional<int64_t> frame) {
    out.push_back({"E" + std::to_string(out.size() + 1), t, app,
                   Redact::pii(Text::prefix(quote, kQuote)), frame});
  };
  for (const Evidence& e : item.evidence) add(e.t, e.app, e.quote, e.frame_id);
  for (const AgentHit& h : hits) add(h.t, h.app, h.text, std::nullopt);
  return out;
}

Item AgentFlow::plan(const std::string& id, const std::optional<std::string>& extra,
                     std::stop_token stop) {
  // These checks stay ahead of the first write, so a refused call leaves the item untouched.
  if (!enabled(config_)) throw AgentError::disabled();
  const std::optional<Item> item = store_.item(id);
  if (!item) throw EngineError::notFound("item " + id);
  const std::optional<std::string> claude = ClaudeCLI::locate();
  if (!claude) throw EngineError::noBackend();

  const Date start = now_();
  std::optional<std::string> shownNote = note(extra);
  if (shownNote) shownNote = Secrets::mask(*shownNote);
  std::vector<RunStep> steps{step("you", "Agent · " + item->title, shownNote),
                             step("read", Launcher::firstStep(*item), {}, "active")};
  // Shows the launch at once, before any slow work. Progress moves from 0.02 here to 0.3 when the
  // model is asked and 0.4 when the plan is ready, just below the 0.45 at which execute() goes on.
  store_.update(id, [&](Item& it) {
    Run run;
    run.progress = 0.02;
    run.started = Clock::formatter("HH:mm").string(start);
    run.steps = steps;
    run.via = "cli";
    ItemRun::start(it, run);
  });

  try {
    // Each stage ends its "active" placeholder this way: the placeholder is the last element and
    // is replaced by the step that tells the result. A step pushed in between would be removed in
    // its place.
    steps.pop_back();
    std::vector<Evidence> newest = Launcher::evidenceOrder(*item);
    for (size_t i = 0; i < newest.size() && i < Launcher::kReadSteps; ++i) {
      const Evidence& e = newest[i];
      // Masking comes before the cut; the other way round, a secret cut in half might no longer be
      // recognised.
      RunStep read = step("read", "Read the " + e.t + " capture · " + e.app,
                          Text::prefix(Secrets::mask(e.quote), kReadQuote));
      read.frame_id = e.frame_id;
      read.app = e.app;
      steps.push_back(read);
    }
    steps.push_back(step("context", "Looking through your history…", {}, "active"));
    pushSteps(store_, id, steps);

    AgentRemember::Lookup find =
        lookup ? *lookup : AgentRemember::indexLookup(index_, now_(), words_);
    AgentRemember::Result recall =
        AgentRemember::run(AgentRemember::seeds(*item, words_), now_, find, words_);
    Cancelled::check(stop);
    steps.pop_back();
    std::optional<std::string> limit;
    // Recall that ends early is no failure: planning continues with the passages found, and the
    // step says which limit was met.
    if (recall.stopped != "done")
      limit = std::string("Stopped at the safety limit (") +
              (recall.stopped == "time" ? "time" : "lookups") + ").";
    steps.push_back(step("context",
                         "Remembered " + counted(recall.hits.size(), "passage") + " in " +
                             counted(recall.terms.size(), "lookup"),
                         limit));
    log("agent: remembered " + std::to_string(recall.hits.size()) + " in " +
        std::to_string(recall.terms.size()) + " lookups (" + recall.stopped + ")");
    steps.push_back(step("tool", "Checking your connected tools…", {}, "active"));
    pushSteps(store_, id, steps);

    const AgentCatalog tools =
        catalog ? *catalog : AgentCatalogLoader::load(*claude, config_.modelID(), stop);
    steps.pop_back();
    std::optional<std::string> pending;
    // Tool sets that are not ready are only reported; they do not hold up the plan.
    if (!tools.pending.empty()) pending = "Not ready: " + joined(tools.pending, ", ");
    steps.push_back(step("tool",
                         counted(tools.servers.size(), "connected tool set") + ", " +
                             std::to_string(tools.tools.size()) + " tools",
                         pending));

    // The same list goes into the prompt and to the parser, so an id such as "E3" that the model
    // cites is checked against the very entry it was shown.
    const std::vector<AgentEvidence> shown = evidence(*item, recall.hits);
    const std::string prompt = AgentPrompts::plan(
        task(*item, extra, now_()), AgentPrompts::memoryLines(shown), tools.promptList());
    steps.push_back(step("sent", "Asked Claude for a plan, with no tools",
                         std::to_string(Launcher::wordCount(prompt)) + " words"));
    steps.push_back(step("write", "Planning…", {}, "active"));
    // Only the stored copy of the prompt is cut to kPrompt; the model gets all of it.
    store_.update(id, [&](Item& it) {
      if (!it.run) return;
      it.run->steps = steps;
      it.run->prompt = Text::prefix(prompt, kPrompt);
      it.run->progress = 0.3;
    });

    std::shared_ptr<const LLMBackend> model = planner ? planner : Backends::pick("cli", config_);
    const std::string reply = model->complete(AgentPrompts::planSystem(), prompt,
                                              {kPlanTokens, Bound::kModelCallSeconds}, {}, stop);
    // A stop that came during the model call is honoured here, before a plan is stored that nobody
    // is waiting for.
    Cancelled::check(stop);
    // Secrets are masked before anything of the reply reaches the store, including the refused
    // names shown in the step below.
    AgentPlan proposed = hideSecrets(AgentPlanParser::parse(reply, tools.tools, shown));
    proposed.state = "proposed";
    steps.pop_back();
    std::optional<std::string> left;
    if (proposed.dropped) left = "Left out (not in your tools): " + joined(*proposed.dropped, ", ");
    steps.push_back(step(
        "plan", "Plan ready · " + counted(proposed.steps.size(), "step") + ". Nothing has run.",
        left));
    // The plan is stored in one update with its steps, so no reader of the item sees "Plan ready"
    // without the plan. The end time is cleared last, since the run is to go on in execute().
    return store_.update(id, [&](Item& it) {
      ItemRun::handBack(it);
      if (!it.run) return;
      it.run->steps = steps;
      it.run->plan = proposed;
      it.run->progress = 0.4;
      it.run->ended.reset();
    });
  } catch (const std::exception& error) {
    // The failure may come before or after a placeholder was replaced, so only a last step that is
    // still active is removed. fail() does not return, which is why nothing follows it.
    if (!steps.empty() && steps.back().state == "active") steps.pop_back();
    fail(id, steps, error, stop, "Stopped. Nothing was done.", "Couldn’t make a plan");
  }
}

Item AgentFlow::execute(const std::string& id, std::stop_token stop) {
  if (!enabled(config_)) throw AgentError::disabled();
  const std::optional<Item> item = store_.item(id);
  // A plan can be run once: the first write below turns "proposed" into "running", and no ending
  // sets it back. Running it again takes a new plan().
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
    ItemRun::resume(it);
    if (!it.run) return;
    it.run->steps = steps;
    it.run->plan = plan;
    it.run->progress = 0.45;
  });

  // The tool reports a call once it has started it, so the call that passed the
  // limit may be under way when the run is stopped.
  bool overLimit = false;
  try {
    const AgentCatalog tools =
        catalog ? *catalog : AgentCatalogLoader::load(*claude, config_.modelID(), stop);
    const std::vector<std::string> allowed = AgentTools::allowedTools(plan, tools.tools);
    // Counts distinct tools, since a plan may use one tool in several steps: steps naming A, B and
    // A need two. If a tool has gone since planning, `allowed` is too short and the run ends
    // before the executor starts.
    std::set<std::string> named;
    for (const AgentStep& s : plan.steps) named.insert(s.name());
    if (allowed.size() < named.size()) throw AgentError::emptyPlan();

    // Tool sets still pending are passed on too, as they were not ready when the catalogue was
    // read.
    std::vector<std::string> servers = tools.servers;
    servers.insert(servers.end(), tools.pending.begin(), tools.pending.end());
    const std::vector<std::string> args = AgentTools::executorArguments(
        config_.modelID(), AgentPrompts::executeSystem(), allowed, tools.tools, servers, kMaxTurns);
    const std::string input = AgentPrompts::execute(plan, task(*item, std::nullopt, now_()));
    steps.push_back(step("sent",
                         "Started Claude with " + counted(allowed.size(), "tool") + " allowed",
                         Secrets::mask(joined(allowed, "\n"))));

    // The steps so far go in first, because writeSteps stores the stream's list in place of the
    // run's.
    AgentStream stream(steps, plan, now_);
    std::optional<Date> lastWrite;
    // Without a value the progress stays as it is, as when the run is killed. Store errors are
    // dropped, so a failed display update does not end a run in the middle of its tool calls.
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
    // Called on this thread while AgentProcess::run waits for output, so it can use the stream and
    // `lastWrite` by reference without a lock.
    auto onLine = [&](std::string_view line) {
      const std::optional<Json> event = StreamEvents::event(line);
      if (!event) return AgentProcess::Next::read;
      stream.handle(*event);
      // Tested right after each event and ahead of the write interval, so the kill is not delayed;
      // the last steps are written first because no further line will arrive.
      if (stream.exceeded()) {
        writeSteps(std::nullopt);
        return AgentProcess::Next::kill;
      }
      const Date at = now_();
      // The first event is written at once, as `lastWrite` is empty. After a write at 5.00 s, one
      // at 5.25 s still waits and one at 5.26 s is written with everything gathered since.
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
    // Has to be set before outcome() throws, or the handler would not know that the limit was
    // passed.
    overLimit = stream.exceeded().has_value();
    if (std::optional<EngineError> failed = outcome(stream, run, timeout)) throw *failed;

    std::string summary = Secrets::mask(Text::trim(stream.lastText()));
    if (summary.empty()) summary = "Done. The tools returned no summary.";
    // The report is written before the item is marked as shipped, so a file error turns into a
    // failed run and not into an item without its report.
    const std::filesystem::path report = saveReport(summary, *item);
    log("agent: executed " + std::to_string(stream.tools()) + " tool calls in " +
        std::to_string(static_cast<long long>(Clock::seconds(now_(), start))) + " s");
    steps.push_back(step("saved", counted(stream.tools(), "tool call") + " made · summary saved",
                         report.string()));
    plan.state = "done";
    return store_.update(id, [&](Item& it) {
      ItemRun::ship(it, DeliverableFiles::record(summary, report), clock());
      if (!it.run) return;
      it.run->steps = steps;
      it.run->text = Text::prefix(summary, kRunText);
      it.run->tail.reset();
      it.run->plan = plan;
    });
  } catch (const std::exception& error) {
    settle(steps);
    // The callback sees the run after fail() has stored the steps, so the last one is the closing
    // step just added, and the remark about a further call lands there. A stopped run does not get
    // it, as its label already speaks of calls made.
    fail(id, steps, error, stop, "Stopped. Tool calls already made are not undone.",
         "The plan didn’t finish", [&](Run& run, bool stopped) {
           if (overLimit && !stopped && run.steps)
             run.steps->back().detail = run.steps->back().detail.value_or("") +
                                        " One call beyond the approved count may already have "
                                        "started.";
           run.tail.reset();
           plan.state = stopped ? "cancelled" : "failed";
           run.plan = plan;
         });
  }
}

void AgentFlow::fail(const std::string& id, std::vector<RunStep> steps, const std::exception& error,
                     const std::stop_token& stop, const std::string& stoppedLabel,
                     const std::string& errorLabel,
                     const std::function<void(Run&, bool stopped)>& more) const {
  // A pending stop decides even if the error is of another type, because breaking off the work can
  // show up as an ordinary failure.
  const bool stopped = dynamic_cast<const Cancelled*>(&error) || stop.stop_requested();
  const std::string message = Secrets::mask(error.what());
  // The step shows at most 300 characters of the message; the run is given the whole masked text.
  steps.push_back(stopped
                      ? step("stopped", stoppedLabel)
                      : step("error", errorLabel, Text::prefix(message, kErrorDetail), "error"));
  // A store error here is swallowed, so the original failure is the one the caller sees.
  try {
    store_.update(id, [&](Item& it) {
      ItemRun::endedEarly(it, stopped, message, clock());
      if (!it.run) return;
      it.run->steps = steps;
      // Runs last, so that it can change what was just stored, such as the closing step.
      if (more) more(*it.run, stopped);
    });
  } catch (const std::exception&) {
  }
  if (stopped) throw Cancelled();
  // Throws the exception now being handled, with its type intact. This works only while a handler
  // is active, so fail() must be called from inside a catch block; elsewhere it would end the
  // program.
  throw;
}

std::string AgentFlow::reportTrailer(const Item& item) {
  return "\n\n---\n_Tidewell · agent run · " + item.title +
         " · done with the tools of the plan you approved._\n";
}

// Throws on a file error, which execute() relies on to record the run as failed.
std::filesystem::path AgentFlow::saveReport(const std::string& summary, const Item& item) const {
  return DeliverableFiles::write(item.id, summary + reportTrailer(item), now_());
}

}  // namespace tidewell
