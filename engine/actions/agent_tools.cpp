/*
 * Builds and takes apart full MCP tool names and derives from them what an executor may call.
 * AgentCatalog::parse() reads the tools and servers from the start-up line, allowedTools() keeps
 * the plan's tools that are among them, and executorArguments() turns the outcome into allow and
 * deny lists. callLimits() gives the matching number of calls per tool. Names pass through sets
 * and maps on the way, which removes repeats and makes the order independent of the input's.
 */
#include "actions/agent_tools.h"

#include <cctype>
#include <set>

#include "common/json_io.h"
#include "llm/stream_events.h"

namespace tidewell {
namespace AgentTools {
namespace {

// The separator depends on `out` being non-empty, so empty parts at the front leave none: {"",
// "a"} gives "a", but {"a", "", "b"} with "," gives "a,,b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::set<std::string> serversOf(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& n : names) {
    if (auto parts = split(n)) out.insert(parts->first);
  }
  return out;
}

}  // namespace

const std::vector<std::string>& builtInDenied() {
  static const std::vector<std::string> names{"Bash",         "Edit",     "Write",     "MultiEdit",
                                              "NotebookEdit", "WebFetch", "WebSearch", "Task"};
  return names;
}

std::string name(std::string_view server, std::string_view tool) {
  return std::string(prefix) + std::string(server) + "__" + std::string(tool);
}

std::optional<std::pair<std::string, std::string>> split(std::string_view name) {
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  size_t at = rest.find("__");
  // "mcp__a__b__c" leaves "a__b__c" and splits into "a" and "b__c". "mcp____x" has no server (at
  // is 0) and "mcp__a__" no tool (at + 2 is the size 3), so both give nothing. A server name that
  // itself holds "__" therefore does not survive name() followed by split().
  if (at == std::string_view::npos || at == 0 || at + 2 == rest.size()) return std::nullopt;
  return std::make_pair(std::string(rest.substr(0, at)), std::string(rest.substr(at + 2)));
}

std::string normalizedServer(std::string_view server) {
  std::string out;
  bool inSequence = false;
  // The bytes are read as unsigned because isalnum() is undefined for negative values, and c <
  // 0x80 keeps the locale from letting other letters through.
  for (unsigned char c : server) {
    // One "_" per character: the continuation bytes of a UTF-8 sequence add none.
    bool continuation = (c & 0xC0) == 0x80;
    if (std::isalnum(c) && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else if (!(continuation && inSequence)) {
      out += '_';
    }
    // Stays true through all bytes of a multi-byte character: "é 1" is C3 A9 20 31, where C3 gives
    // "_", A9 nothing, the space "_" and "1" itself, so "__1". A continuation byte right after
    // ASCII still gets its own "_".
    inSequence = c >= 0x80;
  }
  return out;
}

std::vector<std::string> available(const std::vector<std::string>& names) {
  std::set<std::string> out;
  for (const std::string& n : names) {
    if (split(n)) out.insert(n);
  }
  return {out.begin(), out.end()};
}

std::vector<std::string> allowedTools(const AgentPlan& plan,
                                      const std::vector<std::string>& available) {
  std::set<std::string> offered(available.begin(), available.end());
  std::set<std::string> out;
  for (const AgentStep& step : plan.steps) {
    if (offered.contains(step.name())) out.insert(step.name());
  }
  return {out.begin(), out.end()};
}

std::map<std::string, int> callLimits(const AgentPlan& plan) {
  std::map<std::string, int> out;
  // operator[] starts a new name at 0, so a tool used by two steps ends at 2. AgentStream holds
  // the run to these numbers.
  for (const AgentStep& step : plan.steps) ++out[step.name()];
  return out;
}

std::vector<std::string> executorArguments(const std::string& model, const std::string& system,
                                           const std::vector<std::string>& allowed,
                                           const std::vector<std::string>& catalog,
                                           const std::vector<std::string>& servers, int maxTurns) {
  const std::set<std::string> allowedServers = serversOf(allowed);
  std::set<std::string> all;
  // A server reported as "My Server" becomes "My_Server", the form that can stand in a tool name.
  // The set merges it with the same server found through the catalog.
  for (const std::string& s : servers) all.insert(normalizedServer(s));
  for (const std::string& s : serversOf(catalog)) all.insert(normalizedServer(s));

  // A server without an allowed tool is denied whole. One with an allowed tool cannot be, as that
  // would cover the allowed tool too, so its other tools are denied one by one. With "mcp__a__x"
  // allowed and "mcp__a__y" and "mcp__b__z" also in the catalog, the list is the built-in names,
  // "mcp__b" and "mcp__a__y".
  std::vector<std::string> deny = builtInDenied();
  for (const std::string& s : all) {
    if (!allowedServers.contains(s)) deny.push_back(std::string(prefix) + s);
  }
  const std::set<std::string> allowedSet(allowed.begin(), allowed.end());
  std::set<std::string> deniedTools;
  for (const std::string& tool : catalog) {
    auto parts = split(tool);
    if (parts && !allowedSet.contains(tool) && allowedServers.contains(parts->first))
      deniedTools.insert(tool);
  }
  deny.insert(deny.end(), deniedTools.begin(), deniedTools.end());

  // A flag's value is the element right after it, which is why each list is joined into a single
  // element.
  return {"-p",
          "--model",
          model,
          "--output-format",
          "stream-json",
          "--verbose",
          "--tools",
          "",
          "--allowedTools",
          joined(allowed, ","),
          "--disallowedTools",
          joined(deny, ","),
          "--max-turns",
          std::to_string(maxTurns),
          "--no-session-persistence",
          "--system-prompt",
          system};
}

}  // namespace AgentTools

