// EngineError: the error thrown across the engine; what() is the text the user sees.
#pragma once

#include <exception>
#include <string>

namespace tidewell {

class EngineError : public std::exception {
 public:
  enum class Kind {
    screenpipe,
    screenpipeRefused,
    llm,
    badOutput,
    notFound,
    noScreenpipeToken,
    noBackend
  };

  static EngineError screenpipe(std::string message) {
    return {Kind::screenpipe, std::move(message)};
  }
  static EngineError screenpipeRefused(std::string message) {
    return {Kind::screenpipeRefused, std::move(message)};
  }
  static EngineError llm(std::string message) { return {Kind::llm, std::move(message)}; }
  static EngineError badOutput(std::string message) {
    return {Kind::badOutput, std::move(message)};
  }
  static EngineError notFound(std::string message) { return {Kind::notFound, std::move(message)}; }
  static EngineError noScreenpipeToken() { return {Kind::noScreenpipeToken, {}}; }
  static EngineError noBackend() { return {Kind::noBackend, {}}; }

  Kind kind() const { return kind_; }
  // The payload the error was raised with (empty for the cases without one).
  const std::string& message() const { return message_; }
  // The user-facing text.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const EngineError& other) const {
    return kind_ == other.kind_ && message_ == other.message_;
  }

 private:
  EngineError(Kind kind, std::string message);
  Kind kind_;
  std::string message_;
  std::string description_;
};

}  // namespace tidewell
