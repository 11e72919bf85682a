// LoginItem: launch at login through the XDG autostart folder: one desktop entry,
// $XDG_CONFIG_HOME/autostart/tidewell.desktop, that starts the installed program
// (this very binary when none is installed).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tidewell::LoginItem {

// $XDG_CONFIG_HOME (default ~/.config)/autostart/tidewell.desktop.
std::filesystem::path file();
// True when the entry is there and not hidden.
bool enabled();
// The entry's text for the program at `binary`.
std::string entry(const std::filesystem::path& binary);
// The running program's path.
std::filesystem::path runningBinary();
// `installed` when it is an executable file, else `running`.
std::filesystem::path binaryAmong(const std::filesystem::path& installed,
                                  const std::filesystem::path& running);
// The program the entry starts: the installed one, else the running one.
std::filesystem::path binary();
// Writes the entry (on) or removes it (off); the failure's description, or nothing.
std::optional<std::string> set(bool on, const std::filesystem::path& binary = LoginItem::binary());

}  // namespace tidewell::LoginItem
