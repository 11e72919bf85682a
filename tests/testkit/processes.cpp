#include "testkit/processes.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "testkit/temp_support.h"

namespace tidewell::testkit {

namespace {

// The parent and the state of a process from /proc/<pid>/stat.
struct Stat {
  int ppid = -1;
  char state = '?';
};

std::optional<Stat> stat(int pid) {
  std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  Stat s;
  rest >> s.state >> s.ppid;
  return s;
}

}  // namespace

bool alive(int pid) {
  std::optional<Stat> s = stat(pid);
  return s && s->state != 'Z' && s->state != 'X';
}

std::set<int> descendants(int pid) {
  std::set<int> out{pid};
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
  out.erase(pid);
  return out;
}

long residentKB(int pid) {
  std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace tidewell::testkit
