/*
 * Carries out a planned tidy of the Desktop and takes it back. apply() claims the item by its
 * state, checks the folder, any earlier record and the open files, then moves each group's files
 * while keeping a manifest on disk in step. undo() reads that manifest, moves files back where
 * both ends still look as recorded, and removes the emptied folders the tidy made. The state links
 * the two: apply() starts from "planned" or "undone", undo() only from "applied".
 */
#include "usecases/desktop_apply.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/today_store.h"
#include "usecases/desktop_manifest.h"
#include "usecases/desktop_tidy.h"
#include "usecases/sidecar.h"
#include "usecases/use_cases.h"

namespace tidewell::DesktopTidy {
namespace {

// A file changed less than this long before the run began is left where it is.
constexpr auto kSettle = std::chrono::seconds(60);

bool isName(const std::string& name) {
  return Files::isSingleName(name);  // one path component: no "/", not "." or ".."
}

// A folder the tidy may create or fill: a single name that does not start with ".".
bool isFolderName(const std::string& name) { return isName(name) && name[0] != '.'; }

bool isRealDir(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder does not count as one.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether `path` is <dir>/<name>, or with `depth` 2 <dir>/<folder>/<name> with a
// real folder between.
bool inside(const std::filesystem::path& path, const std::filesystem::path& dir, int depth) {
  // For depth 2, /d/a/b.txt is inside /d: b.txt is a plain name, /d/a is a real folder, a is a
  // plain name, and what remains equals /d.
  std::filesystem::path p = path;
  for (int i = 0; i < depth; ++i) {
    if (!isName(p.filename().string())) return false;
    p = p.parent_path();
    if (i + 1 < depth && !isRealDir(p)) return false;
  }
  return p == dir;
}

std::optional<Date> modified(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Clock::fromTimespec(st.st_mtim);
}

std::string plural(size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Moves without replacing; the error number on failure, 0 on success.
int move(const std::filesystem::path& from, const std::filesystem::path& to) {
  try {
    return Files::moveNoReplace(from, to) ? 0 : EEXIST;
  } catch (const FileError& e) {
    // A failure without an error number becomes EIO, because 0 would tell the caller that the move
    // worked.
    return e.code() ? e.code() : EIO;
  }
}

struct Tally {
  size_t busy = 0;
  size_t missing = 0;
  size_t failed = 0;
  std::string failure;  // why the last move that failed did
};

void moveGroup(const UseCase::Group& group, const std::filesystem::path& dir,
               const std::set<uint64_t>& open, Date now, const std::filesystem::path& url,
               Manifest& manifest, Tally& tally) {
  const auto folder = dir / group.name;
  struct stat st {};
  // The whole group is skipped when its name is unusable or taken by something that is not a
  // folder, a symbolic link included.
  if (!isFolderName(group.name) || (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
    manifest.skipped.insert(manifest.skipped.end(), group.files.begin(), group.files.end());
    return;
  }
  for (const std::string& name : group.files) {
    const auto source = dir / name;
    if (!isName(name) || !DesktopTidy::exists(source)) {
      ++tally.missing;
      continue;
    }
    const auto number = inode(source.string());
    const Date changed = modified(source).value_or(Date{});
    // `now` is the start of the run for every file, so one changed while the run is under way
    // gives a negative age and also counts as just changed.
    if ((number && open.count(*number)) || now - changed < kSettle) {
      manifest.skipped.push_back(name);
      ++tally.busy;
      continue;
    }
    // The folder is made only when a first file is ready to move, so a group with nothing to move
    // leaves no empty folder. Only folders made here are recorded, and undo() removes no others.
    if (!DesktopTidy::exists(folder)) {
      std::filesystem::create_directory(folder);
      manifest.created.push_back(folder.string());
    }
    // Checked for every file, as the folder could be swapped for a link between two moves.
    if (!isRealDir(folder)) throw FileError("not a folder: " + folder.string());
    const auto destination = unique(folder / name);
    // The move is written down as not done before it happens. If the process ends in between, the
    // file is still on record and undo() can tell from where it lies whether it was moved.
    manifest.moves.push_back({source.string(), destination.string(), number, false});
    saveManifest(manifest, url);
    if (const int code = move(source, destination); code != 0) {
      // The entry is withdrawn and the save below takes it out of the stored record too.
      manifest.moves.pop_back();
      manifest.skipped.push_back(name);
      ++tally.failed;
      tally.failure = std::generic_category().message(code);
      UseCases::log("desktop: a move failed (" + std::to_string(code) + ")");
    } else {
      manifest.moves.back().done = true;
    }
    saveManifest(manifest, url);
  }
}

std::string applyText(const Manifest& manifest, const Tally& tally) {
  // Counts distinct target folders: three files going to two of them read "Moved 3 files into 2
  // folders."
  std::set<std::string> folders;
  for (const auto& m : manifest.moves)
    folders.insert(std::filesystem::path(m.to).parent_path().string());
  std::string text = "Moved " + plural(manifest.moves.size(), "file") + " into " +
                     plural(folders.size(), "folder") + ".";
  if (tally.busy > 0)
    text +=
        " " + std::to_string(tally.busy) + " left on the Desktop: open in an app or just changed.";
  if (tally.missing > 0) text += " " + std::to_string(tally.missing) + " no longer there.";
  if (tally.failed > 0)
    text += " " + std::to_string(tally.failed) + " couldn’t be moved (" + tally.failure + ").";
  return text;
}

std::optional<Deliverable> tryDeliverable(const std::string& markdown, const std::string& id,
                                          Date now) {
  // The files have already moved by the time this is called, so a report that can't be saved is
  // left out instead of failing the whole action.
  try {
    return UseCases::saveDeliverable(markdown, id, now);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The Desktop folder of the proposal, when it is the Desktop folder of this user.
std::optional<std::filesystem::path> desktopOf(const UseCase& uc) {
  if (!uc.target) return std::nullopt;
  std::error_code ec1, ec2;
  // Both sides are resolved, so the same folder reached through a link still matches. The path
  // handed back keeps the proposal's own spelling, only normalised.
  const auto target = std::filesystem::canonical(*uc.target, ec1);
  const auto desktop = std::filesystem::canonical(directory(), ec2);
  if (ec1 || ec2 || target != desktop) return std::nullopt;
  return std::filesystem::path(*uc.target).lexically_normal();
}

}  // namespace

void apply(const std::string& id, const NowFn& now, const std::filesystem::path& proc) {
  if (!Sidecar::safeId(id)) return;
  std::optional<std::string> prior;
  // Checking the state and claiming the item happen in one update. An item already "applying" or
  // "applied" leaves `prior` empty, and the call ends without touching files.
  const Item item = UseCases::update(id, [&](Item& it) {
    if (!it.usecase || !it.usecase->groups) return;
    if (it.usecase->state != "planned" && it.usecase->state != "undone") return;
    prior = it.usecase->state;
    it.usecase->state = "applying";
    it.usecase->note = "Moving files…";
  });
  if (!prior) return;
  // Gives the claimed item back with a note when the run stops before moving anything.
  const auto release = [&](const std::string& note, const std::string& state) {
    try {
      UseCases::update(id, [&](Item& it) {
        it.usecase->state = state;
        it.usecase->note = note;
      });
    } catch (const std::exception&) {
      // The item is gone.
    }
  };
  const auto& groups = *item.usecase->groups;
  const auto dir = desktopOf(*item.usecase);
  if (!dir) {
    release("Couldn’t apply: the proposal is for another folder than the Desktop.", *prior);
    return;
  }
  const auto url = manifestURL(id);
  // A new run would write over this record and lose where the earlier files came from. The state
  // becomes "applied" because undo() accepts no other.
  if (auto earlier = loadManifest(url); earlier && anyInPlace(*earlier))
    return release("Already tidied. Undo first.", "applied");
  std::set<uint64_t> open;
  try {
    // Without the list of open files there is no telling which ones are in use, so the run stops
    // here.
    open = openInodes(*dir, proc);
  } catch (const std::exception&) {
    return release("Couldn’t check which files are open, so nothing was moved. Try again.", *prior);
  }
  const Date start = now();
  Manifest manifest{dir->string(), Clock::isoFmt(start), {}, {}, {}};
  Tally tally;
  for (const auto& group : groups) moveGroup(group, *dir, open, start, url, manifest, tally);
  // Saved even when nothing moved, since undo() treats a missing record as an error.
  saveManifest(manifest, url);

  const std::string text = applyText(manifest, tally);
  auto deliverable =
      tryDeliverable(markdown(groups, *dir, text + " Undo puts everything back."), id, start);
  UseCases::log("desktop: applied, " + std::to_string(manifest.moves.size()) + " moved, " +
                std::to_string(tally.busy) + " busy, " + std::to_string(tally.missing) +
                " missing");
  UseCases::update(id, [&](Item& it) {
    it.usecase->state = "applied";
    it.usecase->manifest = url.string();
    it.usecase->note = text;
    if (deliverable) it.deliverable = deliverable;
  });
}

void undo(const std::string& id) {
  if (!Sidecar::safeId(id)) return;
  auto item = UseCases::store().item(id);
  if (!item) item = Sidecar::load(id);
  if (!item || !item->usecase || item->usecase->state != "applied") return;
  const auto url =
      item->usecase->manifest ? std::filesystem::path(*item->usecase->manifest) : manifestURL(id);
  // Only this item's own record is trusted.
  if (url != manifestURL(id))
    throw FileError("its record of the moves is not its own, so nothing was moved back");
  const std::optional<Json> stored = JsonFile::read(url, Bound::kManifestBytes);
  if (!stored)
    throw FileError("its record of the moves is gone, so nothing was moved back", ENOENT);
  const Manifest manifest = Manifest::fromJson(*stored);
  const auto dir = desktopOf(*item->usecase);
  if (!dir)
    throw FileError("the Desktop folder is not the one it tidied, so nothing was moved back");

  size_t back = 0, stuck = 0;
  // Moves are taken back last first, the reverse of how they were made.
  for (auto m = manifest.moves.rbegin(); m != manifest.moves.rend(); ++m) {
    const bool atFrom = DesktopTidy::exists(m->from), atTo = DesktopTidy::exists(m->to);
    // A move recorded but never carried out has nothing to undo. An entry without the flag counts
    // as done.
    if (!m->done.value_or(true) && atFrom && !atTo) continue;
    // The same file is already back, for instance from an earlier undo that got only part of the
    // way. It counts neither as back nor as stuck, so a repeated undo can still finish.
    if (atFrom && !atTo && m->inode && inode(m->from) == m->inode) continue;
    const bool confined = inside(m->from, *dir, 1) && inside(m->to, *dir, 2);
    // The file stays put when it has left the folder, its old place is taken, a path lies outside
    // the Desktop or another file has its name. The move comes last, so it is tried only once all
    // these tests pass.
    if (!atTo || atFrom || !confined || (m->inode && inode(m->to) != m->inode) ||
        move(m->to, m->from) != 0) {
      ++stuck;
    } else {
      ++back;
    }
  }
  for (auto c = manifest.created.rbegin(); c != manifest.created.rend(); ++c) {
    const std::filesystem::path folder(*c);
    if (!inside(folder, *dir, 1) || !isRealDir(folder)) continue;
    std::error_code ec;
    bool others = false;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
      others = others || it->path().filename() != ".DS_Store";
    if (others) continue;
    std::filesystem::remove(folder / ".DS_Store", ec);
    // This removes an empty folder only, so one whose listing broke off early keeps the files that
    // were not seen.
    std::filesystem::remove(folder, ec);
  }

  std::string text = "Put back " + plural(back, "file") + " where they were.";
  if (stuck > 0)
    text += " " + std::to_string(stuck) +
            " couldn’t go back (moved, renamed or replaced since). Undo again once they are back "
            "in their folder.";
  UseCases::log("desktop: undone, " + std::to_string(back) + " back, " + std::to_string(stuck) +
                " stuck");
  std::optional<Deliverable> deliverable;
  // The proposal is shown as open again only when nothing is stuck.
  if (stuck == 0 && item->usecase->groups)
    deliverable =
        tryDeliverable(markdown(*item->usecase->groups, *dir, std::nullopt), id, UseCases::now());
  UseCases::update(id, [&](Item& it) {
    if (!it.usecase) it.usecase = UseCase{""};
    // With files stuck the item stays "applied" so that undo can be called again; "undone" lets
    // apply() start anew.
    it.usecase->state = stuck == 0 ? "undone" : "applied";
    it.usecase->note = text;
    if (deliverable) it.deliverable = deliverable;
  });
}

}  // namespace tidewell::DesktopTidy
