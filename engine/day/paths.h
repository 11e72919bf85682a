// Paths: where the engine and the shell keep their files. Worked out again at each
// use, so a changed environment is seen at once. Nothing here creates a folder.
#pragma once

#include <filesystem>

namespace tidewell::Paths {

// $TIDEWELL_SUPPORT_DIR when set (empty means the current folder), else
// $XDG_DATA_HOME/Tidewell (default ~/.local/share/Tidewell).
std::filesystem::path support();
// Whether the support folder is one chosen with TIDEWELL_SUPPORT_DIR rather than the
// application's own.
bool supportChosen();
// $TIDEWELL_DELIVERABLES_DIR when set and not empty, else ~/Documents/Tidewell.
std::filesystem::path deliverables();
// $XDG_STATE_HOME/Tidewell (default ~/.local/state/Tidewell).
std::filesystem::path logs();
// The shell's own preferences: $XDG_CONFIG_HOME/Tidewell (default ~/.config/Tidewell).
std::filesystem::path preferences();
// Private working folders for child tools: $XDG_RUNTIME_DIR/Tidewell when set, else
// ~/.cache/Tidewell.
std::filesystem::path runtime();

std::filesystem::path frames();    // <support>/frames
std::filesystem::path today();     // <support>/today.json
std::filesystem::path timeline();  // <support>/timeline.json
std::filesystem::path config();    // <support>/config.json

// The user's home folder: $HOME, else the passwd entry.
std::filesystem::path home();
// `path` with a leading "~" (alone or before "/") for the home folder.
std::filesystem::path expandHome(const std::string& path);

}  // namespace tidewell::Paths
