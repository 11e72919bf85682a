/*
 * Carries the day's payload and calls into a web page, and the page's messages back out. Scripts
 * pass through `eval`, which runs them or puts them in `queue_`, depending on `loaded_`,
 * `pushing_` and `dataHeld_`. A payload goes through `push` in pieces, each sent from the answer
 * to the one before, and the end of a push drains the queue. When a document has loaded,
 * `navigationFinished` gives it the delegate's current payload first and then what was waiting.
 */
#include "shell/web_host.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "common/text.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// A piece of the payload (`first` on the first, `more` unless it is the last); once the
// last has come, evidence thumbnails "frames/<digits>.jpg" become frames-scheme URLs,
// other "frames/" values null, and the payload is handed to the page's setData.
constexpr const char* kSetData = R"JS(
if (first) window.__TIDEWELL_PIECES__ = [];
window.__TIDEWELL_PIECES__.push(payload);
if (more) return;
window.__TIDEWELL_DATA__ = JSON.parse(window.__TIDEWELL_PIECES__.join(''));
window.__TIDEWELL_PIECES__ = null;
try {
  ((window.__TIDEWELL_DATA__ || {}).items || []).forEach(function (i) {
    (i.evidence || []).forEach(function (e) {
      if (e && typeof e.thumb === 'string' && e.thumb.indexOf('frames/') === 0) {
        e.thumb = /^frames\/[0-9]+\.jpg$/.test(e.thumb) ? 'tidewell://' + e.thumb : null;
      }
    });
  });
} catch (x) {}
var P = window.Tidewell;
if (P && typeof P.setData === 'function') { P.setData(window.__TIDEWELL_DATA__); }
)JS";

// The end of the piece of `payload` from `at`: WebHost::kPushPieceBytes on, or less, to
// the start of the UTF-8 sequence there (each piece is text of its own).
size_t pieceEnd(const std::string& payload, size_t at) {
  // A cut that falls on a continuation byte (10xxxxxx) moves back to the sequence's first byte:
  // with "é" (C3 A9) cut before A9, both bytes go into the next piece. The limit `at + 1` keeps at
  // least one byte in the piece, so a push moves on even through malformed text.
  size_t end = std::min(payload.size(), at + WebHost::kPushPieceBytes);
  while (end < payload.size() && end > at + 1 && (uint8_t(payload[end]) & 0xC0) == 0x80) --end;
  return end;
}

// `args` is the text of one JSON array, spread over the function's parameters. A function the page
// has not defined is skipped without an error.
constexpr const char* kCall = R"JS(
var P = window.Tidewell;
if (P && typeof P[name] === 'function') { P[name].apply(P, JSON.parse(args)); }
)JS";

// Errors and warnings of the page are posted as "log" messages, which `received` writes to the
// shell's log; the console's own functions still run after the post. The outer try keeps a failing
// post from becoming an error of the page.
constexpr const char* kUserScript = R"JS(
window.TIDEWELL_NATIVE = true;
window.Tidewell = window.Tidewell || {};
(function () {
  function post(level) {
    return function () {
      try {
        var msg = Array.prototype.map.call(arguments, function (a) {
          if (typeof a === 'string') return a;
          try { return JSON.stringify(a); } catch (e) { return String(a); }
        }).join(' ');
        window.webkit.messageHandlers.tidewell.postMessage({type: 'log', level: level, msg: msg});
      } catch (e) {}
    };
  }
  var error = console.error, warn = console.warn;
  var postError = post('error'), postWarn = post('warn');
  console.error = function () { postError.apply(null, arguments); return error.apply(console, arguments); };
  console.warn = function () { postWarn.apply(null, arguments); return warn.apply(console, arguments); };
  window.addEventListener('error', function (e) {
    var file = (e.filename || '').split('/').pop();
    postError(e.message + ' @ ' + file + ':' + e.lineno);
  });
})();
)JS";

// A "%" without two hex digits after it stays as it is: "%20" becomes a space, "%2" remains "%2".
// The digits are checked first because `std::stoi` throws on text it cannot read.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Works on bytes, so "é" becomes "%C3%A9". "?" and "#" are encoded too, and a directory name
// holding one cannot start a query or fragment. The unsigned type keeps `c >> 4` within the hex
// table for bytes above 127.
std::string percentEncodePath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string missingPage(const std::string& page) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
         "<body style=\"background:transparent;margin:0;font:13px "
         "system-ui,sans-serif;color:#fff\">"
         "<div style=\"width:300px;margin:40px auto 0;padding:16px;border-radius:12px;"
         "background:rgba(30,30,32,.9)\">Tidewell: web/" +
         page + " is missing from the installation.</div></body></html>";
}

}  // namespace

