// Http: one blocking HTTP request over libcurl. The time-out is an idle one (no bytes
// for a while), so long streams live; a total time and a body size bound the rest.
// A stop request aborts the transfer. Failures without an answer are TransportError
// (LimitReached when a bound of the request ended it); a stop is Cancelled; a header
// value holding a control character is refused before anything is sent.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounds.h"

namespace tidewell {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  double connectTimeout = 10;
  // Seconds without a byte before the transfer is abandoned.
  double idleTimeout = 30;
  // Seconds the whole transfer may take, connecting included; 0 for no limit.
  double totalTimeout = 0;
  // Bytes of body kept in the response at most; 0 for no limit. Not counted when
  // onData takes the body: its reader bounds what it keeps.
  size_t maxBodyBytes = Bound::kRecorderReplyBytes;
  // Called with the status and each chunk of the body as it arrives; the response
  // body is then empty. An exception it throws ends the transfer and is rethrown.
  std::function<void(long status, std::string_view chunk)> onData;
  // Called once before the first chunk goes to onData, with the status and the
  // response headers (names lower-cased). An exception it throws ends the transfer.
  std::function<void(long status, const std::map<std::string, std::string>& headers)> onHead;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Header names lower-cased; the last value wins.
  std::map<std::string, std::string> headers;
};

namespace Http {

// Throws TransportError (LimitReached past maxBodyBytes or totalTimeout), Cancelled,
// or std::invalid_argument for a bad header value.
HttpResponse perform(const HttpRequest& request, std::stop_token stop = {});

// Percent-encodes a query name or value.
std::string escape(std::string_view text);

// "a=1&b=2", each name and value percent-encoded, in the order given.
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs);

// True when `value` holds no CR, LF or other control character.
bool safeHeaderValue(std::string_view value);

}  // namespace Http
}  // namespace tidewell
