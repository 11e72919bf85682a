// DesktopTidy::Manifest: the written record of one Desktop tidy's moves, kept in
// <support>/usecases/<id>-manifest.json, from which undo puts files back and an
// interrupted apply is recognised; with the checks an apply rests on: free
// destination names, file numbers and the files held open in the Desktop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json_fwd.h"

namespace tidewell::DesktopTidy {

struct Manifest {
  struct Move {
    std::string from;
    std::string to;
    std::optional<uint64_t> inode;
    std::optional<bool> done;  // false just before the move; absent counts as true

    static Move fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Move&) const = default;
  };

  std::string dir;
  std::string at;  // Clock::isoFmt of the apply's start
  std::vector<std::string> created;
  std::vector<Move> moves;
  std::vector<std::string> skipped;

  static Manifest fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const Manifest&) const = default;
};

// <support>/usecases/<id>-manifest.json. Throws FileError when `id` is not one
// plain file name.
std::filesystem::path manifestURL(const std::string& id);

// Whether the move is done and its file is still where it went.
bool inPlace(const Manifest::Move& move);
// Whether any move of the manifest is in place: the apply really moved files.
bool anyInPlace(const Manifest& manifest);

// Writes the manifest atomically, pretty-printed with sorted keys, creating its
// folder. Throws FileError.
void saveManifest(const Manifest& manifest, const std::filesystem::path& url);

// The manifest at `url`, or nothing when it cannot be read or decoded.
std::optional<Manifest> loadManifest(const std::filesystem::path& url);

// `wanted` when nothing is there, else "<base> N.<ext>" for the first free N in
// 2…999, else a random upper-case UUID name keeping the extension.
std::filesystem::path unique(const std::filesystem::path& wanted);

// The file number of what stands at `path` (a symbolic link itself, not its target).
std::optional<uint64_t> inode(const std::string& path);

// The file numbers of what the user's own processes hold directly in `dir` (not in
// its subfolders): open files, working folders and mapped files, read from `proc`.
// Throws FileError when `dir` or `proc` cannot be read.
std::set<uint64_t> openInodes(const std::filesystem::path& dir,
                              const std::filesystem::path& proc = "/proc");

}  // namespace tidewell::DesktopTidy
