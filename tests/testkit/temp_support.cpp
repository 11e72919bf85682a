/*
 * Gives tests files and folders of their own and temporary limits on the process. TempDir makes a
 * uniquely named folder and removes it when it goes out of scope, and the helpers after it fill,
 * read and search files. The two limit classes lower a soft resource limit in the constructor and
 * put the old one back in the destructor; as such limits hold for the whole process, they affect
 * its other threads too.
 */
#include "testkit/temp_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/json_io.h"

namespace tidewell::testkit {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tidewell-test-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in a zero byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives the owner back the rights a test may have taken from the folder, as its entries could
  // not be removed without them. The error_code overloads keep the destructor from throwing on
  // file errors.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void giveHome(std::map<std::string, std::string>& env, const std::filesystem::path& dir) {
  const std::filesystem::path home = dir / "home";
  env["HOME"] = home.string();
  env["XDG_DATA_HOME"] = (home / ".local/share").string();
  env["XDG_STATE_HOME"] = (home / ".local/state").string();
  env["XDG_CONFIG_HOME"] = (home / ".config").string();
  env["XDG_CACHE_HOME"] = (home / ".cache").string();
  env["XDG_RUNTIME_DIR"] = (dir / "run").string();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void sparseFile(const std::filesystem::path& path, uintmax_t size, const std::string& head,
                const std::string& tail) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The chain stops at the first failure, and a short write counts as one. For a size of 1000 and
  // a tail of 10 bytes, the tail goes to offset 990. The descriptor is closed before the throw
  // either way.
  const bool made =
      fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
      ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
      ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
          static_cast<ssize_t>(tail.size());
  if (fd >= 0) ::close(fd);
  if (!made) throw std::runtime_error("cannot make the sparse file " + path.string());
}

std::string readFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return "";  // a pipe would wait for a writer
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs 3 times in "aaaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<Json> jsonLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<Json> values;
  for (std::string line; std::getline(in, line);) values.push_back(Json::parse(line));
  return values;
}

}  // namespace tidewell::testkit

#include <signal.h>
#include <sys/resource.h>

namespace tidewell::testkit {

namespace {

// Sets the soft limit of `resource` for this process; returns the one it had.
unsigned long long setSoftLimit(int resource, unsigned long long soft) {
  rlimit lim{};
  ::getrlimit(resource, &lim);
  const unsigned long long old = lim.rlim_cur;
  // The hard limit goes back as it was read. Lowering it would be permanent for an unprivileged
  // process, and the old soft limit might then be out of reach.
  lim.rlim_cur = soft;
  ::setrlimit(resource, &lim);
  return old;
}

// The address space this process takes, in bytes (VmSize of /proc/self/status).
size_t addressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives the number in kB, and stoull skips the blanks before it and stops at the
    // unit: "VmSize: 2048 kB" gives 2097152.
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  throw std::runtime_error("no VmSize in /proc/self/status");
}

}  // namespace

// The signal is ignored before the limit drops, since its default action ends the process; an
// oversized write then fails with EFBIG. The members' declaration order fixes this sequence.
FileSizeLimit::FileSizeLimit(size_t bytes)
    : oldHandler_(::signal(SIGXFSZ, SIG_IGN)), oldSoft_(setSoftLimit(RLIMIT_FSIZE, bytes)) {}

// Undone in reverse, so that the signal stays ignored until the limit is back.
FileSizeLimit::~FileSizeLimit() {
  setSoftLimit(RLIMIT_FSIZE, oldSoft_);
  ::signal(SIGXFSZ, oldHandler_);
}

AddressSpaceLimit::AddressSpaceLimit(size_t more)
    : oldSoft_(setSoftLimit(RLIMIT_AS, addressSpace() + more)) {}

AddressSpaceLimit::~AddressSpaceLimit() { setSoftLimit(RLIMIT_AS, oldSoft_); }

}  // namespace tidewell::testkit
