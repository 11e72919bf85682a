/*
 * Receives messages from the web pages and turns them into calls on the engine, store, desktop and
 * panels. A message is matched by type in a static table, checked against the page it came from,
 * and passed to a handler with typed field access. Replies go back as script calls whose arguments
 * are JSON text, some at once and some from engine callbacks that first check the bridge still
 * exists. The handlers share one piece of state, the contexts typed for an item and not yet used,
 * which a later launch takes out.
 */
#include "shell/bridge.h"

#include <set>

#include "common/bounds.h"
#include "common/files.h"
#include "common/text.h"
#include "day/paths.h"
#include "shell/app_config.h"
#include "shell/frames_scheme.h"
#include "shell/shell_log.h"

namespace tidewell {

// A page message with its fields read by type: a missing or mistyped field is absent.
struct Bridge::Message {
  // A reference, so a message is valid just while it is being handled. Handlers that answer later
  // copy what they need, such as the id.
  const Json& body;
  std::optional<std::string> id;

  std::optional<std::string> string(const char* key) const {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }
  std::optional<double> number(const char* key) const {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  }
  std::optional<bool> boolean(const char* key) const {
    auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  }
  // Gives a pointer into the body, null when the field is missing or of another type. The type
  // must match exactly.
  const Json* get(const char* key, Json::value_t type) const {
    auto it = body.find(key);
    if (it == body.end() || it->type() != type) return nullptr;
    return &*it;
  }
};

namespace {

// The first `n` characters of `text`.
std::string cut(const std::string& text, size_t n) { return Text::prefix(text, n); }

bool isBlank(const std::string& text) { return Text::trim(text).empty(); }

// "yyyy-MM-dd" in ASCII digits, nothing before or after.
bool isDay(const std::string& s) {
  // Tests the shape alone, not whether the date exists. "2024-01-05" has its dashes at 4 and 7 and
  // digits elsewhere.
  if (s.size() != 10) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? s[i] != '-' : (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

// Arguments to a page call are JSON source, so a plain string must be quoted and escaped before it
// is passed.
std::string jsonString(const std::string& s) { return WebHost::json(Json(s)); }

}  // namespace

Bridge::Bridge(Services services) : s_(std::move(services)) {}

// The keys are the message types the pages send, so renaming one needs the same change in the
// pages. The first part of a route limits which page may use it.
const std::map<std::string, Bridge::Route>& Bridge::routes() {
  static const std::map<std::string, Route> table = {
      {"launch", {From::either, &Bridge::launch}},
      {"stop", {From::either, &Bridge::stop}},
      {"agentRun", {From::either, &Bridge::agentRun}},
      {"openRun", {From::either, &Bridge::openRun}},
      {"islands", {From::cmd, &Bridge::islands}},
      {"runView", {From::cmd, &Bridge::runView}},
      {"focusTerminal", {From::either, &Bridge::focusTerminal}},
      {"ask", {From::either, &Bridge::ask}},
      {"search", {From::either, &Bridge::search}},
      {"askHistory", {From::either, &Bridge::askHistory}},
      {"clearAskHistory", {From::either, &Bridge::clearAskHistory}},
      {"openApp", {From::either, &Bridge::openApp}},
      {"askAction", {From::either, &Bridge::askAction}},
      {"copyContext", {From::either, &Bridge::copyContext}},
      {"openDeliverable", {From::either, &Bridge::openDeliverable}},
      {"openCommandBar", {From::either, &Bridge::openCommandBar}},
      {"close", {From::either, &Bridge::close}},
      {"refresh", {From::either, &Bridge::refresh}},
      {"pullOpened", {From::either, &Bridge::pullOpened}},
      {"setApiKey", {From::either, &Bridge::setApiKey}},
      {"copyDeliverable", {From::either, &Bridge::copyDeliverable}},
      {"openDraft", {From::either, &Bridge::openDraft}},
      {"openInClaudeCode", {From::either, &Bridge::openInClaudeCode}},
      {"launchContext", {From::either, &Bridge::launchContext}},
      {"apply", {From::either, &Bridge::apply}},
      {"undo", {From::either, &Bridge::undo}},
      {"openSettings", {From::either, &Bridge::openSettings}},
      {"loadDay", {From::either, &Bridge::loadDay}},
      {"appIcons", {From::either, &Bridge::appIcons}},
      {"setMode", {From::cmd, &Bridge::setMode}},
      {"ready", {From::either, &Bridge::ready}},
      {"glass", {From::drag, &Bridge::glass}},
      {"pullHintSeen", {From::either, &Bridge::pullHintSeen}},
  };
  return table;
}

void Bridge::handle(WebHost& host, const Json& body) {
  if (!body.is_object()) return;
  auto type = body.find("type");
  if (type == body.end() || !type->is_string()) return;
  // A reference into the body, which stays alive through the call; the type was checked above
  // because get_ref throws on a mismatch.
  const std::string& name = type->get_ref<const std::string&>();
  auto route = routes().find(name);
  if (route == routes().end()) {
    plog("Tidewell[" + host.name() + "] unknown message type '" + name + "'");
    return;
  }
  // Pages are told apart by the address of their host. A message from the wrong page is dropped
  // without a log line or a reply.
  if (route->second.from == From::drag && &host != &s_.panels.dragHost()) return;
  if (route->second.from == From::cmd && &host != &s_.panels.cmdHost()) return;
  Message message{body, std::nullopt};
  // Read once for the handlers; an id that is not a string counts as absent.
  message.id = message.string("id");
  (this->*route->second.handler)(host, message);
}

// Removes the text as it returns it, so a saved context serves one start and does not leak into
// the next for the same item.
std::string Bridge::takeContext(const std::string& id) {
  auto it = launchContext_.find(id);
  if (it == launchContext_.end()) return "";
  std::string text = std::move(it->second);
  launchContext_.erase(it);
  return text;
}

void Bridge::launch(WebHost&, const Message& m) {
  if (!m.id) return;
  std::optional<std::string> given = m.string("context");
  // A context in the message, even an empty one, takes precedence, and the saved one then stays
  // where it is.
  std::string context = Text::trim(given ? *given : takeContext(*m.id));
  std::optional<std::string> prompt = m.string("prompt");
  // A prompt that is not blank replaces the context: the engine gets an empty context and the
  // trimmed prompt, at most 40000 characters.
  if (prompt && !isBlank(*prompt)) {
    s_.engine.launch(*m.id, "", cut(Text::trim(*prompt), 40000));
  } else if (context.empty()) {
    s_.engine.launch(*m.id);
  } else {
    s_.engine.launch(*m.id, context);
  }
}

void Bridge::stop(WebHost&, const Message& m) {
  if (m.id) s_.engine.stop(*m.id);
}

void Bridge::agentRun(WebHost&, const Message& m) {
  if (m.id) s_.engine.agentRun(*m.id);
}

void Bridge::openRun(WebHost&, const Message& m) {
  if (!m.id) return;
  // The drag panel is hidden before the command bar appears. The flag is true here and false when
  // the bar is opened without asking for a run.
  s_.panels.hideDrag();
  s_.panels.showCommandBar(m.id, true);
}

void Bridge::islands(WebHost&, const Message& m) {
  std::optional<double> top = m.number("top");
  // Without "top" nothing moves; a missing "gap" counts as 10.
  if (top) s_.panels.setIslands(*top, m.number("gap").value_or(10));
}

void Bridge::runView(WebHost&, const Message& m) {
  // A missing "open" means closed. The panels are called just when the state differs, so repeated
  // messages have no effect.
  bool open = m.boolean("open").value_or(false);
  if (open != s_.panels.runView()) s_.panels.setRunView(open);
}

// An empty reason means success and sends nothing. Otherwise the page gets the reason and, when
// there is one, the item's id as a second argument, so it can show the message in the right place.
void Bridge::tell(WebHost& host, const NotDone& why, const std::optional<std::string>& id) {
  if (!why) return;
  plog("Tidewell: " + *why);
  std::vector<std::string> args{jsonString(*why)};
  if (id) args.push_back(jsonString(*id));
  host.call("notDone", args);
}

void Bridge::focusTerminal(WebHost& host, const Message& m) {
  std::string app;
  if (std::optional<Json> item = m.id ? s_.store.item(*m.id) : std::nullopt) {
    const Json run = item->value("run", Json());
    // Each level is checked to be an object first, since value() throws on other types. A gap
    // anywhere leaves the name empty, and the default terminal is used.
    const Json terminal = run.is_object() ? run.value("terminal", Json()) : Json();
    if (terminal.is_object() && terminal.value("app", Json()).is_string()) app = terminal["app"];
  }
  if (app.empty()) app = s_.desktop.defaultTerminal();
  tell(host, s_.desktop.bringTerminalToFront(app), m.id);
}

// Builds the callback for an engine reply that may arrive after the handler has returned. The
// rewrite step must produce JSON text, since its result becomes the first argument; the request id
// follows, letting the page match the reply to its question.
TextFn Bridge::answer(WebHost& host, std::string function, std::optional<std::string> rid,
                      std::function<std::string(const std::string&)> rewrite) {
  // Held weakly so a pending reply does not keep the bridge going. The host is a raw pointer and
  // must live as long as the bridge.
  std::weak_ptr<bool> alive = alive_;
  WebHost* target = &host;
  return [alive, target, function = std::move(function), rid = std::move(rid),
          rewrite = std::move(rewrite)](const std::string& text) {
    // Must come before the rewrite, because some rewrites use the bridge itself.
    if (alive.expired()) return;
    std::vector<std::string> args{rewrite(text)};
    if (rid) args.push_back(jsonString(*rid));
    target->call(function, args);
  };
}

void Bridge::ask(WebHost& host, const Message& m) {
  std::optional<std::string> q = m.string("q");
  if (!q || isBlank(*q)) return;
  // A missing request id becomes an empty string, so the page still receives two arguments.
  std::string rid = m.string("rid").value_or("");
  s_.engine.ask(cut(Text::trim(*q), 500),
                answer(host, "askProgress", rid,
                       [this](const std::string& t) { return withIcons(thumbsToScheme(t)); }),
                answer(host, "askResult", rid, &Bridge::thumbsToScheme));
}

void Bridge::search(WebHost& host, const Message& m) {
  std::optional<std::string> q = m.string("q");
  // Unlike a question, a blank search is let through, as an empty query. An empty application name
  // means no filter.
  if (!q) return;
  std::optional<std::string> app;
  if (auto named = m.string("app"); named && !named->empty()) app = cut(*named, 80);
  s_.engine.search(cut(Text::trim(*q), 200), app,
                   answer(host, "searchResult", m.string("rid").value_or(""),
                          [this](const std::string& t) { return withIcons(thumbsToScheme(t)); }));
}

void Bridge::askHistory(WebHost& host, const Message&) {
  // The alive check guards the host reference too, which is captured without a copy.
  s_.engine.askHistory([alive = std::weak_ptr<bool>(alive_), &host](const std::string& list) {
    if (!alive.expired()) host.call("askHistory", {thumbsToScheme(list)});
  });
}

// The page empties its list once the history is empty, and keeps it otherwise.
void Bridge::clearAskHistory(WebHost& host, const Message&) {
  s_.engine.clearAskHistory([alive = std::weak_ptr<bool>(alive_), &host](const NotDone& why) {
    if (alive.expired()) return;
    if (why) {
      tell(host, "Your questions were not cleared: " + *why, std::nullopt);
    } else {
      // An empty JSON array, sent through the same page function that delivers the history.
      host.call("askHistory", {"[]"});
    }
  });
}

void Bridge::openApp(WebHost& host, const Message& m) {
  std::optional<std::string> app = m.string("app");
  if (!app || isBlank(*app)) return;
  tell(host, s_.desktop.openApp(cut(Text::trim(*app), 120)), std::nullopt);
}

void Bridge::askAction(WebHost& host, const Message& m) {
  if (const Json* action = m.get("action", Json::value_t::object))
    tell(host, s_.desktop.runAskAction(*action), std::nullopt);
}

void Bridge::copyContext(WebHost&, const Message& m) {
  if (!m.id) return;
  s_.engine.copyContext(
      *m.id, [this, alive = std::weak_ptr<bool>(alive_), id = *m.id](const std::string& context) {
        if (alive.expired()) return;
        std::string text = context;
        // With no context from the engine, the text is built from the item as it stands now. If
        // that is empty too, the clipboard is left untouched.
        if (text.empty()) {
          if (std::optional<Json> item = s_.store.item(id))
            text = s_.desktop.contextMarkdown(*item);
        }
        if (!text.empty()) s_.desktop.copyText(text);
      });
}

std::optional<std::filesystem::path> Bridge::deliverableFile(const Json& deliverable) const {
  auto path = deliverable.find("path");
  if (path == deliverable.end() || !path->is_string()) return std::nullopt;
  std::string text = *path;
  // "~/Drafts/a.md" becomes the home folder followed by "/Drafts/a.md".
  if (text.rfind("~", 0) == 0) text = Paths::home().string() + text.substr(1);
  // The day file names the file: only a Markdown file inside the deliverables folder.
  std::error_code ec;
  // Resolves links and ".." and fails for a missing file, so the tests below see the real target:
  // a link named a.md that leads to a .txt file is refused.
  std::filesystem::path file = std::filesystem::canonical(text, ec);
  if (ec || file.extension() != ".md" || !std::filesystem::is_regular_file(file, ec))
    return std::nullopt;
  // Resolved like the file, because the comparison below is purely textual and would misjudge a
  // folder reached through a link.
  std::filesystem::path root = std::filesystem::canonical(Paths::deliverables(), ec);
  if (ec) return std::nullopt;
  // With root /h/D, /h/D/a.md gives "a.md" and is accepted, while /h/x.md gives "../x.md" and is
  // refused.
  auto rel = file.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  return file;
}

// Returns a copy, since the item it is read from is local. A missing id, item or deliverable
// object all give no value, which callers treat as nothing to do.
std::optional<Json> Bridge::deliverableOf(const std::optional<std::string>& id) const {
  std::optional<Json> item = id ? s_.store.item(*id) : std::nullopt;
  if (!item) return std::nullopt;
  auto deliverable = item->find("deliverable");
  if (deliverable == item->end() || !deliverable->is_object()) return std::nullopt;
  return *deliverable;
}

// Tries three sources in order: the text in the item, the file on disk, the preview. An empty
// source falls through to the next, and the final result may be empty.
std::string Bridge::deliverableText(const Json& deliverable) const {
  auto markdown = deliverable.find("markdown");
  if (markdown != deliverable.end() && markdown->is_string() &&
      !markdown->get<std::string>().empty())
    return *markdown;
  if (std::optional<std::filesystem::path> file = deliverableFile(deliverable)) {
    // Read up to a fixed bound; the callback logs the reason when the reader reports one.
    std::optional<std::string> bytes = Files::read(
        *file, Bound::kCopiedDeliverableBytes,
        [](const std::string& why) { plog("Tidewell: " + why + ", its preview taken instead"); });
    if (bytes && !bytes->empty()) return *bytes;
  }
  auto preview = deliverable.find("preview");
  return preview != deliverable.end() && preview->is_string() ? preview->get<std::string>() : "";
}

void Bridge::openDeliverable(WebHost& host, const Message& m) {
  const std::optional<Json> deliverable = deliverableOf(m.id);
  // An item without a deliverable is ignored silently, whereas one whose file cannot be used is
  // reported to the page.
  if (!deliverable) return;
  const std::optional<std::filesystem::path> file = deliverableFile(*deliverable);
  tell(host,
       file ? s_.desktop.openMarkdown(*file)
            : NotDone("The draft did not open: its file is no longer in your deliverables folder."),
       m.id);
}

void Bridge::copyDeliverable(WebHost& host, const Message& m) {
  const std::optional<Json> deliverable = deliverableOf(m.id);
  if (!deliverable) return;
  const std::string text = deliverableText(*deliverable);
  // Stops before the copy, so the clipboard keeps what it had.
  if (text.empty()) return tell(host, "Nothing copied: the draft has no text left.", m.id);
  s_.desktop.copyText(text);
}

void Bridge::openDraft(WebHost& host, const Message& m) {
  if (const std::optional<Json> deliverable = deliverableOf(m.id))
    tell(host, s_.desktop.openMailDraft(deliverableText(*deliverable)), m.id);
}

void Bridge::openCommandBar(WebHost&, const Message& m) {
  s_.panels.hideDrag();
  s_.panels.showCommandBar(m.id, false);
}

void Bridge::close(WebHost& host, const Message&) {
  // A host other than the drag panel's closes the command bar.
  if (&host == &s_.panels.dragHost()) {
    s_.panels.hideDrag();
  } else {
    s_.panels.hideCommandBar();
  }
}

void Bridge::refresh(WebHost&, const Message&) { s_.engine.refresh(); }
void Bridge::pullOpened(WebHost&, const Message&) { s_.engine.refreshIfStale(); }

void Bridge::setApiKey(WebHost& host, const Message& m) {
  std::optional<std::string> key = m.string("key");
  if (!key || isBlank(*key)) return;
  std::string value = Text::trim(*key);
  // The prefix decides both settings: "sk-abc" is stored as the API key with backend "key", and
  // "abc" as the invite with backend "proxy".
  bool apiKey = value.rfind("sk-", 0) == 0;
  const std::string name = apiKey ? "anthropic_api_key" : "invite";
  // The credential and the route it goes with are one change: both saved, or neither.
  if (std::optional<std::string> why =
          AppConfig::set({{name, Json(value)}, {"backend", Json(apiKey ? "key" : "proxy")}})) {
    // The log gets the setting's name and the reason, not the credential.
    AppConfig::logUnsaved(name, *why);
    host.call("keySaved", {jsonString(*why)});  // the page keeps the key and says why
    return;
  }
  // A null reason tells the page that the save worked. The data push and refresh follow the save,
  // so they run with the new settings in place.
  host.call("keySaved", {"null"});
  s_.pushData();
  s_.engine.refresh();
}

void Bridge::openInClaudeCode(WebHost& host, const Message& m) {
  if (!m.id) return;
  std::optional<Json> item = s_.store.item(*m.id);
  // Checked before the saved context is taken, so a start for an item that is gone does not use it
  // up.
  if (!item) return;
  std::optional<std::string> prompt = m.string("prompt");
  // A blank prompt is turned into none, so the desktop need not tell the two apart. Other prompts
  // are shortened but not trimmed.
  if (prompt && isBlank(*prompt)) prompt.reset();
  if (prompt) prompt = cut(*prompt, 40000);
  std::optional<std::string> given = m.string("context");
  std::string context = given ? *given : takeContext(*m.id);
  Desktop::ClaudeStart start = s_.desktop.openClaudeCode(*item, context, prompt);
  // The engine follows the session just when one was started. A start with neither session nor
  // failure says nothing to the page.
  if (const std::optional<Desktop::ClaudeSession>& s = start.session) {
    s_.engine.trackSession(*m.id, s->session, s->terminal, s->folder, s->prompt);
  } else if (start.failure) {
    // Said on the item the user opened; no session is followed.
    tell(host, "Claude Code did not open. " + *start.failure, m.id);
  }
}

void Bridge::launchContext(WebHost&, const Message& m) {
  if (!m.id) return;
  std::string text = cut(m.string("text").value_or(""), 2000);
  // Blank text removes the entry, so clearing the field in the page withdraws an earlier context.
  // Other text overwrites it and waits for the next start of that item.
  if (isBlank(text)) {
    launchContext_.erase(*m.id);
  } else {
    launchContext_[*m.id] = text;
  }
}

void Bridge::apply(WebHost&, const Message& m) {
  if (!m.id) return;
  // Not every engine need offer these actions. The pointer form of the cast gives null for one
  // that does not, and the message is then ignored; a reference cast would throw.
  if (auto* actions = dynamic_cast<UseCaseActions*>(&s_.engine)) actions->useCase("apply", *m.id);
}

void Bridge::undo(WebHost&, const Message& m) {
  if (!m.id) return;
  if (auto* actions = dynamic_cast<UseCaseActions*>(&s_.engine)) actions->useCase("undo", *m.id);
}

void Bridge::openSettings(WebHost&, const Message&) { s_.showSettings(); }

void Bridge::loadDay(WebHost& host, const Message& m) {
  std::optional<std::string> date = m.string("date");
  if (!date || !isDay(*date)) return;
  // No request id is passed, so the page function receives the day as its single argument.
  s_.engine.loadDay(*date, answer(host, "setDay", std::nullopt, &WebHost::checkedJson));
}

void Bridge::appIcons(WebHost& host, const Message& m) {
  std::vector<std::string> names;
  if (const Json* apps = m.get("apps", Json::value_t::array)) {
    for (const Json& a : *apps) {
      if (a.is_string()) names.push_back(a);
    }
  }
  Json map = s_.desktop.icons(names);
  // With no icons found the page is not called and keeps what it shows.
  if (map.is_object() && !map.empty()) host.call("setIcons", {WebHost::json(map)});
}

void Bridge::setMode(WebHost& host, const Message& m) {
  if (std::optional<std::string> mode = m.string("mode"))
    tell(host, s_.panels.setMode(*mode), std::nullopt);
}

// Answers just the page that asked, with the current payload.
void Bridge::ready(WebHost& host, const Message&) { host.setData(s_.payload()); }

void Bridge::glass(WebHost&, const Message& m) { s_.panels.setGlass(m.body); }

void Bridge::pullHintSeen(WebHost&, const Message&) { s_.defaults.setBool("pullHintSeen", true); }

std::string Bridge::thumbsToScheme(const std::string& text) {
  std::optional<Json> j = JsonIO::tryParse(text, WebHost::kJsonBounds);
  // Text that does not parse within the bounds becomes "null", so the page still gets a valid
  // argument and the call is not lost.
  if (!j) return "null";
  FramesScheme::thumbsToScheme(*j);
  return WebHost::json(*j);
}

std::string Bridge::withIcons(const std::string& text) {
  std::optional<Json> parsed = JsonIO::tryParse(text, WebHost::kJsonBounds);
  if (!parsed) return "null";
  Json& j = *parsed;
  // Valid JSON that is not an object has nowhere to hold icons and is returned as it came.
  if (!j.is_object()) return text;
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const char* key : {"apps", "moments", "sources", "matches"}) {
    auto list = j.find(key);
    if (list == j.end() || !list->is_array()) continue;
    for (const Json& e : *list) {
      if (!e.is_object()) continue;
      // A string "name" is preferred over "app". The default is a null value, which the string
      // test below drops.
      Json name = e.contains("name") && e["name"].is_string() ? e["name"] : e.value("app", Json());
      // The set removes repeats while the vector keeps first-seen order: Code, Code, zsh asks for
      // Code and zsh.
      if (name.is_string() && seen.insert(name.get<std::string>()).second) names.push_back(name);
    }
  }
  if (names.empty()) return text;
  Json icons = s_.desktop.icons(names);
  // Once names were found, "icons" is an object, possibly empty; without names the field is not
  // added.
  j["icons"] = icons.is_object() ? icons : Json::object();
  return WebHost::json(j);
}

}  // namespace tidewell
