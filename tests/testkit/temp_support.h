// TempSupport: a fresh temporary folder handed to the engine as its support folder
// (TIDEWELL_SUPPORT_DIR) for the life of one test; removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "testkit/scoped_env.h"

namespace tidewell::testkit {

// A fresh, empty temporary folder, removed with its content at the end of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

class TempSupport {
 public:
  TempSupport() : env_("TIDEWELL_SUPPORT_DIR", (dir_.path() / "support").string()) {}
  // The support folder (not created: the engine creates what it writes into).
  std::filesystem::path path() const { return dir_.path() / "support"; }
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
  const TempDir& root() const { return dir_; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// Gives a program started with `env` a home of its own in `dir`: HOME is `dir`/home, the
// XDG folders lie in it, and XDG_RUNTIME_DIR is `dir`/run (which the caller makes, 0700).
void giveHome(std::map<std::string, std::string>& env, const std::filesystem::path& dir);
// Writes `bytes` to `path`, creating its folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// Makes `path` a file of `size` bytes that takes no disk (ftruncate): `head` at its
// start, `tail` at its end and a hole of zeros between them; creates its folders.
void sparseFile(const std::filesystem::path& path, uintmax_t size, const std::string& head = "",
                const std::string& tail = "");
// The file's bytes; empty when it cannot be read or is not a regular file.
std::string readFile(const std::filesystem::path& path);
// The JSON values of a file holding one a line; empty when it cannot be read.
std::vector<Json> jsonLines(const std::filesystem::path& path);
// How many times `part` occurs in `text` (a log, say).
int occurrences(const std::string& text, const std::string& part);

}  // namespace tidewell::testkit

namespace tidewell::testkit {

// Limits the size of files this process writes (RLIMIT_FSIZE) for one scope, so
// that a write fails half-way; SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes);
  ~FileSizeLimit();

 private:
  void (*oldHandler_)(int);
  unsigned long long oldSoft_;
};

// Limits the address space of this process (RLIMIT_AS) for one scope to what it takes
// now and `more` bytes, so that a larger map fails. Children started meanwhile inherit it.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(size_t more);
  ~AddressSpaceLimit();

 private:
  unsigned long long oldSoft_;
};

}  // namespace tidewell::testkit
