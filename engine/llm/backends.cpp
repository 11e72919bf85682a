/*
 * Turns the chosen mode into at most one HTTP backend, looks for the command-line tool besides,
 * and combines what it finds: HTTP first with the tool behind it, either one alone, or an
 * exception when there is neither. The invite test is shared by the route choice and unsetProxy(),
 * so both agree on when the proxy is used.
 */
#include "llm/backends.h"

#include "common/engine_error.h"
#include "common/text.h"
#include "llm/claude_cli.h"
#include "llm/fallback.h"
#include "llm/messages_api.h"

namespace tidewell::Backends {
namespace {

std::string chosenMode(const std::optional<std::string>& mode, const Config& config) {
  std::string chosen = mode.value_or(config.backend.value_or("auto"));
  return chosen == "api" ? "key" : chosen;
}

std::string invite(const Config& config) { return Text::trimSpaces(config.invite.value_or("")); }

bool viaInvite(const std::string& mode, const Config& config) {
  return (mode == "auto" || mode == "proxy") && !invite(config).empty();
}

// The invite is tested before the key: in mode "auto" with both set, the proxy wins. Mode "proxy"
// with a blank invite falls through to the key, and mode "key" ignores an invite.
std::shared_ptr<const LLMBackend> httpBackend(const std::string& mode, const Config& config) {
  const std::string key = config.key().value_or("");
  if (viaInvite(mode, config)) {
    return std::make_shared<MessagesAPI>(
        config.proxyURL() + "/v1/messages",
        std::map<std::string, std::string>{{"X-Tidewell-Invite", invite(config)}}, config.modelID(),
        "proxy");
  }
  if ((mode == "auto" || mode == "key" || mode == "proxy") && !key.empty()) {
    return std::make_shared<MessagesAPI>(MessagesAPI::kVendorEndpoint,
                                         std::map<std::string, std::string>{{"x-api-key", key}},
                                         config.modelID(), "key");
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const LLMBackend> pick(const std::optional<std::string>& mode,
                                       const Config& config) {
  const std::string chosen = chosenMode(mode, config);
  std::shared_ptr<const LLMBackend> tool;
  if (std::optional<std::string> path = ClaudeCLI::locate()) {
    tool = std::make_shared<ClaudeCLI>(*path, config.modelID());
  }
  std::shared_ptr<const LLMBackend> http = httpBackend(chosen, config);
  if (http && tool) return std::make_shared<Fallback>(http, tool);
  if (http) return http;
  if (tool) return tool;
  throw EngineError::noBackend();
}

// Judged by the configured mode only; a mode handed to pick() is not seen here.
bool unsetProxy(const Config& config) {
  return viaInvite(chosenMode(std::nullopt, config), config) &&
         config.proxyURL() == Config::kDefaultProxyURL;
}

}  // namespace tidewell::Backends
