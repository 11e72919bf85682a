#include "common/damage_note.h"

#include <sys/stat.h>

namespace tidewell {
namespace {

// What tells one state of the file from another without reading it: the entry itself,
// not what a link leads to, so a link put in the file's place counts as a change.
std::string stamp(const std::filesystem::path& path) {
  std::string out = path.string() + '\n';
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return out + "missing\n";
  for (long long field :
       {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
        static_cast<long long>(st.st_mode), static_cast<long long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
        static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)})
    out += std::to_string(field) + ' ';
  return out + '\n';
}

}  // namespace

bool DamageNote::fresh(const std::filesystem::path& path, const std::string& why) {
  std::string now = stamp(path) + why;
  if (last_ == now) return false;
  last_ = std::move(now);
  return true;
}

}  // namespace tidewell
