// cutShort: one model call that a hostile reply must end early, as the tests of both
// backends make it, with small bounds so that it ends at once.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/engine_error.h"
#include "llm/llm_backend.h"
#include "llm/stream_events.h"

namespace tidewell {

inline constexpr StreamEvents::ReplyLimits kSmallLimits{
    .replyBytes = 64 * 1024, .lineBytes = 16 * 1024, .streamBytes = 256 * 1024};

// One line of JSON of more values than an event may hold, in few bytes.
inline std::string manyValues() {
  std::string list = "0";
  for (size_t i = 0; i < StreamEvents::kEventBounds.values; ++i) list += ",0";
  return R"({"type":"ping","list":[)" + list + "]}";
}

// The text of the model's error the call ended with, then in brackets the bound that
// ended it as the log names it, having shown no more than the bounds let in.
inline std::string cutShort(const LLMBackend& backend, double seconds) {
  size_t shown = 0;
  std::string text = "(read whole)";
  try {
    backend.complete("s", "p", {10, seconds}, [&](const std::string& t) { shown = t.size(); });
  } catch (const EngineError& e) {
    EXPECT_EQ(errorCode(e), "claude");
    text = e.description() + " [" + e.limit() + "]";
  }
  EXPECT_LE(shown, kSmallLimits.replyBytes);
  return text;
}

}  // namespace tidewell
