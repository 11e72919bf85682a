// QuietDesktop: a desktop that does nothing and finds nothing; the base of the
// application's desktop for the actions that other components will carry out.
#pragma once

#include "shell/bridge.h"

namespace tidewell {

class QuietDesktop : public Desktop {
 public:
  void copyText(const std::string&) override {}
  void openApp(const std::string&) override {}
  void openRecorder() override {}
  void runAskAction(const Json&) override {}
  void openMarkdown(const std::filesystem::path&) override {}
  std::string defaultTerminal() override { return "terminal"; }
  void bringTerminalToFront(const std::string&) override {}
  ClaudeStart openClaudeCode(const Json&, const std::string&,
                             const std::optional<std::string>&) override {
    return {};
  }
  void openMailDraft(const std::string&) override {}
  std::string contextMarkdown(const Json&) override { return ""; }
  Json icons(const std::vector<std::string>&) override { return Json::object(); }
};

}  // namespace tidewell
