/*
 * Reads one reply in one of three modes that begin() picks from the status and content type:
 * refusal, event stream or single JSON document. feed() then cuts lines or collects the body, and
 * finish() returns the text or throws. The order is begin(), feed() as often as needed, finish()
 * once. Text gathers in text_, a refusal's body in errorText_, and an unstreamed reply in body_
 * until it is parsed.
 */
#include "llm/reply_reader.h"

#include <optional>
#include <utility>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "llm/scrub.h"
#include "llm/stream_events.h"

namespace tidewell {
namespace {

// An error body is read up to this many characters (joined lines)...
constexpr size_t kReplyErrorChars = 601;
// ...or Bound::kModelErrorLineBytes within one line.

// The message a refusing server put in its body, when it put one.
std::optional<std::string> serverMessage(const std::string& errorText) {
  // object() gives nothing for a body that is broken or over the bounds, so a cut error body leads
  // to the raw text in refusal() and not to another exception.
  const std::optional<Json> parsed = StreamEvents::object(errorText);
  if (!parsed) return std::nullopt;
  const Json& body = *parsed;
  // Three shapes are tried in turn: {"error":{"message":"x"}}, {"error":"x"} and {"message":"x"}.
  // An error object without a string message falls through to the last.
  if (auto error = body.find("error"); error != body.end()) {
    if (error->is_object()) {
      if (auto message = StreamEvents::text(*error, "message")) return message;
    } else if (error->is_string()) {
      return error->get<std::string>();
    }
  }
  return StreamEvents::text(body, "message");
}

EngineError refusal(long status, const std::string& label, const std::string& errorText) {
  std::optional<std::string> message = serverMessage(errorText);
  // The server's words are scrubbed and shortened before they can enter an error text.
  if (message) message = LLMText::scrubPrefix(*message);
  using Kind = EngineError::Kind;
  if (status == 429) {
    if (message) return EngineError::llm(*message, Kind::quota);
    return EngineError::llm(label == "proxy" ? "Invite quota reached for today."
                                             : "Rate limited, try again in a minute.",
                            Kind::quota);
  }
  // The body is ignored here: the fixed words say which credential to correct, and the kind tells
  // an invite from a key.
  if (status == 401) {
    return label == "proxy" ? EngineError::llm("Invalid invite code.", Kind::invite)
                            : EngineError::llm("Invalid API key.", Kind::apiKey);
  }
  // A 503 becomes "HTTP 503 ..." of kind llmServer, a 404 the same form of kind llm. Without a
  // parsed message the scrubbed body stands in.
  return EngineError::llm("HTTP " + std::to_string(status) + " " +
                              (message ? *message : LLMText::scrubPrefix(errorText)),
                          status >= 500 && status <= 599 ? Kind::llmServer : Kind::llm);
}

// The text of a stream's error event: its error's message, whatever its JSON type.
std::string streamErrorText(const Json& event);

// A stream's error event as an error: a "rate_limit_error" is the quota reached.
EngineError streamError(const Json& event) {
  auto error = event.find("error");
  // A missing or non-string type compares unequal, so it counts as an ordinary error.
  const bool limited = error != event.end() && error->is_object() &&
                       StreamEvents::text(*error, "type") == "rate_limit_error";
  return EngineError::llm(LLMText::scrubPrefix(streamErrorText(event)),
                          limited ? EngineError::Kind::quota : EngineError::Kind::llm);
}

std::string streamErrorText(const Json& event) {
  auto error = event.find("error");
  if (error != event.end() && error->is_object()) {
    auto message = error->find("message");
    if (message != error->end()) {
      // A message that is not a string is shown as its JSON text, so its details are not lost.
      return message->is_string() ? message->get<std::string>() : message->dump();
    }
  }
  return "stream error";
}

}  // namespace

// onText_ is a reference, so the caller's function must outlive the reader.
ReplyReader::ReplyReader(std::string label, const LLMBackend::OnText& onText,
                         StreamEvents::ReplyLimits limits)
    : label_(std::move(label)),
      onText_(onText),
      limits_(limits),
      lines_(limits.lineBytes, limits.streamBytes) {}

void ReplyReader::begin(long status, const std::map<std::string, std::string>& headers) {
  status_ = status;
  // The map is searched by this exact lower-case name. A 200 without the header is read as a
  // single JSON document.
  auto type = headers.find("content-type");
  if (status != 200)
    mode_ = Mode::refusal;
  else if (type != headers.end() && type->second.find("event-stream") != std::string::npos)
    mode_ = Mode::events;
  else
    mode_ = Mode::single;
}

void ReplyReader::feed(std::string_view chunk) {
  switch (mode_) {
    case Mode::refusal:
      lines_.feed(chunk, [this](std::string_view line) { errorLine(line); });
      // A long body without line breaks never reaches errorLine(), so the unfinished line has its
      // own limit. enough_ stays false here, which lets finish() still take that line.
      if (lines_.pending() > Bound::kModelErrorLineBytes) throw EnoughRead();
      break;
    case Mode::events:
      lines_.feed(chunk, [this](std::string_view line) { eventLine(line); });
      break;
    default:
      // Checked before appending, so body_ never grows past replyBytes.
      limits_.fit(body_.size(), chunk.size());
      body_.append(chunk);
  }
}

std::string ReplyReader::finish() {
  switch (mode_) {
    case Mode::refusal:
      // After errorLine() has stopped the reading, the bytes left in the buffer are not added.
      if (!enough_) lines_.finish([this](std::string_view line) { errorText_.append(line); });
      throw refusal(status_, label_, errorText_);
    case Mode::events:
      // The last line may lack its "\n" and still carry the closing event, so it is read before
      // complete_ is tested.
      lines_.finish([this](std::string_view line) { eventLine(line); });
      if (!complete_) throw TransportError("The model's reply stream ended before its end.");
      return text_;
    default:
      return singleReply();
  }
}

void ReplyReader::errorLine(std::string_view line) {
  if (enough_) return;
  // Lines are joined without their breaks, which leaves JSON spread over several lines parseable.
  // The whole line is added before counting, so the text can pass the limit.
  errorText_.append(line);
  if (Text::count(errorText_) >= kReplyErrorChars) {
    enough_ = true;
    throw EnoughRead();
  }
}

void ReplyReader::eventLine(std::string_view line) {
  // Other fields of the stream, such as "event:" lines, and blank lines are skipped; the type is
  // read from the JSON itself.
  if (!line.starts_with("data:")) return;
  const std::optional<Json> parsed = StreamEvents::event(Text::trimSpaces(line.substr(5)));
  if (!parsed) return;
  const Json& event = *parsed;
  std::optional<std::string> type = StreamEvents::text(event, "type");
  if (std::optional<std::string> text = StreamEvents::deltaText(event)) {
    grow(*text);
  } else if (type == "error") {
    throw streamError(event);
  } else if (type == "message_stop") {
    complete_ = true;
  }
}

void ReplyReader::grow(const std::string& piece) {
  // The bound is tested before the text grows, so the caller never sees a text past it.
  limits_.fit(text_.size(), piece.size());
  text_ += piece;
  if (onText_) onText_(text_);
}

std::string ReplyReader::singleReply() {
  // This wording serves a body that parses but is, say, an array; tryParse() is given the string
  // for its own reason.
  std::string why = "not an object";
  const std::optional<Json> parsed = JsonIO::tryParse(body_, StreamEvents::kEventBounds, &why);
  if (!parsed || !parsed->is_object())
    throw TransportError("The model's reply was not JSON (" + why + ").");
  const Json& reply = *parsed;
  auto content = reply.find("content");
  if (content != reply.end() && content->is_array()) {
    for (const Json& block : *content) {
      // Blocks without a string "text" add nothing. No size check is needed: decoded text is no
      // longer than the body, which feed() bounded.
      if (std::optional<std::string> text = StreamEvents::text(block, "text")) text_ += *text;
    }
  }
  if (onText_) onText_(text_);
  return text_;
}

}  // namespace tidewell
