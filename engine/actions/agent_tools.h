// AgentTools and AgentCatalog: how the tool agent names the user's MCP tools
// ("mcp__<server>__<tool>"), which of them the `claude` tool reports as connected,
// how they are listed for the planner, and the executor's command line that allows
// exactly the tools of an approved plan and denies everything else.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "day/agent_plan.h"

namespace tidewell {

namespace AgentTools {

inline constexpr std::string_view prefix = "mcp__";
// Steps kept of a plan at most.
inline constexpr size_t maxSteps = 12;

// The built-in tools of the `claude` tool the executor never gets.
const std::vector<std::string>& builtInDenied();

std::string name(std::string_view server, std::string_view tool);
// (server, tool) of a full name; nothing unless it is "mcp__" + server + "__" + tool
// with both parts non-empty (split at the first "__" after the prefix).
std::optional<std::pair<std::string, std::string>> split(std::string_view name);
// ASCII letters, digits, "_" and "-" kept; every other character becomes "_".
std::string normalizedServer(std::string_view server);
// The names that split, without repeats, sorted.
std::vector<std::string> available(const std::vector<std::string>& names);
// The plan's tool names found in `available`, without repeats, sorted.
std::vector<std::string> allowedTools(const AgentPlan& plan,
                                      const std::vector<std::string>& available);
// Each tool name of the plan with the number of steps that use it.
std::map<std::string, int> callLimits(const AgentPlan& plan);
// The executor's arguments: print mode, stream-json, no built-in tools, `allowed`
// allowed, and denied: the built-in tools, every server of `servers` and of
// `catalog` (normalised) no allowed tool belongs to, and every other tool of `catalog`
// on a server of an allowed tool.
std::vector<std::string> executorArguments(const std::string& model, const std::string& system,
                                           const std::vector<std::string>& allowed,
                                           const std::vector<std::string>& catalog,
                                           const std::vector<std::string>& servers, int maxTurns);

}  // namespace AgentTools

// The user's MCP tools as the `claude` tool reports them at start-up.
struct AgentCatalog {
  std::vector<std::string> tools;    // full names, unique, sorted
  std::vector<std::string> servers;  // connected servers, in the event's order
  std::vector<std::string> pending;  // servers in any other state

  // The catalogue of a start-up line ({"type":"system","subtype":"init",...});
  // nothing for any other line. Throws LimitReached for a line of more JSON values
  // than an event may hold (StreamEvents::event).
  static std::optional<AgentCatalog> parse(std::string_view line);
  // "- server: tool, tool" per server, servers sorted, lines joined by "\n".
  std::string promptList() const;

  bool operator==(const AgentCatalog&) const = default;
};

}  // namespace tidewell
