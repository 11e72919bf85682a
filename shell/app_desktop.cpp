/*
 * Turns the bridge's requests into desktop calls: it picks the application, link or names to try,
 * and a DesktopPlatform carries them out. Applications found by name are raised if they run and
 * launched otherwise, while links share one opening path. Requests that can fail return a sentence
 * for the user, and an empty result means success. Opening a Markdown file and naming its
 * application use the same choice.
 */
#include "shell/app_desktop.h"

#include <algorithm>

#include "common/text.h"
#include "shell/app_config.h"
#include "shell/ask_actions.h"
#include "shell/item_context.h"
#include "shell/screenpipe_local.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// A desktop entry id without ".desktop", lower-cased.
std::string stem(const std::string& id) {
  // Lower-casing comes first, so the suffix is found in any letter case. The 8 is the length of
  // ".desktop": "org.gnome.TextEditor.desktop" becomes "org.gnome.texteditor".
  std::string s = Text::lower(id);
  if (s.ends_with(".desktop")) s.resize(s.size() - 8);
  return s;
}

// The desktop's text editors, in the order they are preferred.
const std::vector<std::string>& editors() {
  // Entries must be lower-case and without ".desktop", because they are compared with what stem()
  // returns. Their order decides which editor choose() takes.
  static const std::vector<std::string> ids = {
      "org.gnome.texteditor", "org.gnome.gedit", "gedit", "org.kde.kate", "org.kde.kwrite",
      "org.xfce.mousepad",    "mousepad",        "xed",   "pluma",        "org.gnome.textedit"};
  return ids;
}

// Applications that show a Markdown file as text or as Markdown.
bool readable(const std::string& id) {
  static const std::vector<std::string> markdown = {"obsidian",
                                                    "md.obsidian.obsidian",
                                                    "typora",
                                                    "io.typora.typora",
                                                    "org.kde.ghostwriter",
                                                    "ghostwriter",
                                                    "com.github.marktext.marktext",
                                                    "marktext",
                                                    "org.gnome.gitlab.somas.apostrophe",
                                                    "retext",
                                                    "me.mitya57.retext",
                                                    "libreoffice-writer",
                                                    "com.github.fabiocolacio.marker"};
  std::string s = stem(id);
  return std::count(editors().begin(), editors().end(), s) ||
         std::count(markdown.begin(), markdown.end(), s);
}

}  // namespace

// A default outside the known lists is passed over, since it might not show the file as readable
// text. The plain-text default must be one of the editors; a Markdown application is not accepted
// at that step.
std::optional<DesktopPlatform::App> MarkdownApps::choose(DesktopPlatform& platform) {
  std::optional<DesktopPlatform::App> md = platform.defaultFor("text/markdown");
  if (md && readable(md->id)) return md;
  std::optional<DesktopPlatform::App> plain = platform.defaultFor("text/plain");
  if (plain && std::count(editors().begin(), editors().end(), stem(plain->id))) return plain;
  std::vector<DesktopPlatform::App> installed = platform.handlersOf("text/plain");
  // The outer loop runs over the editors, so their order wins over the platform's: if the handlers
  // are pluma, then org.kde.kate, Kate is chosen.
  for (const std::string& editor : editors()) {
    for (const DesktopPlatform::App& app : installed) {
      if (stem(app.id) == editor) return app;
    }
  }
  return std::nullopt;
}

// The callbacks hold `this`, so the object must stay in place while icons_ and launcher_ use them.
// The platform is kept by reference and must outlive it.
AppDesktop::AppDesktop(DesktopPlatform& platform)
    : platform_(platform),
      icons_([this](const std::string& name) { return platform_.icon(name); }),
      launcher_({[this](const std::string& uri) { return platform_.openUri(uri); },
                 [this](const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
                   return platform_.spawn(argv, cwd);
                 }}) {}

void AppDesktop::copyText(const std::string& text) { platform_.copyText(text); }

// All names are tried for a running application before any is launched. If the first is only
// installed and the second is running, the second is raised and nothing new starts. An empty list
// gives false.
bool AppDesktop::raiseOrLaunch(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (platform_.raise(name)) return true;
  }
  for (const std::string& name : names) {
    if (platform_.launch(name)) return true;
  }
  return false;
}

