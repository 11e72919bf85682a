/*
 * Keeps launch at login as the presence of one file, with no flag elsewhere: set writes or removes
 * the entry, and enabled reads it back. The text comes from entry, which quotes the program's path
 * for the Exec line; binary picks that path by default, preferring the installed program to the
 * running one.
 */
#include "shell/login_item.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/bounds.h"
#include "common/files.h"
#include "day/paths.h"
#include "shell/shell_log.h"

namespace tidewell::LoginItem {
namespace {

namespace fs = std::filesystem;

// `path` as one argument of an Exec line: quoted, with the characters the desktop
// entry format reserves inside quotes escaped, and "%" doubled.
std::string execArgument(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\') {
      // Four backslashes come out for one: reading the string halves them to two, and unquoting
      // the argument leaves one.
      out += "\\\\\\\\";  // escaped for the argument, then for the string
      continue;
    }
    // Two backslashes go before the character, so a$b is written a\\$b, read as a\$b and unquoted
    // to a$b.
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

}  // namespace

fs::path file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A variable that is set but empty counts as unset.
  fs::path base = config && *config ? fs::path(config) : Paths::home() / ".config";
  return base / "autostart" / "tidewell.desktop";
}

bool enabled() {
  std::optional<std::string> text = Files::read(
      file(), Bound::kAutostartBytes,
      [](const std::string& why) { plog("Tidewell: " + why + ", launch at login taken as off"); });
  // The leading newline ties the match to a line's start, so a key such as X-Hidden=true does not
  // count.
  return text && text->find("\nHidden=true") == std::string::npos;
}

std::string entry(const fs::path& binary) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tidewell\n"
         "Comment=Reads back your working day\n"
         "Exec=" +
         execArgument(binary.string()) +
         "\n"
         "Icon=dev.tidewell.Tidewell\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

fs::path runningBinary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("tidewell") : self;
}

fs::path binaryAmong(const fs::path& installed, const fs::path& running) {
  return Files::isExecutableFile(installed) ? installed : running;
}

fs::path binary() { return binaryAmong(TIDEWELL_INSTALLED_BINARY, runningBinary()); }

std::optional<std::string> set(bool on, const fs::path& binary) {
  try {
    if (on) {
      fs::create_directories(file().parent_path());
      // On the main thread: never waits for another writer of it.
      Files::writeAtomic(file(), entry(binary), Bound::kAutostartBytes, 0644, Files::Wait::none,
                         plogSaid);
    } else {
      std::error_code ec;
      // Removing a missing file is no error, so switching off twice succeeds.
      fs::remove(file(), ec);
      if (ec) return ec.message();
    }
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace tidewell::LoginItem
