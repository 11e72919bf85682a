/*
 * Turns engine failures into text for the user, a short code and a log suffix. The user's sentence
 * is built once, when an EngineError is constructed, and the raw message is kept beside it. The
 * free functions work later on whatever was caught, telling its type by dynamic_cast, so an
 * exception of a foreign type still gets a code.
 */
#include "common/engine_error.h"

#include "common/files.h"
#include "common/regex.h"
#include "common/transport_error.h"

namespace tidewell {
namespace {

std::string describe(EngineError::Kind kind, const std::string& message) {
  switch (kind) {
    case EngineError::Kind::screenpipe:
      return "screenpipe: " + message;
    case EngineError::Kind::screenpipeRefused:
      return "screenpipe is running but refused the request: " + message;
    case EngineError::Kind::llm:
    case EngineError::Kind::invite:
    case EngineError::Kind::apiKey:
    case EngineError::Kind::quota:
    case EngineError::Kind::llmServer:
    case EngineError::Kind::settings:
      return message;
    case EngineError::Kind::badOutput:
      return "Unparseable model output: " + message;
    case EngineError::Kind::notFound:
      return "Not found: " + message;
    // The two kinds without a payload have fixed sentences, so a message passed with them would
    // not show here.
    case EngineError::Kind::noScreenpipeToken:
      return "No screenpipe token: set it in config.json (screenpipe_token) or install the "
             "screenpipe CLI (`screenpipe auth token`).";
    case EngineError::Kind::noBackend:
      return "No Claude backend: add an Anthropic API key, or install the `claude` CLI.";
  }
  return message;
}

// A model failure's code from its words: the `claude` tool, a proxy or a server may
// tell a wrong key, a spent quota or a rate limit only in words, whatever its status.
std::string modelCode(const std::string& message) {
  // An underscore is a word character, so "quota_exceeded" fails the first alternative, which
  // needs a boundary after "quota", and matches the second. The boundaries also keep "generate"
  // from counting as "rate".
  static const Regex quota(
      R"(\bquotas?\b|\bquota_\w+|\brate\b|\bratelimit\b|\brate_limit\w*|\b429\b|too many requests|usage limit)",
      Regex::kCaseInsensitive);
  // The prefixes are case-sensitive and tested before the pattern: "Invalid API key (429)" gives
  // "apikey", not "quota".
  if (message.starts_with("Invalid invite")) return "invite";
  if (message.starts_with("Invalid API key")) return "apikey";
  if (quota.contains(message)) return "quota";
  return "claude";
}

}  // namespace

// Members are initialized in the order the class declares them, so description_ must stay declared
// after kind_ and message_, which it is built from.
EngineError::EngineError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describe(kind_, message_)) {}

EngineError EngineError::limitReached(const LimitReached& reached, const std::string& who,
                                      Kind kind) {
  EngineError error(kind, reached.sentence(who));
  error.limit_ = reached.limit();
  return error;
}

bool EngineError::isLLM() const {
  return kind_ == Kind::llm || kind_ == Kind::invite || kind_ == Kind::apiKey ||
         kind_ == Kind::quota || kind_ == Kind::llmServer;
}

std::string errorCode(const std::exception& error) {
  if (dynamic_cast<const TransportError*>(&error)) return "network";
  if (dynamic_cast<const FileError*>(&error)) return "files";
  const auto* engine = dynamic_cast<const EngineError*>(&error);
  if (!engine) return "claude";
  switch (engine->kind()) {
    case EngineError::Kind::screenpipe:
    case EngineError::Kind::noScreenpipeToken:
      return "screenpipe";
    case EngineError::Kind::screenpipeRefused:
      return "screenpipe_refused";
    case EngineError::Kind::invite:
      return "invite";
    case EngineError::Kind::apiKey:
    case EngineError::Kind::noBackend:
      return "apikey";
    case EngineError::Kind::quota:
      return "quota";
    case EngineError::Kind::settings:
      return "settings";
    case EngineError::Kind::llm:
    case EngineError::Kind::llmServer:
      // A server failure may still come out as "quota" here, when its words speak of one.
      return modelCode(engine->message());
    default:
      return "claude";
  }
}

// Rethrowing is how the pointer's exception is reached. A null pointer, or something thrown that
// is not a std::exception, ends as "claude".
std::string errorCode(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorCode(e);
  } catch (...) {
  }
  return "claude";
}

std::string endedBy(const std::exception& error) {
  std::string limit;
  if (const auto* transport = dynamic_cast<const TransportError*>(&error))
    limit = transport->limit();
  else if (const auto* engine = dynamic_cast<const EngineError*>(&error))
    limit = engine->limit();
  return limit.empty() ? limit : ": ended by its " + limit;
}

}  // namespace tidewell
