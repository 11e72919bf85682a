// RecorderTool: where the recorder's command-line tool ("screenpipe") is installed.
// One list for every caller: the search path, the package managers' folders, the
// recorder's own installs (newest version first) and its application bundles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tidewell::RecorderTool {

// Every place the tool may be, in the order they are tried, for `home` and the
// search path `pathVariable` (":"-separated; empty entries skipped).
std::vector<std::filesystem::path> candidates(const std::filesystem::path& home,
                                              std::string_view pathVariable);
// The first candidate that is an executable file, looked up afresh; nothing otherwise.
std::optional<std::string> find();

// True when `a` sorts before `b` with runs of digits compared as numbers
// ("0.2.9" before "0.2.10").
bool numericLess(std::string_view a, std::string_view b);

}  // namespace tidewell::RecorderTool
