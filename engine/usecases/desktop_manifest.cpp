/*
 * Turns the record of a tidy's moves into JSON and back, and answers the file questions that
 * making or undoing a move depends on. Manifest and Move each pair a strict fromJson with a
 * toJson; saveManifest and loadManifest carry them to and from disk under one size limit. inPlace
 * compares a record with what now stands at its destination, by file number where one was
 * recorded. openInodes yields numbers of the same kind, collected from a /proc tree, so callers
 * can compare files by number and not by name.
 */
#include "usecases/desktop_manifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "day/paths.h"
#include "usecases/desktop_tidy.h"

namespace tidewell::DesktopTidy {
namespace {

// An absent or null key means no number was recorded. A negative number, a fraction or a string
// throws instead of counting as absent, because inPlace skips its identity check when there is no
// number.
std::optional<uint64_t> readInode(const Json& j) {
  auto it = j.find("inode");
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<int64_t>();
  throw JsonShapeError("key \"inode\": expected a file number");
}

std::string randomUuid() {
  std::random_device rd;
  std::uniform_int_distribution<unsigned> byte(0, 255);
  unsigned char b[16];
  for (auto& c : b) c = static_cast<unsigned char>(byte(rd));
  // Six bits are fixed by the UUID format, version 4 in b[6] and the variant in b[8]; the others
  // stay random. With 0xFF in both, b[6] becomes 0x4F and b[8] becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 dashes and the closing zero byte.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace

Manifest::Move Manifest::Move::fromJson(const Json& j) {
  JsonIO::object(j, "move");
  return {JsonIO::required<std::string>(j, "from"), JsonIO::required<std::string>(j, "to"),
          readInode(j), JsonIO::optional<bool>(j, "done")};
}

Json Manifest::Move::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "from", from);
  JsonIO::put(j, "to", to);
  // Left out when unknown, which readInode reads back as nothing.
  if (inode) j["inode"] = *inode;
  JsonIO::put(j, "done", done);
  return j;
}

Manifest Manifest::fromJson(const Json& j) {
  JsonIO::object(j, "manifest");
  return {JsonIO::required<std::string>(j, "dir"), JsonIO::required<std::string>(j, "at"),
          JsonIO::required<std::vector<std::string>>(j, "created"),
          JsonIO::required<std::vector<Move>>(j, "moves"),
          JsonIO::required<std::vector<std::string>>(j, "skipped")};
}

Json Manifest::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "dir", dir);
  JsonIO::put(j, "at", at);
  JsonIO::put(j, "created", created);
  JsonIO::put(j, "moves", moves);
  JsonIO::put(j, "skipped", skipped);
  return j;
}

std::filesystem::path manifestURL(const std::string& id) {
  // The id becomes part of a path, so it is checked before joining; a separator in it would lead
  // out of the usecases folder.
  if (!Files::isSingleName(id)) throw FileError("not a file name: " + id);
  return Paths::support() / "usecases" / (id + "-manifest.json");
}

bool inPlace(const Manifest::Move& m) {
  // A record still marked false was written before its move, so whatever stands at the destination
  // does not count as moved.
  if (!m.done.value_or(true) || !DesktopTidy::exists(m.to)) return false;
  // Without a recorded number, existence is enough. With one, another file that took the name
  // fails the test, and so does a file that vanished since the line above, as inode then gives
  // nothing.
  return !m.inode || inode(m.to) == m.inode;
}

bool anyInPlace(const Manifest& manifest) {
  return std::any_of(manifest.moves.begin(), manifest.moves.end(), inPlace);
}

void saveManifest(const Manifest& manifest, const std::filesystem::path& url) {
  Files::ensureDir(url.parent_path());
  Files::writeAtomic(url, JsonIO::pretty(manifest.toJson()), Bound::kManifestBytes);
}

std::optional<Manifest> loadManifest(const std::filesystem::path& url) {
  return JsonFile::load<Manifest>(url, Bound::kManifestBytes);
}

std::filesystem::path unique(const std::filesystem::path& wanted) {
  if (!DesktopTidy::exists(wanted)) return wanted;
  const auto parent = wanted.parent_path();
  const std::string name = wanted.filename().string();
  const size_t dot = name.rfind('.');
  // A dot counts only with text on both sides: "report.pdf" gives "report 2.pdf", while ".env" and
  // "notes." stay whole and give ".env 2" and "notes. 2".
  const bool hasExt = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
  const std::string base = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? "." + name.substr(dot + 1) : "";
  // Numbering starts at 2 because the wanted name is the first. The answer holds only for the
  // moment of the check, so the move itself must still refuse to replace a file.
  for (int n = 2; n <= 999; ++n) {
    auto candidate = parent / (base + " " + std::to_string(n) + ext);
    if (!DesktopTidy::exists(candidate)) return candidate;
  }
  return parent / (randomUuid() + ext);
}

std::optional<uint64_t> inode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_ino);
}

namespace {

// Where a /proc link points, or nothing when it cannot be read (its process ended).
std::optional<std::filesystem::path> target(const std::filesystem::path& link) {
  std::error_code ec;
  auto to = std::filesystem::read_symlink(link, ec);
  if (ec) return std::nullopt;
  return to;
}

// What one process holds: its open files, its working folder and its mapped files.
// The kernel names them by their real paths, so no file system is asked about them.
std::vector<std::filesystem::path> held(const std::filesystem::path& process) {
  // A process may end or refuse access midway. Each part that cannot be read then adds nothing,
  // and the other parts still count.
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator fd(process / "fd", ec), end; !ec && fd != end;
       fd.increment(ec))
    if (auto file = target(fd->path())) out.push_back(*file);
  if (auto cwd = target(process / "cwd")) out.push_back(*cwd);
  // In a maps line the path is the last field and the first to hold a slash, so anonymous memory
  // and entries such as [heap] are skipped.
  std::ifstream maps(process / "maps");
  for (std::string line; std::getline(maps, line);)
    if (const size_t path = line.find('/'); path != std::string::npos)
      out.emplace_back(line.substr(path));
  return out;
}

[[noreturn]] void unreadable(const std::filesystem::path& path, const std::error_code& ec) {
  throw FileError("cannot read " + path.string() + ": " + ec.message(), ec.value());
}

}  // namespace

std::set<uint64_t> openInodes(const std::filesystem::path& dir, const std::filesystem::path& proc) {
  std::error_code ec;
  // The links in /proc carry real paths. If the Desktop is reached through a symbolic link, the
  // comparison below would never match without this step.
  const std::filesystem::path folder = std::filesystem::canonical(dir, ec);
  if (ec) unreadable(dir, ec);
  // Failure throws, because an empty set would tell the caller that nothing is open.
  const std::vector<std::filesystem::path> processes = Files::ownProcesses(proc, ec);
  if (ec) unreadable(proc, ec);
  std::set<uint64_t> out;
  // The parent is compared as text first, so only direct children of the folder are looked up on
  // disk. Pipes and sockets drop out here too, having no such parent.
  for (const std::filesystem::path& process : processes)
    for (const auto& path : held(process))
      if (path.parent_path() == folder)
        if (auto number = inode(path.string())) out.insert(*number);
  return out;
}

}  // namespace tidewell::DesktopTidy
