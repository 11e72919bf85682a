// RecordingDesktop: a desktop platform that runs nothing: it writes each call into a
// log and answers from tables the test fills (running and installed applications,
// icons, default applications). Starting programs is real unless a test says not.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/app_desktop.h"
#include "shell/detached.h"

namespace tidewell::testing {

struct RecordingDesktop : DesktopPlatform {
  std::vector<std::string> log;
  std::set<std::string> running, installed;   // lower-case names
  std::map<std::string, std::string> iconOf;  // name → data URL
  std::map<std::string, App> defaults;        // content type → application
  std::map<std::string, std::vector<App>> handlers;
  bool realSpawn = true;
  // Whether a link or a file handed to an application opens.
  bool opens = true;

  void copyText(const std::string& text) override { log.push_back("copy " + text); }
  bool openUri(const std::string& uri) override {
    log.push_back("open " + uri);
    return opens;
  }
  bool raise(const std::string& name) override { return answer("raise", name, running); }
  bool launch(const std::string& name) override { return answer("launch", name, installed); }
  std::optional<std::string> icon(const std::string& name) override {
    log.push_back("icon " + name);
    auto it = iconOf.find(name);
    return it == iconOf.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<App> defaultFor(const std::string& type) override {
    auto it = defaults.find(type);
    return it == defaults.end() ? std::nullopt : std::optional(it->second);
  }
  std::vector<App> handlersOf(const std::string& type) override { return handlers[type]; }
  bool openWith(const std::string& id, const std::filesystem::path& file) override {
    log.push_back("openWith " + id + " " + file.string());
    return opens;
  }
  bool spawn(const std::vector<std::string>& argv, const std::filesystem::path& cwd) override {
    log.push_back("spawn " + argv.front());
    return !realSpawn || Detached::spawn(argv, cwd);
  }

 private:
  bool answer(const std::string& what, const std::string& name, const std::set<std::string>& set) {
    std::string key;
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool found = set.count(key) > 0;
    if (found) log.push_back(what + " " + name);
    return found;
  }
};

}  // namespace tidewell::testing
