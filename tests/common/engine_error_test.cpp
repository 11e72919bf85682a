#include <gtest/gtest.h>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/transport_error.h"

namespace tidewell {
namespace {

TEST(EngineError, DescribesEachCaseWithItsExactText) {
  struct Case {
    EngineError error;
    const char* text;
  } cases[] = {
      {EngineError::screenpipe(""), "screenpipe: "},
      {EngineError::screenpipe("stopped"), "screenpipe: stopped"},
      {EngineError::screenpipeRefused("HTTP 500"),
       "screenpipe is running but refused the request: HTTP 500"},
      {EngineError::llm("Invalid API key."), "Invalid API key."},
      {EngineError::badOutput("no JSON"), "Unparseable model output: no JSON"},
      {EngineError::notFound("item x"), "Not found: item x"},
      {EngineError::noScreenpipeToken(),
       "No screenpipe token: set it in config.json (screenpipe_token) or install the screenpipe "
       "CLI (`screenpipe auth token`)."},
      {EngineError::noBackend(),
       "No Claude backend: add an Anthropic API key, or install the `claude` CLI."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.description(), c.text);
    EXPECT_STREQ(c.error.what(), c.text);
  }
}

TEST(EngineError, MapsEveryFailureToItsDayFileCode) {
  using Kind = EngineError::Kind;
  struct Case {
    std::exception_ptr error;
    const char* code;
  } cases[] = {
      {std::make_exception_ptr(TransportError("connection refused")), "network"},
      {std::make_exception_ptr(TransportError("timed out", true)), "network"},
      {std::make_exception_ptr(EngineError::screenpipe("unauthorized")), "screenpipe"},
      {std::make_exception_ptr(EngineError::noScreenpipeToken()), "screenpipe"},
      {std::make_exception_ptr(EngineError::screenpipeRefused("x")), "screenpipe_refused"},
      {std::make_exception_ptr(EngineError::noBackend()), "apikey"},
      {std::make_exception_ptr(EngineError::llm("x", Kind::invite)), "invite"},
      {std::make_exception_ptr(EngineError::llm("x", Kind::apiKey)), "apikey"},
      {std::make_exception_ptr(EngineError::llm("x", Kind::quota)), "quota"},
      {std::make_exception_ptr(EngineError::llm("HTTP 503", Kind::llmServer)), "claude"},
      // A model failure's words name a refusal the status did not.
      {std::make_exception_ptr(EngineError::llm("Invalid API key · Please run /login")), "apikey"},
      {std::make_exception_ptr(EngineError::llm("invalid API key")), "claude"},
      {std::make_exception_ptr(EngineError::llm("Invalid invite code for this proxy")), "invite"},
      {std::make_exception_ptr(EngineError::llm("HTTP 403 Usage limit reached")), "quota"},
      {std::make_exception_ptr(EngineError::llm("HTTP 529 RATE limit", Kind::llmServer)), "quota"},
      {std::make_exception_ptr(EngineError::llm("HTTP 400 quota_exceeded")), "quota"},
      {std::make_exception_ptr(EngineError::llm("HTTP 400 over 429 tokens")), "quota"},
      {std::make_exception_ptr(EngineError::llm("HTTP 400 the generated text")), "claude"},
      // Other errors' words count for nothing.
      {std::make_exception_ptr(EngineError::badOutput("rate limit")), "claude"},
      {std::make_exception_ptr(EngineError::screenpipe("rate limit")), "screenpipe"},
      {std::make_exception_ptr(EngineError::badOutput("x")), "claude"},
      {std::make_exception_ptr(EngineError::notFound("x")), "claude"},
      {std::make_exception_ptr(JsonShapeError("x")), "claude"},
      {std::make_exception_ptr(Cancelled()), "claude"},
      {std::make_exception_ptr(42), "claude"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorCode(c.error), c.code) << c.code;
}

}  // namespace
}  // namespace tidewell