WebHost::WebHost(std::string name, std::string page, std::string query,
                 std::filesystem::path webRoot, const ViewFactory& makeView)
    : name_(std::move(name)),
      page_(std::move(page)),
      query_(std::move(query)),
      webRoot_(std::move(webRoot)) {
  // Made last, so that the factory is handed a host whose fields are all set. Nothing is loaded
  // until `load` is called.
  view_ = makeView(*this);
}

const std::string& WebHost::userScript() {
  static const std::string script = kUserScript;
  return script;
}

std::string WebHost::json(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return "null";
  }
}

std::string WebHost::checkedJson(const std::string& text) {
  return JsonIO::accepts(text, kJsonBounds) ? text : "null";
}

std::string WebHost::pageUri() const {
  std::error_code ec;
  std::filesystem::path file = std::filesystem::absolute(pageFile(), ec);
  return "file://" + percentEncodePath(file.lexically_normal().string());
}

void WebHost::load() {
  // Cleared before the view is asked for anything, so what the page is told from here on waits for
  // the new document.
  loaded_ = false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pageFile(), ec)) {
    plog("Tidewell: missing web page " + pageFile().string());
    view_->loadHtml(missingPage(page_));
    return;
  }
  view_->loadUri(pageUri() + (query_.empty() ? "" : "?" + query_));
}

void WebHost::setData(std::string payload) {
  PageScript script{kSetData, {}, true};
  script.args.emplace("payload", std::move(payload));
  if (loaded_ && !pushing_ && !dataHeld_) {
    eval(std::move(script));
    return;
  }
  // Takes out the older payload but leaves the calls in order: a queue of push A, call x becomes
  // call x, push B.
  std::erase_if(queue_, [](const PageScript& s) { return s.dataPush; });
  queue_.push_back(std::move(script));
}

void WebHost::call(const std::string& function, const std::vector<std::string>& args,
                   std::function<void()> ran) {
  std::string list = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) list += ",";
    // Checked one by one before joining: the text "1,2" becomes null here, where unchecked it
    // would add an argument and shift those after it.
    list += checkedJson(args[i]);
  }
  list += "]";
  eval(PageScript{kCall, {{"name", function}, {"args", list}}, false, std::move(ran)});
}

void WebHost::holdData(bool held) {
  if (held == dataHeld_) return;
  dataHeld_ = held;
  // If the page is still loading or a push is under way, nothing is drained here;
  // `navigationFinished` or the end of that push releases the queue.
  if (!held && loaded_ && !pushing_) drain();
}

void WebHost::eval(PageScript script) {
  // Holding the data stops pushes only, so calls go past a payload that waits.
  if (!loaded_ || pushing_ || (script.dataPush && dataHeld_)) {
    queue_.push_back(std::move(script));
    return;
  }
  if (script.dataPush) return push(std::move(script.args.at("payload")));
  std::function<void()> ran = std::move(script.ran);
  // The answer may come after the host is gone, so it carries its own copy of the name for the log
  // and calls `ran` only while `alive_` still exists.
  view_->run(std::move(script), [ran = std::move(ran), alive = std::weak_ptr<bool>(alive_),
                                 name = name_](const std::optional<std::string>& error) {
    if (error) plog("Tidewell[" + name + "] JS error: " + *error);
    if (alive.lock() && ran) ran();
  });
}

void WebHost::push(std::string payload) {
  // Each push has a number of its own, by which an answer to an earlier push is told from one to
  // the push now under way.
  pushing_ = ++pushes_;
  pushPiece(std::make_shared<const std::string>(std::move(payload)), 0, *pushing_);
}

