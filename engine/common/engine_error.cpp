#include "common/engine_error.h"

namespace tidewell {
namespace {

std::string describe(EngineError::Kind kind, const std::string& message) {
  switch (kind) {
    case EngineError::Kind::screenpipe:
      return "screenpipe: " + message;
    case EngineError::Kind::screenpipeRefused:
      return "screenpipe is running but refused the request: " + message;
    case EngineError::Kind::llm:
      return message;
    case EngineError::Kind::badOutput:
      return "Unparseable model output: " + message;
    case EngineError::Kind::notFound:
      return "Not found: " + message;
    case EngineError::Kind::noScreenpipeToken:
      return "No screenpipe token: set it in config.json (screenpipe_token) or install the "
             "screenpipe CLI (`screenpipe auth token`).";
    case EngineError::Kind::noBackend:
      return "No Claude backend: add an Anthropic API key, or install the `claude` CLI.";
  }
  return message;
}

}  // namespace

EngineError::EngineError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describe(kind_, message_)) {}

}  // namespace tidewell
