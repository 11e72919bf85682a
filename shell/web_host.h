// WebHost: one page of the shell (the drag panel's or the command bar's) in a web
// view. Holds the page's file, the script injected before the page's own, the calls
// into the page's `window.Tidewell` functions (queued until the page has loaded) and
// the messages the page posts. JSON reaches a page only as data: every call hands its
// arguments over as strings that the page side parses, never spliced into script.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounds.h"
#include "common/json_io.h"

namespace tidewell {

class WebHost;

// The application delegate's side of the pages.
class BridgeDelegate {
 public:
  virtual ~BridgeDelegate() = default;
  // One message other than "log" posted by the page of `host`.
  virtual void bridge(WebHost& host, const Json& message) = 0;
  // The page payload at this moment.
  virtual std::string currentPayload() = 0;
};

// A script for the page: a function body run with named string arguments.
struct PageScript {
  std::string body;
  std::map<std::string, std::string> args;
  bool dataPush = false;      // a push of the payload (only the newest one waits)
  std::function<void()> ran;  // once the page has run it, or failed to
};

// What a navigation may do.
enum class Navigation { allow, openOutside, ignore };

// The web view under a host; the platform's, or a fake in tests.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void loadUri(const std::string& uri) = 0;
  virtual void loadHtml(const std::string& html) = 0;
  // Runs `script`, which it takes over (its arguments are not copied again); calls
  // `done` once it has run, with the error text when it failed.
  virtual void run(PageScript script,
                   std::function<void(const std::optional<std::string>& error)> done) = 0;
};

class WebHost {
 public:
  // Makes the view for a host; the host receives the view's events.
  using ViewFactory = std::function<std::unique_ptr<WebView>(WebHost&)>;

  // `page` below `webRoot` (for example "drag/index.html"), `query` appended to its URL.
  WebHost(std::string name, std::string page, std::string query, std::filesystem::path webRoot,
          const ViewFactory& makeView);

  // The bounds of a JSON text passed between the shell and a page either way.
  static constexpr JsonIO::Bounds kJsonBounds{Bound::kPageMessageBytes, Bound::kPageMessageValues};

  const std::string& name() const { return name_; }
  BridgeDelegate* delegate = nullptr;  // not owned; outlives the host
  // A new document takes the page's place (a reload, the reload after its web process
  // died): it knows nothing the one before was told.
  std::function<void()> onNewDocument;

  // (Re)loads the page, or the missing-page document when its file is absent.
  void load();
  // Makes the page take the payload text. The text is PagePayload's, JSON within
  // kJsonBounds as it is written (it is not read again here: the payload of a large day
  // takes as long to check as to parse).
  // It reaches the page in pieces of at most kPushPieceBytes, each given once the one
  // before has run: WebKit copies and converts what it is handed on the main thread,
  // which draws no panel meanwhile (most of a second for 16 MiB on a loaded machine).
  void setData(std::string payload);
  static constexpr size_t kPushPieceBytes = 512 * 1024;
  // Calls window.Tidewell[function] with `args`, each a JSON text ("null" when not);
  // `ran` once the page has run the call, or failed to.
  void call(const std::string& function, const std::vector<std::string>& args,
            std::function<void()> ran = nullptr);
  // While held, a payload waits for the page (only the newest), and the calls after it
  // do not wait for it: the page is not busy with a day while it must draw what it was
  // told first. A new document takes the payload of the moment it has loaded before
  // anything else, held or not: it has no day to draw what it is told with.
  void holdData(bool held);
  // Runs `script` now when the page is loaded and no payload is on its way to it, else
  // queues it.
  void eval(PageScript script);

  // Events of the view, on the main thread. A message arrives as the JSON text the
  // page sent; one that is not JSON, or is larger or deeper than kJsonBounds and
  // the nesting bound allow, is logged and dropped.
  void receivedText(std::string_view text);
  void received(const Json& body);
  void navigationStarted();
  void navigationFinished();
  void navigationFailed(const std::string& error);
  void processDied();
  Navigation decide(const std::string& uri) const;

  bool loaded() const { return loaded_; }
  WebView& view() { return *view_; }
  size_t queued() const { return queue_.size(); }
  std::filesystem::path pageFile() const { return webRoot_ / page_; }
  std::string pageUri() const;

  // The script injected at document start in the main frame.
  static const std::string& userScript();
  // The value as compact JSON; "null" when it cannot be written.
  static std::string json(const Json& value);
  // `text` when it is one JSON value within kJsonBounds and the nesting bound, else
  // "null".
  static std::string checkedJson(const std::string& text);

 private:
  std::string name_;
  std::string page_;
  std::string query_;
  std::filesystem::path webRoot_;
  // Runs the queued scripts in turn, as far as they may run now.
  void drain();
  // Starts a push of `payload` to the page: the scripts after it wait until it is taken.
  void push(std::string payload);
  // Hands the page the piece of push `push` from `at`, then the rest.
  void pushPiece(std::shared_ptr<const std::string> payload, size_t at, uint64_t push);

  std::unique_ptr<WebView> view_;
  bool loaded_ = false;
  std::deque<PageScript> queue_;
  // The data push the page has not finished with, by number: the scripts after it wait
  // in the queue, so that one payload at a time is on its way (WebKit copies each one
  // several times over) and a newer push replaces one that waits.
  std::optional<uint64_t> pushing_;
  uint64_t pushes_ = 0;
  bool dataHeld_ = false;
  // Tells a late answer of the view that its host is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
