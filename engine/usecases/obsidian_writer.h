// The loose-ends note writer. The vault is the user's own folder: the writer only
// ever replaces a note that it wrote itself and that nobody changed since it was
// read, keeps every tick, edit and added line of the user, never writes through a
// symbolic link, and replaces a note by one atomic rename. Runs on the use-case
// queue only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/sleep.h"
#include "day/clock.h"
#include "usecases/obsidian.h"
#include "usecases/obsidian_note.h"

namespace tidewell::Obsidian {

// What shows a written note in Obsidian: receives its obsidian://open link.
using Opener = std::function<void(const std::string& url)>;

// What the writer waits with and reads the time from; `beforeReplace` runs between
// writing the temporary file and checking the note again (tests change the note there);
// `open` shows a written note (none is shown without it).
struct WriterEnv {
  SleepFn sleep = Sleep::wait;
  NowFn now = Clock::now;
  std::function<void()> beforeReplace;
  Opener open;
};

// Creates the note at `path` or merges `sections` into it. True when the file was
// created or changed, false when it was already up to date. Throws
// EngineError::notFound for a link, a note not written here, or one that kept
// changing, and FileError for the file system's own failures.
bool upsert(const std::filesystem::path& path, const std::string& daily, const Sections& sections,
            const WriterEnv& env = {});

// The existing note with the new open lines and seen entries put in their places
// and its "open:" count brought up to date; the user's lines stay as they are.
std::string merge(const std::string& existing, const Sections& sections);

// Whether the note's front matter says "source: tidewell".
bool isTidewells(const std::string& text);

// The note's text after its front matter.
std::string withoutProperties(const std::string& text);

// Whether `path` is a symbolic link.
bool isLink(const std::filesystem::path& path);

// The obsidian://open link of a note ("+" written as "%2B").
std::string openLink(const std::filesystem::path& note);

// Shows the note in Obsidian through `opener`, unless TIDEWELL_OBSIDIAN_NO_OPEN is set.
void open(const std::filesystem::path& note, const Opener& opener);

}  // namespace tidewell::Obsidian
