/*
 * Turns a day item into one shell line and gets that line running in a terminal. The settings are
 * read first, then the prompt is written to its file, and the line is built around that file's
 * path, so the prompt's text stays out of the line. Warp gets the line inside a YAML file and a
 * link that names it; a terminal window gets it as one element of an argument vector. When Warp
 * fails, the same line goes to a terminal window.
 */
#include "shell/claude_launcher.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "common/bounds.h"
#include "common/files.h"
#include "common/shell.h"
#include "common/text.h"
#include "day/config.h"
#include "day/paths.h"
#include "shell/app_config.h"
#include "shell/app_icons.h"
#include "shell/app_paths.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// A missing field and one of another type both read as "", so callers need to test only for empty.
std::string stringField(const Json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() ? it->get<std::string>() : "";
}

bool isFolder(const std::filesystem::path& path) {
  // With the error code, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The word enters the shell line without quotes, because a quoted word would not be expanded as an
// alias. That is why only characters without meaning to the shell pass.
bool isCommandWord(const std::string& word) {
  if (word.empty() || word.size() > 64) return false;
  for (char c : word) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The folder holds only what this user put there: a real folder of theirs, 0700.
bool privateFolder(const std::filesystem::path& dir) {
  // lstat does not follow links, so a symbolic link is refused even when it leads to a folder of
  // this user.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // A folder with other permissions is narrowed to 0700; it is refused only when that fails.
  return (st.st_mode & 0777) == 0700 || ::chmod(dir.c_str(), 0700) == 0;
}

// The item's title (or "Tidewell") on one line, at most 60 characters.
std::string title(const Json& item) {
  std::string text = stringField(item, "title");
  if (text.empty()) return "Tidewell";
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return Text::prefix(text, 60);
}

// The terminal a program is, by the name it resolves to ("gnome-terminal.wrapper"
// is gnome-terminal); empty for one of unknown form.
const std::vector<std::string>& knownTerminals() {
  // The order is the order of preference in terminalProgram. Each name has its own branch in
  // terminalArgv; a name added here without one would get the general form.
  static const std::vector<std::string> names = {"gnome-terminal", "konsole",   "xfce4-terminal",
                                                 "kitty",          "alacritty", "wezterm"};
  return names;
}

std::string terminalKind(const std::string& program) {
  std::error_code ec;
  // Follows links to the real program, so that x-terminal-emulator is known by what it points to.
  // A path that cannot be resolved is judged by its own file name.
  std::filesystem::path real = std::filesystem::canonical(program, ec);
  std::string name = (ec ? std::filesystem::path(program) : real).filename().string();
  // ".wrapper" has 8 characters: gnome-terminal.wrapper goes from 22 to 14. A name that is nothing
  // but the suffix is left alone.
  if (name.size() > 8 && name.ends_with(".wrapper")) name.resize(name.size() - 8);
  for (const std::string& known : knownTerminals()) {
    if (name == known) return known;
  }
  return "";
}

}  // namespace

namespace ClaudeLaunch {

std::string shellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string yamlQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "''";
    } else {
      // A raw line feed would carry the quoted value on to a line without the indentation of its
      // block.
      out += c == '\n' ? ' ' : c;
    }
  }
  return out + "'";
}

std::string promptText(const Json& item, const std::string& context,
                       const std::optional<std::string>& prompt) {
  // A given prompt counts even when empty, and then `context` is not used. An empty result means
  // that no prompt file is written.
  if (prompt) return *prompt;
  std::string text = stringField(item, "prompt");
  if (text.empty()) text = stringField(item, "step");
  std::string added = Text::trim(context);
  if (!added.empty())
    text += "\n\n## Added by the person just now (follow it)\n" + Text::prefix(added, 2000);
  return text;
}

std::string fileId(const Json& item) {
  std::string out;
  icu::UnicodeString id = Text::toUnicode(stringField(item, "id"));
  // Goes by code point, stepping two units over a surrogate pair. Slashes and dots fall out, so
  // the id stays a plain file name inside the launch folder: "../a b" becomes "ab".
  for (int32_t i = 0; i < id.length();) {
    UChar32 c = id.char32At(i);
    if (u_isalpha(c) || Text::isNumberChar(c) || c == '-')
      out += Text::toUtf8(icu::UnicodeString(c));
    i += U16_LENGTH(c);
  }
  return out.empty() ? "item" : out;
}

