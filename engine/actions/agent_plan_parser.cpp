/*
 * Checks the shape of the whole reply first, then judges its steps one at a time. A wrong shape
 * throws and gives no plan, while a refused step only leaves a label behind and the loop goes on.
 * A step that passes has its texts cut to length and its evidence ids added to a shared set. That
 * set then picks which evidence entries are copied into the plan.
 */
#include "actions/agent_plan_parser.h"

#include <set>

#include "actions/agent_error.h"
#include "actions/agent_tools.h"
#include "common/json_io.h"
#include "common/text.h"
#include "llm/json_extract.h"

namespace tidewell::AgentPlanParser {
namespace {

constexpr size_t kWhat = 300;
constexpr size_t kWhy = 400;
constexpr size_t kSummary = 400;
constexpr std::string_view kStepDot = " · ";

// Accepts an id as a string or as a whole number, so 2 and "E2" both give "E2". Other types and
// ids not in `known` are skipped without refusing the step. An id repeated in the step stays
// repeated.
std::vector<std::string> evidenceIds(const Json& step, const std::set<std::string>& known) {
  std::vector<std::string> out;
  auto ids = step.find("evidence_ids");
  if (ids == step.end() || !ids->is_array()) return out;
  for (const Json& id : *ids) {
    std::string value;
    if (id.is_string())
      value = id.get<std::string>();
    else if (id.is_number_integer())
      value = "E" + std::to_string(id.get<int64_t>());
    else
      continue;
    if (known.contains(value)) out.push_back(value);
  }
  return out;
}

// The label of a refused step, or nothing when the step passes.
std::optional<std::string> refusal(const std::string& server, const std::string& tool,
                                   const std::string& what, const std::set<std::string>& offered) {
  // The order of these tests decides the label: a step with only the tool "search" gives " ·
  // search", and one with only a server gives the server followed by the dot.
  if (server.empty() && tool.empty()) return "(unnamed)";
  if (server.empty()) return std::string(kStepDot) + tool;
  std::string label = server + std::string(kStepDot) + tool;
  if (tool.empty() || !offered.contains(AgentTools::name(server, tool))) return label;
  if (what.empty()) return label + " (no description)";
  return std::nullopt;
}

}  // namespace

AgentPlan parse(const std::string& reply, const std::vector<std::string>& available,
                const std::vector<AgentEvidence>& evidence) {
  Json value;
  try {
    value = JSONExtract::object(reply);
  } catch (const std::exception&) {
    throw AgentError::badPlan("no JSON found");
  }
  auto steps = value.is_object() ? value.find("steps") : value.end();
  if (!value.is_object() || steps == value.end() || !steps->is_array())
    throw AgentError::badPlan("no steps");
  // Checked before the main loop, so one entry that is not an object rejects the whole reply, even
  // when the others are good.
  for (const Json& step : *steps) {
    if (!step.is_object()) throw AgentError::badPlan("no steps");
  }

  const std::set<std::string> offered(available.begin(), available.end());
  std::set<std::string> known;
  for (const AgentEvidence& e : evidence) known.insert(e.id);

  AgentPlan plan{"proposed", {}, {}, {}, std::nullopt};
  std::vector<std::string> dropped;
  std::set<std::string> cited;
  for (const Json& step : *steps) {
    std::string server = Text::trimSpaces(JsonIO::stringOr(step, "server"));
    std::string tool = Text::trimSpaces(JsonIO::stringOr(step, "tool"));
    std::string what = Text::trim(JsonIO::stringOr(step, "what"));
    if (auto label = refusal(server, tool, what, offered)) {
      dropped.push_back(*label);
      continue;
    }
    std::vector<std::string> ids = evidenceIds(step, known);
    cited.insert(ids.begin(), ids.end());
    plan.steps.push_back({server, tool, Text::prefix(what, kWhat),
                          Text::prefix(Text::trim(JsonIO::stringOr(step, "why")), kWhy),
                          std::move(ids)});
  }
  if (plan.steps.empty()) throw AgentError::emptyPlan();
  if (plan.steps.size() > AgentTools::maxSteps) plan.steps.resize(AgentTools::maxSteps);
  plan.summary = Text::prefix(Text::trim(JsonIO::stringOr(value, "summary")), kSummary);
  // Walking the evidence rather than the cited ids keeps the caller's order and adds an entry
  // once, however many steps cite it.
  for (const AgentEvidence& e : evidence) {
    if (cited.contains(e.id)) plan.evidence.push_back(e);
  }
  if (!dropped.empty()) plan.dropped = std::move(dropped);
  return plan;
}

}  // namespace tidewell::AgentPlanParser
