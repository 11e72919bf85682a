// AppDesktop: the application's desktop behind the bridge: opening applications by
// name, answer actions, Markdown files in a text application, terminals and Claude
// Code sessions, mail drafts, item notes and application icons. The decisions live
// here; the desktop's own calls (clipboard, links, windows, desktop entries, icons)
// come from a DesktopPlatform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_icons.h"
#include "shell/bridge.h"
#include "shell/claude_launcher.h"

namespace tidewell {

class DesktopPlatform {
 public:
  // An installed application: its desktop entry id ("org.gnome.TextEditor.desktop")
  // and display name.
  struct App {
    std::string id, name;
  };
  virtual ~DesktopPlatform() = default;
  virtual void copyText(const std::string& text) = 0;
  // Opens a link with the desktop's handler of its scheme; false when that failed.
  virtual bool openUri(const std::string& uri) = 0;
  // Brings every window of the running application called `name` (any letter case)
  // forward; false when none runs.
  virtual bool raise(const std::string& name) = 0;
  // Launches the installed application called `name` (any letter case); false when
  // none is installed or it did not start.
  virtual bool launch(const std::string& name) = 0;
  // The icon of the running, else installed, application called `name` as a 64×64
  // PNG data URL.
  virtual std::optional<std::string> icon(const std::string& name) = 0;
  // The default application of a content type, and every application that handles it.
  virtual std::optional<App> defaultFor(const std::string& type) = 0;
  virtual std::vector<App> handlersOf(const std::string& type) = 0;
  // Opens `file` with the application of desktop entry `id`; false when it failed.
  virtual bool openWith(const std::string& id, const std::filesystem::path& file) = 0;
  // Starts a program detached from the application.
  virtual bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd) = 0;
};

namespace MarkdownApps {
// The application to show Markdown as text with: the default for "text/markdown" when
// it is a known text or Markdown application, else the desktop's text editor (the
// default for plain text when it is one, else the first installed).
std::optional<DesktopPlatform::App> choose(DesktopPlatform& platform);
}  // namespace MarkdownApps

class AppDesktop : public Desktop {
 public:
  explicit AppDesktop(DesktopPlatform& platform);

  void copyText(const std::string& text) override;
  NotDone openApp(const std::string& name) override;
  void openRecorder() override;
  NotDone runAskAction(const Json& action) override;
  NotDone openMarkdown(const std::filesystem::path& file) override;
  std::string defaultTerminal() override;
  NotDone bringTerminalToFront(const std::string& app) override;
  ClaudeStart openClaudeCode(const Json& item, const std::string& context,
                             const std::optional<std::string>& prompt) override;
  NotDone openMailDraft(const std::string& markdown) override;
  std::string contextMarkdown(const Json& item) override;
  Json icons(const std::vector<std::string>& apps) override;

  // The icons of the applications named by the day's items and their evidence.
  Json dayIcons(const std::vector<Json>& items);
  // Runs `line` in the chosen terminal, in `folder`, under `title`; why it could not.
  std::optional<std::string> runInTerminal(const std::string& line,
                                           const std::filesystem::path& folder,
                                           const std::string& title) {
    return launcher_.run(line, folder, title).failure;
  }
  // The display name of the application Markdown files open with, if any.
  std::optional<std::string> markdownAppName();

 private:
  // Raises the first running application of `names`, else launches the first installed.
  bool raiseOrLaunch(const std::vector<std::string>& names);
  // Opens `link` with the desktop's handler of its scheme; why not when none did.
  NotDone opened(const std::string& link);

  DesktopPlatform& platform_;
  AppIcons icons_;
  ClaudeCodeLauncher launcher_;
};

}  // namespace tidewell
