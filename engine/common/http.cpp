/*
 * Runs one HTTP exchange per call on the calling thread, each with a curl handle of its own.
 * perform() checks the headers, sets the handle up and blocks in curl_easy_perform, while curl
 * calls back into onHeader, onBody and onProgress, which share one Transfer on perform()'s stack.
 * When onBody has to stop, it records the cause there and returns 0; perform() then weighs that
 * record before curl's result code, so the caller gets the real cause and not a generic write
 * error.
 */
#include "common/http.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/cancelled.h"
#include "common/transport_error.h"

namespace tidewell::Http {
namespace {

void globalInit() {
  // curl's global set-up must not run twice at once; call_once makes concurrent first callers wait
  // for it to finish.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Borrows what it points to: the request, response and handle must outlive curl_easy_perform, as
// they do in perform().
struct Transfer {
  CURL* curl;
  const HttpRequest* request;
  HttpResponse* response;
  std::stop_token stop;
  std::exception_ptr failure;
  bool headSeen = false;
  bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  if (!t->request->onData) {
    const size_t limit = t->request->maxBodyBytes;
    // The body never exceeds the limit, so the subtraction cannot wrap, as adding the sizes could.
    // With a limit of 100 and 90 bytes held, a chunk of 10 is kept and one of 11 refused whole.
    if (limit && chunk.size() > limit - t->response->body.size()) {
      t->tooLarge = true;
      return 0;  // ends the transfer
    }
    t->response->body.append(chunk);
    return chunk.size();
  }
  try {
    // Asked of curl here because perform() fills in the status only after the transfer, too late
    // for onHead and onData.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response->status);
    if (!t->headSeen && t->request->onHead)
      t->request->onHead(t->response->status, t->response->headers);
    t->headSeen = true;
    t->request->onData(t->response->status, chunk);
    return chunk.size();
  } catch (...) {
    // An exception must not unwind through curl's C frames, so it is carried over to perform() and
    // rethrown there.
    t->failure = std::current_exception();
    return 0;  // ends the transfer
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() &&
           (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
      value.remove_suffix(1);
    }
    t->response->headers[name] = std::string(value);
  }
  // Skipped lines are reported as consumed too: any other count makes curl fail the transfer.
  return line.size();
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// Whether the transfer got as far as sending its request: a time-out after that is the
// idle one (no byte for its time), before it the connection's.
bool connected(CURL* c) {
  curl_off_t pretransfer = 0;
  return curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK &&
         pretransfer > 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool safeHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    // Tab (0x09) is refused as well; bytes from 0x80 up, such as UTF-8, pass because the loop
    // reads them as unsigned.
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string escape(std::string_view text) {
  globalInit();
  char* out = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  std::string result = out ? out : "";
  curl_free(out);
  return result;
}

std::string query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += escape(name) + "=" + escape(value);
  }
  return out;
}

HttpResponse perform(const HttpRequest& request, std::stop_token stop) {
  globalInit();
  for (const auto& [name, value] : request.headers) {
    if (!safeHeaderValue(name) || !safeHeaderValue(value)) {
      throw std::invalid_argument("refused to send the header " + name +
                                  ": it holds a line break or control character");
    }
  }
  Cancelled::check(stop);
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw TransportError("could not start a transfer");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // release() comes first because curl returns the head of the same list: still owned, it would
    // be freed by reset() while in use.
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  HttpResponse response;
  CURL* c = curl.get();
  Transfer transfer{c, &request, &response, stop, nullptr};
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Without this curl would wait for the body whose length a HEAD reply may announce.
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (request.body) {
    // curl keeps this pointer without copying the bytes; the explicit size lets the body hold
    // NULs.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Keeps curl from using signals for time-outs, which is unsafe with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout * 1000));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Whole seconds, at least 1: 0.5 truncates to 0, which would switch the idle limit off.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.idleTimeout)));
  const std::chrono::milliseconds total(static_cast<long>(request.totalTimeout * 1000));
  if (total.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  // curl calls onProgress only with this at 0; without it a stop request would go unnoticed during
  // the transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  const auto start = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(c);
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw Cancelled();
  if (transfer.tooLarge) throw LimitReached::size(request.maxBodyBytes);
  // Both time-outs end the same way: the whole time has passed or the idle one ended it.
  // curl rounds to whole milliseconds, so its total one may end a moment early.
  if (rc == CURLE_OPERATION_TIMEDOUT && total.count() > 0 &&
      std::chrono::steady_clock::now() - start + std::chrono::milliseconds(5) >= total) {
    // With a total of 2000 ms, a time-out at 1996 ms counts as the total one (1996 + 5 >= 2000);
    // one at 1500 ms falls through to the checks below.
    throw LimitReached::time(request.totalTimeout);
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && connected(c)) {
    throw TransportError(curl_easy_strerror(rc), true,
                         "idle limit, " +
                             std::to_string(std::max(1L, static_cast<long>(request.idleTimeout))) +
                             " s without a byte");
  }
  if (rc != CURLE_OK) {
    throw TransportError(curl_easy_strerror(rc), rc == CURLE_OPERATION_TIMEDOUT);
  }
  // An error status such as 404 is still an answer: it is returned, not thrown.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace tidewell::Http
