/*
 * Matches the start-up files as plain text rather than running them, so what counts is how a
 * definition is written, not whether a shell would reach it. The list begins with an entry for the
 * tool itself, and each file then adds to it in turn, so the order of the files decides which
 * definition of a name is kept. The reading can be done in place or on a worker, in which case
 * just the finished list crosses to the main loop.
 */
#include "shell/claude_commands.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "common/bounds.h"
#include "common/files.h"
#include "common/regex.h"
#include "common/text.h"
#include "day/paths.h"
#include "llm/claude_cli.h"
#include "shell/app_config.h"
#include "shell/shell_log.h"

namespace tidewell::ClaudeCommands {
namespace {

const std::vector<std::string>& startupFiles() {
  static const std::vector<std::string> files = {".zshrc",
                                                 ".zprofile",
                                                 ".zshenv",
                                                 ".zlogin",
                                                 ".bashrc",
                                                 ".bash_profile",
                                                 ".profile",
                                                 ".aliases",
                                                 ".bash_aliases",
                                                 ".zsh_aliases",
                                                 ".config/zsh/.zshrc",
                                                 ".oh-my-zsh/custom/aliases.zsh"};
  return files;
}

bool known(const std::vector<Entry>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.name == name; });
}

// `text` must be the string `m` was found in, since the match holds positions and not characters.
// A group that took no part in the match reads as "".
std::string group(const Regex::Match& m, const icu::UnicodeString& text, size_t n) {
  return m.groups[n].matched() ? Text::toUtf8(m.text(text, n)) : "";
}

void readFile(const std::string& relative, const std::string& contents, std::vector<Entry>& list) {
  static const Regex word("^[A-Za-z0-9_.+-]{1,64}$");
  // Group 2 is the opening quote, or empty, and \2 asks for the same at the end. From alias
  // claude-w='claude --verbose' # work, group 1 is claude-w and group 3 is claude --verbose.
  // Without quotes the value ends before trailing blanks or a # comment.
  static const Regex alias("^\\s*alias\\s+(claude[A-Za-z0-9_.+-]*)=(['\"]?)(.*?)\\2\\s*(?:#.*)?$",
                           Regex::kMultiline);
  static const Regex function(
      "^\\s*(?:function\\s+)?(claude[A-Za-z0-9_.+-]*)\\s*(?:\\(\\s*\\))\\s*\\{?",
      Regex::kMultiline);
  icu::UnicodeString text = Text::toUnicode(contents);
  for (const Regex::Match& m : alias.all(text)) {
    std::string name = group(m, text, 1);
    // The pattern already limits the characters; this adds the limit of 64.
    if (!word.fullMatch(name)) continue;
    Entry entry{name, "alias: " + group(m, text, 3)};
    // An alias of the tool's own name takes over the first entry, which read has put there, so the
    // last such alias wins. For other names the first one found stays.
    if (name == "claude") {
      list.front() = entry;
    } else if (!known(list, name)) {
      list.push_back(entry);
    }
  }
  // Functions come after the aliases of the same file, so an alias wins over a function of its
  // name. A function called claude adds nothing, as that name is in the list from the start.
  for (const Regex::Match& m : function.all(text)) {
    std::string name = group(m, text, 1);
    if (word.fullMatch(name) && !known(list, name))
      list.push_back({name, "function in ~/" + relative});
  }
}

}  // namespace

std::vector<Entry> read() {
  // The entry is there even when the tool is not found; its detail is then empty.
  std::vector<Entry> list = {{"claude", ClaudeCLI::locate().value_or("")}};
  for (const std::string& relative : startupFiles()) {
    std::optional<std::string> contents =
        Files::read(Paths::home() / relative, Bound::kStartupFileBytes, [](const std::string& why) {
          plog("Tidewell: " + why + ", its Claude commands not listed");
        });
    // A file without contents or not in UTF-8 is passed over, and the rest are still read.
    if (contents && Text::isUtf8(*contents)) readFile(relative, *contents, list);
  }
  return list;
}

void detect(Workers& workers, MainLoop& loop, std::function<void(std::vector<Entry>)> done) {
  workers.start([&loop, done = std::move(done)](std::stop_token) mutable {
    // The capture calls read here on the worker, before post, so the main loop is not held up by
    // the files. Both lambdas are mutable so that `done` and the list can be moved on.
    loop.post([list = read(), done = std::move(done)]() mutable { done(std::move(list)); });
  });
}

}  // namespace tidewell::ClaudeCommands
