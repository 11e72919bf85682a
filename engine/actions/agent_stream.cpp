/*
 * Keeps one run's state while the executor's events come in, one per call of handle(). A "result"
 * event goes to result(), and the content blocks of assistant and user messages go to text(),
 * toolUse() or toolResult(). toolUse() appends an "active" step that carries the call's id, and
 * toolResult() later finds that step by the id and closes it, so events have to arrive in stream
 * order. The counters filled on the way are what problem() turns into one sentence.
 */
#include "actions/agent_stream.h"

#include "actions/agent_tools.h"
#include "actions/session_tail.h"
#include "common/json_io.h"
#include "common/secrets.h"
#include "common/text.h"

namespace tidewell {
namespace {

constexpr size_t kLabel = 160;
constexpr size_t kInput = 400;
constexpr size_t kResult = 500;
constexpr size_t kText = 3000;

// Masks before cutting: cut first, a credential could lose the part by which the mask recognises
// it.
std::string masked(std::string_view text, size_t limit) {
  return SessionTail::cut(Secrets::mask(text), limit);
}

// A value of another type counts as missing, so get() is reached only for a string and cannot
// throw a type error.
std::optional<std::string> string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool isTrue(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string plural(int n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Skips empty lines: "\n\nHi\nthere" gives "Hi". A text of nothing but line breaks comes back
// unchanged.
std::string firstLine(const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) return text.substr(start, end - start);
    start = end + 1;
  }
  return text;
}

std::string withoutStars(std::string text) {
  for (size_t at; (at = text.find("**")) != std::string::npos;) text.erase(at, 2);
  return text;
}

}  // namespace

// emplace() keeps the first entry, so when two steps use the same tool, the first step's words
// label each of its calls, while limits_ counts both steps.
AgentStream::AgentStream(std::vector<RunStep> steps, const AgentPlan& plan, NowFn now)
    : steps_(std::move(steps)), now_(std::move(now)), limits_(AgentTools::callLimits(plan)) {
  for (const AgentStep& step : plan.steps) whatByTool_.emplace(step.name(), step.what);
}

std::string AgentStream::displayName(const std::string& name) {
  auto parts = AgentTools::split(name);
  return parts ? parts->first + " · " + parts->second : name;
}

std::string AgentStream::clock() const { return Clock::formatter("HH:mm:ss").string(now_()); }

void AgentStream::handle(const Json& event) {
  if (!event.is_object()) return;
  const std::string type = string(event, "type").value_or("");
  if (type == "result") return result(event);
  if (type != "assistant" && type != "user") return;
  auto message = event.find("message");
  if (message == event.end() || !message->is_object()) return;
  auto content = message->find("content");
  if (content == message->end() || !content->is_array()) return;
  // Checked in a loop of its own, before any block is applied, so a malformed event is not left
  // half counted.
  for (const Json& block : *content) {
    if (!block.is_object()) return;  // not a list of objects: no blocks at all
  }
  // Taken before the loop, so only the event that passes the limit is cut short. Later events are
  // read to their end, and results of earlier calls still close their steps.
  const bool withinLimits = !exceeded_;
  for (const Json& block : *content) {
    // A call past the limits stops the run: the rest of its event does not count.
    if (withinLimits && exceeded_) return;
    const std::string kind = string(block, "type").value_or("");
    if (type == "assistant" && kind == "text")
      text(block);
    else if (type == "assistant" && kind == "tool_use")
      toolUse(block);
    else if (type == "user" && kind == "tool_result")
      toolResult(block);
  }
}

void AgentStream::text(const Json& block) {
  std::string said = Text::trim(string(block, "text").value_or(""));
  if (said.empty()) return;
  // Set before the cap is tested, so the last text stays current even when no more "say" steps are
  // added.
  lastText_ = said;
  if (++says_ > kMaxSays) return;
  std::string first = firstLine(said);
  std::optional<std::string> detail;
  if (Text::count(said) > Text::count(first)) detail = masked(said, kText);
  steps_.push_back(
      RunStep::make("say", masked(withoutStars(first), kLabel), detail, {}, {}, clock(), "done"));
}

void AgentStream::toolUse(const Json& block) {
  ++tools_;
  const std::string name = string(block, "name").value_or("tool");
  const std::string shown = masked(displayName(name), kLabel);
  auto limit = limits_.find(name);
  // A tool outside the plan has limit 0, so its first call is already too many; one used by two
  // steps passes on its third. The count goes up even after exceeded_ is set, but the first
  // offender's name stays.
  if (++calls_[name] > (limit == limits_.end() ? 0 : limit->second) && !exceeded_)
    exceeded_ = shown;

  auto input = block.find("input");
  const std::string inputText =
      input != block.end() && input->is_object() ? JsonIO::compact(*input) : "{}";
  std::string detail = shown;
  if (inputText != "{}") detail += "\n" + masked(inputText, kInput);
  auto what = whatByTool_.find(name);
  std::string label = what != whatByTool_.end() ? what->second : "Used " + shown;
  steps_.push_back(RunStep::make("tool", masked(label, kLabel), detail, {}, masked(name, kLabel),
                                 clock(), "active", string(block, "id")));
}

// Searches from the newest step back, so a repeated id closes the latest call. A result without an
// id, or with one no step carries, is dropped and does not count as an error.
void AgentStream::toolResult(const Json& block) {
  std::optional<std::string> id = string(block, "tool_use_id");
  if (!id) return;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->ref != id) continue;
    bool failed = isTrue(block, "is_error");
    if (failed) ++toolErrors_;
    step->state = failed ? "error" : "done";
    auto content = block.find("content");
    step->out =
        masked(SessionTail::resultText(content == block.end() ? nullptr : &*content), kResult);
    return;
  }
}

void AgentStream::result(const Json& event) {
  finished_ = true;
  auto denials = event.find("permission_denials");
  // Assigned, not added: the count is that of the latest result event.
  denials_ = denials != event.end() && denials->is_array() ? static_cast<int>(denials->size()) : 0;
  std::optional<std::string> subtype = string(event, "subtype");
  std::optional<std::string> text = string(event, "result");
  bool failed = isTrue(event, "is_error") || (subtype && *subtype != "success");
  if (failed) {
    // The reason falls back from the result's text to the subtype, then to "error". A successful
    // result with empty text leaves lastText_ at what was said last.
    failure_ = text && !text->empty() ? *text : subtype ? *subtype : "error";
  } else if (text && !text->empty()) {
    lastText_ = *text;
  }
}

// Reports one problem only, in this order, so a passed limit hides refusals and failed calls.
// failure_ is not consulted here; callers read it through failure().
std::optional<std::string> AgentStream::problem() const {
  if (exceeded_) return "Stopped: " + *exceeded_ + " was called more often than the plan allows.";
  if (denials_ >= 1)
    return "Claude was refused " + plural(denials_, "tool call") + " that were not in the plan.";
  if (toolErrors_ >= 1) return plural(toolErrors_, "tool call") + " returned an error.";
  if (tools_ == 0) return "Claude made no tool call, so nothing was done.";
  return std::nullopt;
}

}  // namespace tidewell
