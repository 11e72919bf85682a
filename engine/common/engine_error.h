// EngineError: the error thrown across the engine; what() is the text the user sees.
#pragma once

#include <exception>
#include <string>

namespace tidewell {

class LimitReached;

class EngineError : public std::exception {
 public:
  enum class Kind {
    screenpipe,
    screenpipeRefused,
    llm,
    // The model refused the call: a wrong invite code, a wrong API key, the quota or
    // rate limit reached, or its server failed (HTTP 5xx).
    invite,
    apiKey,
    quota,
    llmServer,
    badOutput,
    notFound,
    noScreenpipeToken,
    noBackend,
    // The user's settings file is there but cannot be read: nothing is done with
    // defaults in place of the user's choices.
    settings
  };

  static EngineError screenpipe(std::string message) {
    return {Kind::screenpipe, std::move(message)};
  }
  static EngineError screenpipeRefused(std::string message) {
    return {Kind::screenpipeRefused, std::move(message)};
  }
  // A failure of the model call; `kind` is llm or one of the refusals above.
  static EngineError llm(std::string message, Kind kind = Kind::llm) {
    return {kind, std::move(message)};
  }
  static EngineError badOutput(std::string message) {
    return {Kind::badOutput, std::move(message)};
  }
  static EngineError notFound(std::string message) { return {Kind::notFound, std::move(message)}; }
  // A reply of `who` that this side stopped reading at one of its bounds: the sentence
  // saying so as the message, and the bound kept for the log. `kind` is llm for the
  // model, screenpipe for the recorder.
  static EngineError limitReached(const LimitReached& reached, const std::string& who,
                                  Kind kind = Kind::llm);
  static EngineError noScreenpipeToken() { return {Kind::noScreenpipeToken, {}}; }
  static EngineError noBackend() { return {Kind::noBackend, {}}; }
  // `message`: the sentence naming the settings file and why it cannot be read.
  static EngineError settings(std::string message) { return {Kind::settings, std::move(message)}; }

  Kind kind() const { return kind_; }
  // Whether the model call failed (llm or one of its refusals).
  bool isLLM() const;
  // The payload the error was raised with (empty for the cases without one).
  const std::string& message() const { return message_; }
  // The user-facing text.
  const std::string& description() const { return description_; }
  // The bound that ended the request (see TransportError::limit); empty when none did.
  const std::string& limit() const { return limit_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const EngineError& other) const {
    return kind_ == other.kind_ && message_ == other.message_;
  }

 private:
  EngineError(Kind kind, std::string message);
  Kind kind_;
  std::string message_;
  std::string description_;
  std::string limit_;
};

// The day file's short code for a failure: "network" (any transport failure),
// "screenpipe", "screenpipe_refused", "invite", "apikey", "quota", "settings", "files" (one of
// Tidewell's own files could not be read or written: a full disk, a folder it may not write)
// or "claude". A model
// failure without a refusal kind is read by its words: a message starting "Invalid
// invite" or "Invalid API key", or speaking of a quota, a usage limit or a rate limit.
std::string errorCode(const std::exception& error);
std::string errorCode(const std::exception_ptr& error);

// For the log: ": ended by its <bound>" when one of this side's bounds ended the
// request that failed ("…: ended by its line length limit, 16 MB"), else empty.
std::string endedBy(const std::exception& error);

}  // namespace tidewell
