// QuietDesktop: a desktop that does nothing and finds nothing; the base of the
// application's desktop for the actions that other components will carry out.
#pragma once

#include "shell/bridge.h"

namespace tidewell {

class QuietDesktop : public Desktop {
 public:
  void copyText(const std::string&) override {}
  NotDone openApp(const std::string&) override { return std::nullopt; }
  void openRecorder() override {}
  NotDone runAskAction(const Json&) override { return std::nullopt; }
  NotDone openMarkdown(const std::filesystem::path&) override { return std::nullopt; }
  std::string defaultTerminal() override { return "terminal"; }
  NotDone bringTerminalToFront(const std::string&) override { return std::nullopt; }
  ClaudeStart openClaudeCode(const Json&, const std::string&,
                             const std::optional<std::string>&) override {
    return {};
  }
  NotDone openMailDraft(const std::string&) override { return std::nullopt; }
  std::string contextMarkdown(const Json&) override { return ""; }
  Json icons(const std::vector<std::string>&) override { return Json::object(); }
};

}  // namespace tidewell
