// AskHistory: the user's last 40 answered questions (ask-history.json in the support
// folder, newest first, one entry per question compared without case), so that the
// command bar can show them again. Changes take turns with every other writer of the
// file (Files::rewrite) and are written only over the file they read; the file is
// replaced atomically and is only ever 0600.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ask/ask_records.h"

namespace tidewell::AskHistory {

using LogFn = std::function<void(const std::string& line)>;

// <support>/ask-history.json
std::filesystem::path path();
// The stored answers, newest first. Entries are read one by one: a bad entry is
// skipped (and logged); a missing or unreadable file gives none. Takes no lock.
std::vector<AskAnswer> load(const LogFn& log = {});
// Changes the stored list with `change` and writes it (0600) over the version read
// only: when another writer came between, the list is read and changed again, so
// nothing of theirs is lost (Files::rewrite). A file that exists but is not a list is
// first kept aside (ask-history.json.bad, or .bad.N past earlier copies). A failure is
// logged, never thrown.
void edit(const std::function<void(std::vector<AskAnswer>&)>& change, const LogFn& log = {});
// Puts the answer in front, drops the older entries of the same question (compared
// lower-cased) and keeps the newest 40.
void append(const AskAnswer& answer, const LogFn& log = {});
// Leaves an empty list. Throws FileError, the list staying as it was, when it cannot be
// written (a full disk, another writer coming between at every try).
void clear(const LogFn& log = {});

}  // namespace tidewell::AskHistory
