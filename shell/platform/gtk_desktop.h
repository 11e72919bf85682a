// GtkDesktop: the desktop around the application: the clipboard and the user's
// default applications. Opening applications by name, answer actions, terminals,
// Claude Code sessions, mail drafts and icons come with their own components.
#pragma once

#include "shell/bridge.h"

namespace tidewell {

class GtkDesktop : public Desktop {
 public:
  void copyText(const std::string& text) override;
  void openApp(const std::string&) override {}
  void runAskAction(const Json&) override {}
  void openMarkdown(const std::filesystem::path& file) override;
  std::string defaultTerminal() override { return "terminal"; }
  void bringTerminalToFront(const std::string&) override {}
  std::optional<ClaudeSession> openClaudeCode(const Json&, const std::string&,
                                              const std::optional<std::string>&) override {
    return std::nullopt;
  }
  void openMailDraft(const std::string&) override {}
  std::string contextMarkdown(const Json&) override { return ""; }
  Json icons(const std::vector<std::string>&) override { return Json::object(); }

  // The display name of the default application for Markdown files, if any.
  static std::optional<std::string> markdownApp();
};

}  // namespace tidewell
