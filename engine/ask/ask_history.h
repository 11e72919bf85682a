// AskHistory: the user's last 40 answered questions (ask-history.json in the support
// folder, newest first, one entry per question compared without case), so that the
// command bar can show them again. Appending and clearing are serialised by one
// process-wide lock; the file is replaced atomically and is only ever 0600.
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
// Writes the list as the whole file (0600); a failure is logged, never thrown.
// Takes no lock: its callers hold it.
void save(const std::vector<AskAnswer>& answers, const LogFn& log = {});
// Puts the answer in front, drops the older entries of the same question (compared
// lower-cased) and keeps the newest 40. A file that exists but is not a list is
// first moved aside to ask-history.json.bad.
void append(const AskAnswer& answer, const LogFn& log = {});
// Leaves an empty list.
void clear(const LogFn& log = {});

}  // namespace tidewell::AskHistory
