/*
 * Reads /proc afresh on each call, so an answer may be out of date as soon as it is given. State,
 * parentage and processor time come from the parsed stat line, memory from the status file, and
 * descriptors from the links in /proc/self/fd.
 */
#include "testkit/processes.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "testkit/temp_support.h"

namespace tidewell::testkit {

namespace {

// What /proc/<pid>/stat says of a process: its parent, its state, and the clock ticks
// it ran in user and in kernel mode.
struct Stat {
  int ppid = -1;
  char state = '?';
  unsigned long long userTicks = 0;
  unsigned long long kernelTicks = 0;
};

std::optional<Stat> stat(int pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The name before the state stands in parentheses and may itself hold spaces or ')', so only the
  // last ')' ends it: after "7 (a) b) S 1" the rest reads "S 1". Text without one gives no Stat.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  Stat s;
  rest >> s.state >> s.ppid;
  // Fields 5 to 13 (group, session, terminal and the fault counts) come before the times.
  std::string skipped;
  for (int field = 5; field <= 13; ++field) rest >> skipped;
  rest >> s.userTicks >> s.kernelTicks;
  return s;
}

// The value of `key` ("VmRSS:") in /proc/<pid>/status, in kB.
long statusKB(int pid, const std::string& key) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

}  // namespace

bool alive(int pid) {
  std::optional<Stat> s = stat(pid);
  return s && s->state != 'Z' && s->state != 'X';
}

bool asleep(int id) {
  std::optional<Stat> s = stat(id);
  return s && s->state == 'S';
}

int descriptorsOn(const std::string& prefix) {
  int count = 0;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    count += !error && target.starts_with(prefix) ? 1 : 0;
  }
  return count;
}

std::set<int> descendants(int pid) {
  std::set<int> out{pid};
  // A child may be listed before its parent, so passes repeat until one adds nothing. With 10 the
  // parent of 30 and 30 of 20, listed as 20, 30, the first pass finds 30 and the second 20.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int child = std::stoi(name);
      std::optional<Stat> s = stat(child);
      if (s && out.count(s->ppid) && out.insert(child).second) grew = true;
    }
  }
  // It was in the set only as the root to grow from.
  out.erase(pid);
  return out;
}

long residentKB(int pid) { return statusKB(pid, "VmRSS:"); }

long peakResidentKB(int pid) { return statusKB(pid, "VmHWM:"); }

double cpuSeconds(int pid) {
  std::optional<Stat> s = stat(pid);
  if (!s) return 0;
  // Ticks over ticks per second: 250 at 100 a second give 2.5.
  return double(s->userTicks + s->kernelTicks) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace tidewell::testkit
