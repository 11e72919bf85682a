// Backends: chooses the model backend for one operation from the configuration: the
// hosted proxy with an invite, the Messages API with the user's key, each backed by
// the local claude tool when it is installed, or the tool alone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "day/config.h"
#include "llm/llm_backend.h"

namespace tidewell::Backends {

// `mode` overrides the configuration's `backend` ("auto" when neither is given):
// "auto", "proxy", "key" (or "api"); any other value means the tool only. Looks the
// tool up on every call (may block a few seconds). Throws EngineError::noBackend
// when no route is available.
std::shared_ptr<const LLMBackend> pick(const std::optional<std::string>& mode,
                                       const Config& config);

// Whether the configured route is an invite with no `proxy_url`: the built-in address
// of the proxy is a placeholder, so every call through it fails to connect.
bool unsetProxy(const Config& config);

}  // namespace tidewell::Backends
