/*
 * Checks the two things a caught failure is turned into: a sentence for the user and a short code
 * such as "network" or "quota". Each test walks a table of inputs and expected strings and
 * compares them exactly, so a change of wording or of the mapping in the errors has to be made
 * here too. The tables share no state, and the order of their rows does not matter.
 */
#include <gtest/gtest.h>

#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_io.h"
#include "common/transport_error.h"

namespace tidewell {
namespace {

// A reply cut at a bound of ours is told in words that follow the peer's name.
TEST(EngineError, ALimitReachedIsWordedForTheUser) {
  // The unit follows the value: 32 << 20 bytes divide evenly into "32 MB" and 64 * 1024 into "64
  // KB", while 1000 stays in bytes. Likewise 120 seconds become "2 min", 90 stay "90 s", and 0.5
  // is told as "1 s", not as zero.
  struct Case {
    LimitReached limit;
    const char* sentence;
  } cases[] = {
      {LimitReached::size(32 << 20),
       "/search sent more than 32 MB, so Tidewell stopped reading it."},
      {LimitReached::size(64 * 1024),
       "/search sent more than 64 KB, so Tidewell stopped reading it."},
      {LimitReached::size(1000),
       "/search sent more than 1000 bytes, so Tidewell stopped reading it."},
      {LimitReached::time(120),
       "/search did not finish within 2 min, so Tidewell stopped waiting."},
      {LimitReached::time(90), "/search did not finish within 90 s, so Tidewell stopped waiting."},
      {LimitReached::time(0.5), "/search did not finish within 1 s, so Tidewell stopped waiting."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.limit.sentence("/search"), c.sentence);
    // Size and time limits share the code of a failed connection, so callers cannot tell them
    // apart by code.
    EXPECT_EQ(errorCode(c.limit), "network");
  }
}

// Some factories put a fixed prefix before the detail and keep it when the detail is empty
// ("screenpipe: "), whereas llm() passes its text through unchanged.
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
    // what() returns a C string, so the characters are compared here, not the addresses.
    EXPECT_STREQ(c.error.what(), c.text);
  }
}

// An explicit kind such as invite or quota decides the code. With the default kind or llmServer
// the message text counts too: "HTTP 503" gives "claude", but "HTTP 529 RATE limit" gives "quota".
// The match on "Invalid API key" depends on case, and the "rate" inside "generated" does not count
// as a rate limit.
TEST(EngineError, MapsEveryFailureToItsDayFileCode) {
  using Kind = EngineError::Kind;
  struct Case {
    // An exception_ptr lets unrelated types share one table, even a plain int that has no what()
    // to read; that one falls back to "claude".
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
      // One of Tidewell's own files that cannot be written is not the model's failure.
      {std::make_exception_ptr(FileError("cannot write today.json: No space left", ENOSPC)),
       "files"},
      {std::make_exception_ptr(Cancelled()), "claude"},
      {std::make_exception_ptr(42), "claude"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorCode(c.error), c.code) << c.code;
}

}  // namespace
}  // namespace tidewell
