// DesktopTidy::apply and undo: move the proposed Desktop files into their folders
// and back. A move is recorded in the manifest before it happens, nothing is ever
// overwritten, files held open or changed in the last minute stay, and every path
// is confined to the Desktop folder the proposal was made for.
#pragma once

#include <filesystem>
#include <string>

#include "day/clock.h"

namespace tidewell::DesktopTidy {

// Moves the proposal's files of a "planned" or "undone" item into their folders; the
// files held open are found in `proc`. Refusals end with a note in the item, which also
// counts the files that could not be moved and says why; other failures throw.
void apply(const std::string& id, const NowFn& now = Clock::now,
           const std::filesystem::path& proc = "/proc");

// Moves the files of an "applied" item back where they were, when each is still the
// file that was moved and its old place is free. Throws FileError, moving nothing, when
// the record of the moves is gone or not the item's own, or the Desktop folder is
// another than the one tidied.
void undo(const std::string& id);

}  // namespace tidewell::DesktopTidy
