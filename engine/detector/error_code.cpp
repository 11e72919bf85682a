/*
 * Maps an exception to a short code string, by its type first and by its wording just for model
 * errors. Transport errors are tested before engine errors, and types not recognised share one
 * fallback code.
 */
#include "common/engine_error.h"
#include "common/regex.h"
#include "common/transport_error.h"
#include "detector/detector.h"

namespace tidewell {
namespace {

std::string llmCode(const std::string& message) {
  static const Regex quota(
      R"(\bquotas?\b|\bquota_\w+|\brate\b|\bratelimit\b|\brate_limit\w*|\b429\b|too many requests|usage limit)",
      Regex::kCaseInsensitive);
  // The fixed prefixes are case-sensitive and win over the quota words, so an "Invalid API key"
  // message that also mentions a rate gives "apikey". Word boundaries keep "generate" from
  // matching "rate".
  if (message.starts_with("Invalid invite")) return "invite";
  if (message.starts_with("Invalid API key")) return "apikey";
  if (quota.contains(message)) return "quota";
  return "claude";
}

}  // namespace

std::string Detector::errorCode(const std::exception& error) {
  if (dynamic_cast<const TransportError*>(&error)) return "network";
  const auto* engine = dynamic_cast<const EngineError*>(&error);
  if (!engine) return "claude";
  switch (engine->kind()) {
    case EngineError::Kind::screenpipe:
    case EngineError::Kind::noScreenpipeToken:
      return "screenpipe";
    case EngineError::Kind::screenpipeRefused:
      return "screenpipe_refused";
    case EngineError::Kind::noBackend:
      return "apikey";
    case EngineError::Kind::llm:
      return llmCode(engine->message());
    default:
      return "claude";
  }
}

// Rethrowing is how the stored exception's type is recovered; a null pointer or a non-standard
// exception gets the fallback.
std::string Detector::errorCode(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorCode(e);
  } catch (...) {
  }
  return "claude";
}

}  // namespace tidewell