// A payload of 1,200,000 ASCII bytes goes as 524,288, 524,288 and 151,424 bytes, with `first` set
// on the first piece and `more` on the first two. The flags are "1" or the empty string, which
// JavaScript takes as false. The answers share one payload, and only the piece is copied.
void WebHost::pushPiece(std::shared_ptr<const std::string> payload, size_t at, uint64_t push) {
  const size_t end = pieceEnd(*payload, at);
  const bool more = end < payload->size();
  PageScript piece{kSetData,
                   {{"payload", payload->substr(at, end - at)},
                    {"first", at == 0 ? "1" : ""},
                    {"more", more ? "1" : ""}},
                   true};
  view_->run(std::move(piece), [this, payload = std::move(payload), end, more, push,
                                alive = std::weak_ptr<bool>(alive_),
                                name = name_](const std::optional<std::string>& error) mutable {
    if (error) plog("Tidewell[" + name + "] JS error: " + *error);
    // `alive` is asked first, because reading `pushing_` needs a living host.
    if (!alive.lock() || pushing_ != push) return;  // a new document
    // A piece that failed ends the push: the rest is not sent, and the queue moves on.
    if (more && !error) return pushPiece(std::move(payload), end, push);
    // Must come before the drain, or `eval` would put every script back into the queue.
    pushing_.reset();
    drain();
  });
}

void WebHost::drain() {
  std::deque<PageScript> waiting;
  // The queue is emptied into a local first because `eval` may fill it again. With call a, a push
  // and call b waiting, a runs, the push starts, and b goes back to wait for its end.
  waiting.swap(queue_);
  for (PageScript& script : waiting) eval(std::move(script));
}

void WebHost::receivedText(std::string_view text) {
  std::string why;
  std::optional<Json> body = JsonIO::tryParse(text, kJsonBounds, &why);
  if (!body) {
    plog("Tidewell[" + name_ + "] message dropped: " + why);
    return;
  }
  received(*body);
}

// "log" messages end here and do not reach the delegate. A body that is not an object, or has no
// string "type", is dropped without a log line.
void WebHost::received(const Json& body) {
  if (!body.is_object()) return;
  auto type = body.find("type");
  if (type == body.end() || !type->is_string()) return;
  if (*type == "log") {
    auto level = body.find("level");
    auto msg = body.find("msg");
    std::string levelText =
        level != body.end() && level->is_string() ? level->get<std::string>() : "log";
    std::string msgText = msg != body.end() && msg->is_string() ? msg->get<std::string>() : "";
    plog("Tidewell[" + name_ + "] " + levelText + ": " + Text::prefix(msgText, 160));
    return;
  }
  if (delegate) delegate->bridge(*this, body);
}

void WebHost::navigationStarted() {
  // Also covers a document that `load` did not ask for, such as a reload begun by the page.
  loaded_ = false;
  if (onNewDocument) onNewDocument();
}

void WebHost::navigationFinished() {
  loaded_ = true;
  plog("Tidewell[" + name_ + "] page loaded");
  pushing_.reset();  // a push to the document before is no longer waited for
  std::deque<PageScript> waiting;
  waiting.swap(queue_);
  if (delegate) {
    std::string payload = delegate->currentPayload();
    // A push that waited with this very payload is not given to the page a second time.
    std::erase_if(waiting, [&](const PageScript& s) {
      return s.dataPush && s.args.at("payload") == payload;
    });
    // Before anything it is told, held or not: the document knows no day yet, and what
    // it draws of a call (a pull told again) is drawn with it.
    push(std::move(payload));
  }
  // With a delegate, the push above has set `pushing_`, so these go back into the queue in their
  // order and follow the payload. Without one they run now, except a payload that is held.
  for (PageScript& script : waiting) eval(std::move(script));
}

void WebHost::navigationFailed(const std::string& error) {
  plog("Tidewell[" + name_ + "] load failed: " + error);
}

void WebHost::processDied() {
  plog("Tidewell[" + name_ + "] web process died, reloading");
  load();
}

// Web and mail links go outside, and of local files only the page's own may load. Both sides are
// compared as absolute, normalized paths, the form in which `pageUri` writes the address.
Navigation WebHost::decide(const std::string& uri) const {
  size_t colon = uri.find(':');
  std::string scheme = colon == std::string::npos ? "" : uri.substr(0, colon);
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return Navigation::openOutside;
  if (uri == "about:blank") return Navigation::allow;  // the missing-page document
  constexpr std::string_view kFile = "file://";
  if (uri.rfind(kFile, 0) != 0) return Navigation::ignore;
  std::string_view path = std::string_view(uri).substr(kFile.size());
  // The query and fragment are cut off before decoding, so an encoded "?" in a directory name
  // stays part of the path.
  path = path.substr(0, path.find_first_of("?#"));
  std::error_code ec;
  std::filesystem::path page = std::filesystem::absolute(pageFile(), ec).lexically_normal();
  return percentDecode(path) == page.string() ? Navigation::allow : Navigation::ignore;
}

}  // namespace tidewell