NotDone AppDesktop::openApp(const std::string& name) {
  // The name is checked before any desktop call, so a refused one is neither raised nor launched.
  if (!AppNames::acceptable(name))
    return name + " did not open: Tidewell opens applications by name, never a file.";
  if (!raiseOrLaunch(AppNames::candidates(name, AppNames::terminalChoice())))
    return name + " did not open: no application of that name runs or is installed.";
  return std::nullopt;
}

void AppDesktop::openRecorder() {
  // The web site opens when no application path is found, and also when there is one but the
  // application neither came forward nor started.
  if (ScreenpipeLocal::appPath() && raiseOrLaunch({"screenpipe"})) return;
  platform_.openUri(ScreenpipeLocal::kWebSite);
}

// The plan decides what the action amounts to, and this only carries it out. A copy is reported as
// done at once, because the clipboard call returns no result; an action with nothing usable falls
// through to the last message.
NotDone AppDesktop::runAskAction(const Json& action) {
  AskActions::Step step = AskActions::plan(action);
  switch (step.kind) {
    case AskActions::Step::Kind::open:
      return opened(step.value);
    case AskActions::Step::Kind::copy:
      platform_.copyText(step.value);
      return std::nullopt;
    case AskActions::Step::Kind::unknown:
      return "Not done: Tidewell does not know this action.";
    case AskActions::Step::Kind::nothing:
      break;
  }
  return "Not done: the action holds no web or Obsidian link to open and no text to copy.";
}

NotDone AppDesktop::opened(const std::string& link) {
  if (platform_.openUri(link)) return std::nullopt;
  return "Not opened: no application here opens " + link.substr(0, link.find(':')) + ": links.";
}

NotDone AppDesktop::openMarkdown(const std::filesystem::path& file) {
  std::optional<DesktopPlatform::App> app = MarkdownApps::choose(platform_);
  // Messages carry the file's name without its folder.
  if (!app) return file.filename().string() + " did not open: no text application is installed.";
  if (!platform_.openWith(app->id, file))
    return file.filename().string() + " did not open: " + app->name + " did not start.";
  return std::nullopt;
}

// Makes the choice again on each call, so the name follows a change of the desktop's default
// applications.
std::optional<std::string> AppDesktop::markdownAppName() {
  std::optional<DesktopPlatform::App> app = MarkdownApps::choose(platform_);
  if (!app) return std::nullopt;
  return app->name;
}

std::string AppDesktop::defaultTerminal() { return ClaudeCodeLauncher::terminalName(); }

// Any value other than "Warp" stands for all the other terminals: the one that comes forward is
// the first running, else the first that launches, and need not be the one named.
NotDone AppDesktop::bringTerminalToFront(const std::string& app) {
  std::vector<std::string> names = AppNames::terminals("terminal");
  names.pop_back();  // Warp comes last for a terminal choice other than Warp
  if (raiseOrLaunch(app == "Warp" ? std::vector<std::string>{"Warp"} : names)) return std::nullopt;
  return std::string("No terminal came forward: ") +
         (app == "Warp" ? "Warp neither runs nor is installed." : "none runs or is installed.");
}

Desktop::ClaudeStart AppDesktop::openClaudeCode(const Json& item, const std::string& context,
                                                const std::optional<std::string>& prompt) {
  return launcher_.open(item, context, prompt);
}

NotDone AppDesktop::openMailDraft(const std::string& markdown) {
  // The mail client setting is read on each call, so a change applies to the next draft. A draft
  // that yields no link and a link that nothing opens give different messages.
  std::optional<std::string> link = MailDraft::link(markdown, AppConfig::string("mail_client"));
  if (!link) return "No e-mail draft opened: the draft has no e-mail section with a subject.";
  return opened(*link);
}

std::string AppDesktop::contextMarkdown(const Json& item) { return ContextMarkdown::build(item); }

Json AppDesktop::icons(const std::vector<std::string>& apps) { return icons_.lookup(apps); }

Json AppDesktop::dayIcons(const std::vector<Json>& items) { return icons_.map(items); }

}  // namespace tidewell