std::optional<std::filesystem::path> writePrompt(const std::string& text, const std::string& id) {
  if (text.empty()) return std::nullopt;
  try {
    std::filesystem::path dir = AppPaths::support() / "launch";
    Files::ensureDir(dir);
    // Checked before the write, so the prompt is not put into a folder that others can open.
    // Without a file, command leaves the prompt argument out.
    if (!privateFolder(dir)) return std::nullopt;
    std::filesystem::path file = dir / (id + ".txt");
    Files::writeAtomic(file, text, Files::kNoReadBound, 0600, Files::Wait::none, plogSaid);
    return file;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path folder(const Json& item, const AppConfig::Stored& stored) {
  // A path that is not an existing folder counts as unset, so the next one gets its turn.
  for (const std::string& path : {stringField(item, "cwd"), stored.string("claude_folder")}) {
    if (!path.empty() && isFolder(Paths::expandHome(path))) return Paths::expandHome(path);
  }
  return Paths::home();
}

std::string command(const std::filesystem::path& folder, const std::string& claude,
                    const std::optional<std::filesystem::path>& promptFile,
                    const std::string& session, bool promptIsOptionLike) {
  // The && keeps the tool from starting in some other folder when cd fails. For /home/u/a the line
  // begins cd '/home/u/a' && claude.
  std::string line = "cd " + shellQuote(folder.string()) + " && " +
                     (isCommandWord(claude) ? claude : std::string("claude"));
  if (isUuid(session)) line += " --session-id " + Text::lower(session);
  if (promptFile) {
    // Without "--" the tool would take a prompt such as "- fix the test" for an option.
    if (promptIsOptionLike) line += " --";
    // The double quotes keep the file's text one argument, with no word splitting or file name
    // patterns, and the shell does not evaluate the text again. Command substitution drops line
    // feeds at the end.
    line += " \"$(cat " + shellQuote(promptFile->string()) + ")\"";
  }
  return line;
}

std::string newSessionId() {
  std::random_device random;
  std::string hex;
  // Four words of eight hexadecimal digits each give the 32 digits of a UUID.
  for (int i = 0; i < 4; ++i) {
    uint32_t word = random();
    for (int n = 0; n < 8; ++n, word >>= 4) hex += "0123456789abcdef"[word & 15];
  }
  // Positions count the digits without dashes: 12 opens the third group and 16 the fourth, so both
  // are set before the string is cut into 8-4-4-4-12.
  hex[12] = '4';                   // version 4
  hex[16] = "89ab"[random() & 3];  // the RFC 4122 variant
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool isUuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Refuses both a dash in the wrong place and another character where a dash belongs. Upper
    // case passes, and the version digit is not checked.
    if (dash != (id[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

std::string warpConfig(const std::string& title, const std::filesystem::path& folder,
                       const std::string& line) {
  // The line already holds shell quotes, which are doubled here and restored by the YAML reader:
  // cd '/a' is written as 'cd ''/a'''.
  return "---\nname: tidewell\nwindows:\n  - tabs:\n      - title: " + yamlQuote(title) +
         "\n        layout:\n          cwd: " + yamlQuote(folder.string()) +
         "\n          commands:\n            - exec: " + yamlQuote(line) + "\n";
}

std::vector<std::string> terminalArgv(const std::string& program, const std::string& shell,
                                      const std::string& line, const std::filesystem::path& folder,
                                      const std::string& title) {
  // -i makes the shell read its interactive start-up file, where the user's aliases are defined.
  // The ";" rather than "&&" leaves a usable shell in the window however the line ended.
  std::vector<std::string> run = {shell, "-i", "-c", line + "; exec " + shellQuote(shell) + " -i"};
  std::string dir = folder.string();
  std::string kind = terminalKind(program);
  std::vector<std::string> argv = {program};
  // Each branch ends where that terminal expects the program to run, so `run` must come last. The
  // forms for konsole and wezterm carry no title.
  if (kind == "gnome-terminal") {
    argv.insert(argv.end(), {"--working-directory=" + dir, "--title=" + title, "--"});
  } else if (kind == "konsole") {
    argv.insert(argv.end(), {"--workdir", dir, "-e"});
  } else if (kind == "xfce4-terminal") {
    argv.insert(argv.end(), {"--working-directory=" + dir, "--title=" + title, "-x"});
  } else if (kind == "kitty") {
    argv.insert(argv.end(), {"--directory", dir, "--title", title});
  } else if (kind == "alacritty") {
    argv.insert(argv.end(), {"--working-directory", dir, "--title", title, "-e"});
  } else if (kind == "wezterm") {
    argv.insert(argv.end(), {"start", "--cwd", dir, "--"});
  } else {
    // This form has no option for the folder; the line's own cd sets it.
    argv.insert(argv.end(), {"-T", title, "-e"});
  }
  argv.insert(argv.end(), run.begin(), run.end());
  return argv;
}

std::optional<std::string> terminalProgram() {
  std::optional<std::string> program = Shell::which("x-terminal-emulator");
  if (program) {
    // A Debian wrapper script speaks only the x-terminal-emulator form: use the
    // terminal it wraps, whose own form is known.
    std::string kind = terminalKind(*program);
    // When the terminal's own command is not on the path, the x-terminal-emulator program found
    // above is used after all.
    if (!kind.empty()) {
      if (std::optional<std::string> real = Shell::which(kind)) return real;
    }
    return program;
  }
  for (const std::string& name : knownTerminals()) {
    if (std::optional<std::string> found = Shell::which(name)) return found;
  }
  return std::nullopt;
}

std::string userShell() {
  const char* shell = std::getenv("SHELL");
  if (shell && shell[0] == '/' && ::access(shell, X_OK) == 0) return shell;
  return "/bin/sh";
}

}  // namespace ClaudeLaunch

ClaudeCodeLauncher::ClaudeCodeLauncher(Hooks hooks) : hooks_(std::move(hooks)) {}

Desktop::ClaudeStart ClaudeCodeLauncher::open(const Json& item, const std::string& context,
                                              const std::optional<std::string>& prompt) {
  // The user's Claude Code command and folder, or nothing started in their place.
  const AppConfig::Stored stored = AppConfig::read();
  if (!stored.object) return {std::nullopt, Config::unreadableMessage(stored.why)};
  // An item that is no object still starts a session, with the default title and file name and no
  // prompt of its own.
  Json object = item.is_object() ? item : Json::object();
  std::string text = ClaudeLaunch::promptText(object, context, prompt);
  std::optional<std::filesystem::path> file =
      ClaudeLaunch::writePrompt(text, ClaudeLaunch::fileId(object));
  std::filesystem::path dir = ClaudeLaunch::folder(object, stored);
  std::string session = ClaudeLaunch::newSessionId();
  std::string claude = stored.string("claude_command");
  // The last argument is true when the text starts with "-"; command sees only the file's path and
  // could not tell.
  std::string line = ClaudeLaunch::command(dir, claude.empty() ? "claude" : claude, file, session,
                                           text.rfind("-", 0) == 0);
  Ran ran = run(line, dir, title(object));
  if (ran.failure) return {std::nullopt, ran.failure};
  // The session id is the one put into the line, so whoever receives it can find the session the
  // tool opens.
  return {Desktop::ClaudeSession{session, ran.terminal, dir.string(), text}, std::nullopt};
}

std::string ClaudeCodeLauncher::terminalName() {
  return AppNames::terminalChoice() == "warp" && TerminalApp::warpInstalled() ? "Warp" : "Terminal";
}

ClaudeCodeLauncher::Ran ClaudeCodeLauncher::run(const std::string& line,
                                                const std::filesystem::path& folder,
                                                const std::string& title) {
  if (terminalName() == "Warp") {
    // A failure here goes only to the log; the user hears of one only when the terminal window
    // fails too. The name returned is that of the way taken, not of the one chosen.
    if (openInWarp(line, folder, title)) return {"Warp", std::nullopt};
    plog("Tidewell: Warp launch failed, using Terminal");
  }
  return {"Terminal", openInTerminal(line, folder, title)};
}

bool ClaudeCodeLauncher::openInWarp(const std::string& line, const std::filesystem::path& folder,
                                    const std::string& title) {
  try {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
    std::filesystem::path base =
        data && data[0] == '/' ? std::filesystem::path(data) : Paths::home() / ".local/share";
    std::filesystem::path dir = base / "warp-terminal" / "launch_configurations";
    std::filesystem::create_directories(dir);
    // The file name is fixed, so each launch replaces the last configuration. It must be in place
    // before the link below, which refers to it by name, is opened.
    Files::writeAtomic(dir / "tidewell.yaml", ClaudeLaunch::warpConfig(title, folder, line),
                       Files::kNoReadBound, 0600, Files::Wait::none, plogSaid);
  } catch (const std::exception&) {
    return false;
  }
  // Without an openUri hook this is a failure like any other, and run turns to the terminal
  // window.
  return hooks_.openUri && hooks_.openUri("warp://launch/tidewell.yaml");
}

std::optional<std::string> ClaudeCodeLauncher::openInTerminal(const std::string& line,
                                                              const std::filesystem::path& folder,
                                                              const std::string& title) {
  std::optional<std::string> program = ClaudeLaunch::terminalProgram();
  if (!program) {
    plog("Tidewell: Open in Claude Code failed (no terminal application found)");
    return "No terminal application found. Install one (such as GNOME Terminal or Konsole), "
           "or set x-terminal-emulator to yours.";
  }
  std::vector<std::string> argv =
      ClaudeLaunch::terminalArgv(*program, ClaudeLaunch::userShell(), line, folder, title);
  // Unlike openUri, spawn is called without a test and must be set. It gets the folder as well,
  // which serves terminals whose arguments do not name it.
  if (hooks_.spawn(argv, folder)) return std::nullopt;
  plog("Tidewell: Open in Claude Code failed (" + *program + " did not start)");
  return *program + " did not start.";
}

}  // namespace tidewell