namespace {

// One element that is not a string empties the whole list; a partial list is never returned.
std::vector<std::string> textList(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Json& v : value) {
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

std::optional<AgentCatalog> AgentCatalog::parse(std::string_view line) {
  const std::optional<Json> parsed = StreamEvents::event(line);
  if (!parsed) return std::nullopt;
  const Json& event = *parsed;
  auto type = event.find("type");
  auto subtype = event.find("subtype");
  if (type == event.end() || *type != "system" || subtype == event.end() || *subtype != "init")
    return std::nullopt;
  AgentCatalog catalog;
  // A missing or malformed tool list still yields a catalog, just without tools; only a line that
  // is not the start-up event gives nothing.
  if (auto tools = event.find("tools"); tools != event.end())
    catalog.tools = AgentTools::available(textList(*tools));
  if (auto list = event.find("mcp_servers"); list != event.end() && list->is_array()) {
    for (const Json& server : *list) {
      // Unlike the tool list, a malformed server entry is skipped alone and the others are kept.
      if (!server.is_object()) continue;
      auto name = server.find("name");
      auto status = server.find("status");
      if (name == server.end() || !name->is_string() || status == server.end() ||
          !status->is_string())
        continue;
      (*status == "connected" ? catalog.servers : catalog.pending)
          .push_back(name->get<std::string>());
    }
  }
  return catalog;
}

// Works from the tools alone, so a connected server that offers none is not listed. "mcp__a__x",
// "mcp__a__y" and "mcp__b__z" give "- a: x, y" and "- b: z"; no tools give an empty string.
std::string AgentCatalog::promptList() const {
  std::map<std::string, std::vector<std::string>> byServer;
  for (const std::string& n : tools) {
    if (auto parts = AgentTools::split(n)) byServer[parts->first].push_back(parts->second);
  }
  std::vector<std::string> lines;
  for (const auto& [server, names] : byServer) {
    std::string line = "- " + server + ": ";
    for (size_t i = 0; i < names.size(); ++i) line += (i ? ", " : "") + names[i];
    lines.push_back(line);
  }
  return AgentTools::joined(lines, "\n");
}

}  // namespace tidewell
