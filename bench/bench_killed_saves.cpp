// Saves of config.json that never finish: processes that each save config.json in a loop
// through the engine's own path (Config::rewrite, the key changed at each save), each
// killed (SIGKILL) at a random moment, as a crash, a logout or the system running out of
// memory ends a save. Then one more save, as the next start of Tidewell makes. Counted,
// after the kills and again after that save: the files left beside config.json that hold
// a key (whole copies of the settings), and the writers' lock files. The shapes:
//   - one_at_a_time: the processes one after another, each killed within 100 ms of its
//     start (a save takes a few milliseconds: the kills fall all over it);
//   - all_at_once: the processes side by side, each killed at its own moment within 3 s,
//     so that some wait their turn longer than a save waits for it;
// each with config.json a file, or a link to a dotfiles folder where the saves land
// (what is left is counted in both folders; `in_dotfiles` of them in the dotfiles one).
// The names of what is left go to standard output, their random part as XXXXXX, and how
// many saves went on without their turn among Tidewell's writers (`without_turn`: each
// waits for it a bounded time), as the processes said it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json_io.h"
#include "day/config.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

constexpr int kProcesses = 40;
constexpr const char* kKey = "sk-ant-killed-";

// A process that saves config.json until it is killed, what it says going to `said`; its
// pid.
pid_t saver(int n, const std::filesystem::path& said) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out >= 0) ::dup2(out, STDERR_FILENO);
  try {
    for (long i = 0;; ++i) {
      Config::rewrite([&](Json& j) {
        j["anthropic_api_key"] = kKey + std::to_string(n) + "-" + std::to_string(i);
      });
    }
  } catch (...) {
  }
  ::_exit(1);
}

void killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The processes one after another, each killed within `span` of its start.
void oneAtATime(std::mt19937& random, std::chrono::microseconds span,
                const std::filesystem::path& said) {
  std::uniform_int_distribution<long> at(0, span.count() - 1);
  for (int n = 0; n < kProcesses; ++n) {
    const pid_t pid = saver(n, said);
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    killAndReap(pid);
  }
}

// The processes side by side, each killed at its own moment within `span`.
void allAtOnce(std::mt19937& random, std::chrono::microseconds span,
               const std::filesystem::path& said) {
  std::uniform_int_distribution<long> at(0, span.count() - 1);
  std::vector<std::pair<long, pid_t>> kills;
  const auto started = std::chrono::steady_clock::now();
  for (int n = 0; n < kProcesses; ++n) kills.emplace_back(at(random), saver(n, said));
  std::sort(kills.begin(), kills.end());
  for (const auto& [moment, pid] : kills) {
    std::this_thread::sleep_until(started + std::chrono::microseconds(moment));
    killAndReap(pid);
  }
}

// A name with its random part (six characters after the last dot) as XXXXXX.
std::string shape(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.size() - dot == 7 && dot > 0)
    return name.substr(0, dot) + ".XXXXXX";
  return name;
}

struct Left {
  int copies = 0, locks = 0, inDotfiles = 0;
  std::map<std::string, int> names;  // by shape
};

// What is left in `folders` besides the settings file itself (`kept`).
Left left(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& kept) {
  Left found;
  for (size_t f = 0; f < folders.size(); ++f) {
    for (const auto& entry : std::filesystem::directory_iterator(folders[f])) {
      const std::string name = entry.path().filename().string();
      if (name == "config.json" || entry.path() == kept) continue;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".lock") {
        ++found.locks;
      } else {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (text.find(kKey) == std::string::npos) continue;
        ++found.copies;
        if (f > 0) ++found.inDotfiles;
      }
      ++found.names[(f > 0 ? "dotfiles/" : "") + shape(name)];
    }
  }
  return found;
}

void report(const char* when, const Left& found) {
  std::printf("  %s: %d copies holding the key, %d lock files", when, found.copies, found.locks);
  for (const auto& [name, count] : found.names) std::printf("; %s x%d", name.c_str(), count);
  std::printf("\n");
}

// state.range(0): 0 one at a time, 1 all at once; state.range(1): 1 when config.json is a
// link to a dotfiles folder.
void BM_KilledSaves(benchmark::State& state) {
  const bool together = state.range(0) == 1;
  const bool linked = state.range(1) == 1;
  std::string pattern = (std::filesystem::temp_directory_path() / "killed-saves-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  const std::filesystem::path support = dir / "support", dotfiles = dir / "dotfiles";
  std::filesystem::create_directories(support);
  std::filesystem::create_directories(dotfiles);
  ::setenv("TIDEWELL_SUPPORT_DIR", support.c_str(), 1);
  const std::filesystem::path kept = linked ? dotfiles / "tidewell.json" : support / "config.json";
  {
    std::ofstream out(kept);
    out << R"({"screenpipe_url": "http://127.0.0.1:9", "anthropic_api_key": "sk-ant-start"})";
  }
  std::filesystem::permissions(
      kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  if (linked) std::filesystem::create_symlink(kept, support / "config.json");
  const std::filesystem::path said = dir / "said.txt";
  std::mt19937 random{std::random_device{}()};
  Left killed, saved;
  bool readable = false;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    if (together) {
      allAtOnce(random, 3s, said);
    } else {
      oneAtATime(random, 100ms, said);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    killed = left({support, dotfiles}, kept);
    Config::rewrite([](Json& j) { j["anthropic_api_key"] = std::string(kKey) + "last"; });
    saved = left({support, dotfiles}, kept);
    try {
      readable = Config::stored().value("anthropic_api_key", "") == std::string(kKey) + "last";
    } catch (const std::exception&) {
      readable = false;
    }
  }
  std::printf("%s, config.json %s:\n", together ? "all at once" : "one at a time",
              linked ? "a link to dotfiles/tidewell.json" : "a file");
  report("after the kills", killed);
  report("after one more save", saved);
  // The saves that went on without their turn, each said in a line.
  std::ifstream lines(said);
  int alone = 0;
  for (std::string line; std::getline(lines, line);)
    alone += line.find("goes on without") != std::string::npos;
  std::printf("  saves that went on without their turn: %d\n", alone);
  state.counters["kills"] = kProcesses;
  state.counters["copies"] = killed.copies;
  state.counters["locks"] = killed.locks;
  state.counters["in_dotfiles"] = killed.inDotfiles;
  state.counters["copies_after_save"] = saved.copies;
  state.counters["locks_after_save"] = saved.locks;
  state.counters["in_dotfiles_after_save"] = saved.inDotfiles;
  state.counters["saved"] = readable;
  state.counters["without_turn"] = alone;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_KilledSaves)
    ->ArgNames({"all_at_once", "linked"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tidewell
