// Bridge: what the shell does for each message a page posts (a JSON object with a
// string "type"), with the checks of its fields and the answers into the sending
// page. One table of message types; a message that lacks a required field, or comes
// from the wrong page, is dropped without a word.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"
#include "shell/data_store.h"
#include "shell/engine_protocol.h"
#include "shell/user_defaults.h"
#include "shell/web_host.h"

namespace tidewell {

// Why something the user asked for did not happen, as they read it; nothing when it did.
using NotDone = std::optional<std::string>;

// The two panels the pages live in.
class Panels {
 public:
  virtual ~Panels() = default;
  virtual WebHost& dragHost() = 0;
  virtual WebHost& cmdHost() = 0;
  virtual void hideDrag() = 0;
  virtual void showCommandBar(const std::optional<std::string>& id, bool run) = 0;
  virtual void hideCommandBar() = 0;
  virtual void setIslands(double top, double gap) = 0;
  virtual bool runView() const = 0;
  virtual void setRunView(bool open) = 0;  // sets the flag and lays the bar out again
  // Why the bar's size is not remembered for next time; nothing when it is.
  virtual NotDone setMode(const std::string& mode) = 0;
  virtual void setGlass(const Json& message) = 0;
};

// The desktop around the application: clipboard, opening things, terminals, icons.
class Desktop {
 public:
  struct ClaudeSession {
    std::string session, terminal, folder, prompt;
  };
  // What "Open in Claude Code" started: the session, or why none could start (as the
  // user reads it); neither when the desktop opens none.
  struct ClaudeStart {
    std::optional<ClaudeSession> session;
    std::optional<std::string> failure;
  };
  virtual ~Desktop() = default;
  virtual void copyText(const std::string& text) = 0;
  virtual NotDone openApp(const std::string& name) = 0;
  // Opens the recorder application, or its web site when it is not installed.
  virtual void openRecorder() = 0;
  virtual NotDone runAskAction(const Json& action) = 0;
  virtual NotDone openMarkdown(const std::filesystem::path& file) = 0;
  virtual std::string defaultTerminal() = 0;
  virtual NotDone bringTerminalToFront(const std::string& app) = 0;
  virtual ClaudeStart openClaudeCode(const Json& item, const std::string& context,
                                     const std::optional<std::string>& prompt) = 0;
  virtual NotDone openMailDraft(const std::string& markdown) = 0;
  virtual std::string contextMarkdown(const Json& item) = 0;
  // Application name to icon data URL, for the names that have one.
  virtual Json icons(const std::vector<std::string>& apps) = 0;
};

class Bridge {
 public:
  struct Services {
    EngineProtocol& engine;
    Panels& panels;
    Desktop& desktop;
    DataStore& store;
    UserDefaults& defaults;
    std::function<void()> pushData;
    std::function<void()> showSettings;
    std::function<std::string()> payload;
  };

  explicit Bridge(Services services);

  // One message from the page of `host`.
  void handle(WebHost& host, const Json& message);

  // `text` with its thumbnails on the frames scheme; "null" when it is not JSON.
  static std::string thumbsToScheme(const std::string& text);
  // `text` with "icons" for the applications of its "apps", "moments", "sources"
  // and "matches"; "null" when it is not JSON.
  std::string withIcons(const std::string& text);

 private:
  struct Message;
  enum class From { either, drag, cmd };
  using Handler = void (Bridge::*)(WebHost&, const Message&);
  struct Route {
    From from;
    Handler handler;
  };
  static const std::map<std::string, Route>& routes();

  void launch(WebHost&, const Message&);
  void stop(WebHost&, const Message&);
  void agentRun(WebHost&, const Message&);
  void openRun(WebHost&, const Message&);
  void islands(WebHost&, const Message&);
  void runView(WebHost&, const Message&);
  void focusTerminal(WebHost&, const Message&);
  void ask(WebHost&, const Message&);
  void search(WebHost&, const Message&);
  void askHistory(WebHost&, const Message&);
  void clearAskHistory(WebHost&, const Message&);
  void openApp(WebHost&, const Message&);
  void askAction(WebHost&, const Message&);
  void copyContext(WebHost&, const Message&);
  void openDeliverable(WebHost&, const Message&);
  void openCommandBar(WebHost&, const Message&);
  void close(WebHost&, const Message&);
  void refresh(WebHost&, const Message&);
  void pullOpened(WebHost&, const Message&);
  void setApiKey(WebHost&, const Message&);
  void copyDeliverable(WebHost&, const Message&);
  void openDraft(WebHost&, const Message&);
  void openInClaudeCode(WebHost&, const Message&);
  void launchContext(WebHost&, const Message&);
  void apply(WebHost&, const Message&);
  void undo(WebHost&, const Message&);
  void openSettings(WebHost&, const Message&);
  void loadDay(WebHost&, const Message&);
  void appIcons(WebHost&, const Message&);
  void setMode(WebHost&, const Message&);
  void ready(WebHost&, const Message&);
  void glass(WebHost&, const Message&);
  void pullHintSeen(WebHost&, const Message&);

  // Tells the page of `host` why what it asked did not happen (and the log): on the
  // item `id`, or on the page as a whole without one. Nothing when it happened.
  static void tell(WebHost& host, const NotDone& why, const std::optional<std::string>& id);
  std::string takeContext(const std::string& id);
  std::optional<std::filesystem::path> deliverableFile(const Json& deliverable) const;
  // The deliverable object of item `id`; nothing without an item of that id or its object.
  std::optional<Json> deliverableOf(const std::optional<std::string>& id) const;
  // The deliverable's Markdown: its own, else its file's, else its preview; "" when none.
  std::string deliverableText(const Json& deliverable) const;
  // A callback that answers `function` on `host` while this bridge lives.
  TextFn answer(WebHost& host, std::string function, std::optional<std::string> rid,
                std::function<std::string(const std::string&)> rewrite);

  Services s_;
  std::map<std::string, std::string> launchContext_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
