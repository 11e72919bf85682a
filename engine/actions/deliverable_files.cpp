#include "actions/deliverable_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "common/bounds.h"
#include "common/files.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::DeliverableFiles {
namespace {

constexpr int kMaxNumber = 999;

// FNV-1a, 64 bits, as 16 hexadecimal digits: a fingerprint, not a safeguard.
std::string fingerprint(std::string_view bytes) {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(Text::fnv1a(bytes)));
  return out;
}

// Where the fingerprint of what was last written to `path` is kept.
std::filesystem::path writtenRecord(const std::filesystem::path& path) {
  return Paths::support() / "deliverables-written" / fingerprint(path.string());
}

// Whether a draft may go to `path`: nothing is there, or the regular file there
// still holds exactly what was last written to it.
bool mayWrite(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  const auto written = Files::read(writtenRecord(path), Bound::kFingerprintBytes);
  if (!written) return false;
  // A file larger than any deliverable is the user's as well.
  const auto bytes = Files::read(path, Bound::kDeliverableBytes);
  return bytes && fingerprint(*bytes) == *written;
}

// `<id>.md` in `dir`, else `<id> N.md` for the first N in 2…999 a draft may go to.
std::filesystem::path target(const std::filesystem::path& dir, std::string_view id) {
  const std::filesystem::path first = dir / (std::string(id) + ".md");
  if (mayWrite(first)) return first;
  for (int n = 2; n <= kMaxNumber; ++n) {
    auto next = dir / (std::string(id) + " " + std::to_string(n) + ".md");
    if (mayWrite(next)) return next;
  }
  throw FileError("no free name for a deliverable in " + dir.string());
}

}  // namespace

std::filesystem::path file(std::string_view id, Date now) {
  return dayFolder(Paths::deliverables(), id, now) / (std::string(id) + ".md");
}

std::filesystem::path dayFolder(const std::filesystem::path& base, std::string_view id, Date now) {
  if (!Files::isSingleName(id))
    throw FileError("not a usable file name for a deliverable: item id");
  return base / Clock::formatter("yyyy-MM-dd").string(now);
}

std::filesystem::path write(std::string_view id, std::string_view content, Date now,
                            const std::filesystem::path& base) {
  const auto dir = dayFolder(base, id, now);
  Files::ensureDir(dir);
  const auto path = target(dir, id);
  Files::writeAtomic(path, content, Bound::kDeliverableBytes);
  try {
    const auto record = writtenRecord(path);
    Files::ensureDir(record.parent_path());
    Files::writeAtomic(record, fingerprint(content), Bound::kFingerprintBytes);
  } catch (const FileError&) {
    // Without its record the file counts as the user's: the next draft takes a new name.
  }
  return path;
}

std::filesystem::path write(std::string_view id, std::string_view content, Date now) {
  return write(id, content, now, Paths::deliverables());
}

Deliverable record(const std::string& markdown, const std::filesystem::path& path) {
  return {"markdown", path.string(), Text::prefix(markdown, kPreview), markdown};
}

}  // namespace tidewell::DeliverableFiles
