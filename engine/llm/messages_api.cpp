/*
 * Sends one prompt as a streamed POST and returns the reply text that a ReplyReader gathers from
 * it. Http::perform drives the reader through two callbacks, the head first and then the body's
 * chunks, and finish() gives the text or throws the refusal. The reader is local to each call, so
 * concurrent calls share just the constant members.
 */
#include "llm/messages_api.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/http.h"
#include "common/json_io.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "llm/reply_reader.h"

namespace tidewell {
namespace {

bool sameName(std::string_view a, std::string_view b) { return Text::lower(a) == Text::lower(b); }

}  // namespace

MessagesAPI::MessagesAPI(std::string endpoint, std::map<std::string, std::string> headers,
                         std::string model, std::string label, StreamEvents::ReplyLimits limits)
    : endpoint_(std::move(endpoint)),
      headers_(std::move(headers)),
      model_(std::move(model)),
      label_(std::move(label)),
      limits_(limits) {}

std::string MessagesAPI::complete(const std::string& system, const std::string& prompt,
                                  const Budget& budget, const OnText& onText,
                                  std::stop_token stop) const {
  HttpRequest request;
  request.method = "POST";
  request.url = endpoint_;
  request.idleTimeout = Bound::kModelIdleSeconds;
  request.totalTimeout = budget.seconds;
  for (const auto& [name, value] : headers_) {
    // The two names set below are dropped from the caller's headers in whatever case they come, so
    // neither is sent twice.
    if (!sameName(name, "anthropic-version") && !sameName(name, "content-type"))
      request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("anthropic-version", "2023-06-01");
  request.headers.emplace_back("content-type", "application/json");
  Json body = {{"model", model_},
               {"max_tokens", std::min(budget.maxTokens, maxTokensCap)},
               {"system", system},
               {"stream", true},
               {"messages", Json::array({{{"role", "user"}, {"content", prompt}}})}};
  // With `replace`, invalid UTF-8 in a prompt becomes U+FFFD; the default handler would throw
  // instead.
  request.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);

  ReplyReader reader(label_, onText, limits_);
  request.onHead = [&](long status, const std::map<std::string, std::string>& headers) {
    reader.begin(status, headers);
  };
  request.onData = [&](long, std::string_view chunk) { reader.feed(chunk); };
  HttpResponse response;
  try {
    response = Http::perform(request, std::move(stop));
  } catch (const ReplyReader::EnoughRead&) {
  } catch (const LimitReached& e) {
    throw EngineError::limitReached(e, "Claude");
  }
  // An answer may end without the head callback having run; the mode must still be chosen before
  // finish().
  if (!reader.begun()) reader.begin(response.status, response.headers);
  return reader.finish();
}

}  // namespace tidewell
