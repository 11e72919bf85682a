// TerminalNames: the lower-case names under which the recorder reports Linux terminal
// applications. Each reader of terminal names appends this one list to its own.
#pragma once

#include <initializer_list>
#include <string>
#include <unordered_set>

namespace tidewell::TerminalNames {

// `own` and the Linux terminal names.
std::unordered_set<std::string> withLinux(std::initializer_list<const char*> own);

}  // namespace tidewell::TerminalNames
