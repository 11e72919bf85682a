// Two writers of one settings file through symbolic links, as a dotfiles folder linked from
// two homes makes it: dotfiles/tidewell.json, and home-a/config.json and home-b/config.json
// each a link to it. Two processes save config.json through the engine's own path
// (Config::rewrite, the key changed at each save) one save after another for 15 s: one in
// each home (homes:2), or both in home-a (homes:1).
//
// Each attempt of a save takes the next number of a count the two processes share, in the
// save's turn right after its read, and writes it as the key: with one turn for the file, a
// save that comes later takes a larger number. A save is reported when Config::rewrite
// returns; its value is the number of its last attempt. A reported save is counted as
// replaced by an older value (`replaced_by_older`) when a read that began after its report
// found the file holding a smaller number: the read of each later save (either process's),
// the read-back each process makes right after each of its reported saves, and one last
// read once both have ended. Also counted: the saves reported (`saves`), the saves that
// failed (`refused`), the reads that found no number in the file (`unreadable`), the saves
// that went on without their turn (`without_turn`: each waits a bounded time, and says so),
// and the files left in the three folders besides the settings file, its links and the
// writers' lock files (`left`). What the processes said of the saves that failed, and what
// the files left are named, go to standard output (the folder as ~).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/json_io.h"
#include "day/config.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kWriting = 15s;
constexpr const char* kKey = "sk-ant-linked-";
constexpr size_t kNumbers = size_t{1} << 22;

// What the two processes share, mapped before they are forked; zero at first.
struct Shared {
  uint64_t taken;    // the last number an attempt took
  uint64_t tickets;  // the saves reported so far
  uint64_t saves, refused, unreadable;
  uint64_t reported[kNumbers];  // each number's report (its ticket), 0 while unreported
  uint8_t replaced[kNumbers];   // 1 once its reported save was found replaced
};

template <class T>
std::atomic_ref<T> shared(T& value) {
  return std::atomic_ref<T>(value);
}

// The number the key holds; nothing when there is none.
std::optional<uint64_t> numberIn(const Json& settings) {
  const std::string key = settings.value("anthropic_api_key", "");
  if (key.rfind(kKey, 0) != 0) return std::nullopt;
  try {
    return std::stoull(key.substr(std::char_traits<char>::length(kKey)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A read that began once `tickets` saves were reported found `settings`: each of those
// saves with a larger number was replaced by an older value.
void found(Shared& s, const Json& settings, uint64_t tickets) {
  const std::optional<uint64_t> number = numberIn(settings);
  if (!number) {
    shared(s.unreadable).fetch_add(1);
    return;
  }
  const uint64_t last = std::min<uint64_t>(shared(s.taken).load(), kNumbers - 1);
  for (uint64_t n = *number + 1; n <= last; ++n) {
    const uint64_t ticket = shared(s.reported[n]).load();
    if (ticket != 0 && ticket <= tickets) shared(s.replaced[n]).store(1);
  }
}

// The read-back right after a reported save.
void readBack(Shared& s) {
  const uint64_t tickets = shared(s.tickets).load();
  try {
    found(s, Config::stored(), tickets);
  } catch (const std::exception&) {
    shared(s.unreadable).fetch_add(1);
  }
}

// One save; false once the shared count is used up.
bool save(Shared& s) {
  const uint64_t tickets = shared(s.tickets).load();
  uint64_t mine = 0;
  try {
    Config::rewrite([&](Json& settings) {
      found(s, settings, tickets);
      mine = shared(s.taken).fetch_add(1) + 1;
      settings["anthropic_api_key"] = kKey + std::to_string(mine);
    });
  } catch (const std::exception& e) {
    shared(s.refused).fetch_add(1);
    std::fprintf(stderr, "refused: %s\n", e.what());
    return mine < kNumbers;
  }
  if (mine >= kNumbers) return false;
  shared(s.reported[mine]).store(shared(s.tickets).fetch_add(1) + 1);
  shared(s.saves).fetch_add(1);
  readBack(s);
  return true;
}

// A process that saves config.json of `home` until `until`, what it says going to `said`;
// its pid.
pid_t writer(Shared& s, const std::filesystem::path& home, Clock::time_point until,
             const std::filesystem::path& said) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setenv("TIDEWELL_SUPPORT_DIR", home.c_str(), 1);
  const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out >= 0) ::dup2(out, STDERR_FILENO);
  while (Clock::now() < until && save(s)) {
  }
  ::_exit(0);
}

// Waits for the process until `until`, then kills it.
void reap(pid_t pid, Clock::time_point until) {
  while (::waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

bool ours(const std::string& name) {
  return name == "config.json" || name == "tidewell.json" ||
         (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0);
}

// The files left in `folders` besides the settings file, its links and the lock files,
// each named to standard output.
int left(const std::vector<std::filesystem::path>& folders, const std::string& dir) {
  int count = 0;
  for (const auto& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (ours(entry.path().filename().string())) continue;
      ++count;
      std::printf("  left: ~%s\n", entry.path().string().substr(dir.size()).c_str());
    }
  }
  return count;
}

// The distinct lines of `said` (the folder as ~) with how often each came; the saves that
// went on without their turn.
int report(const std::filesystem::path& said, const std::string& dir) {
  std::map<std::string, int> lines;
  std::ifstream in(said);
  int withoutTurn = 0;
  for (std::string line; std::getline(in, line);) {
    withoutTurn += line.find("goes on without") != std::string::npos;
    for (size_t at; (at = line.find(dir)) != std::string::npos;) line.replace(at, dir.size(), "~");
    ++lines[line];
  }
  for (const auto& [line, count] : lines) std::printf("  %dx %s\n", count, line.c_str());
  return withoutTurn;
}

// state.range(0): the homes the two writers are in (2: one each, 1: both in one).
void BM_LinkedHomes(benchmark::State& state) {
  const bool twoHomes = state.range(0) == 2;
  std::string pattern = (std::filesystem::temp_directory_path() / "linked-homes-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  const std::filesystem::path dotfiles = dir / "dotfiles", homeA = dir / "home-a",
                              homeB = dir / "home-b", kept = dotfiles / "tidewell.json";
  for (const auto& folder : {dotfiles, homeA, homeB}) std::filesystem::create_directories(folder);
  std::ofstream(kept) << "{\"anthropic_api_key\": \"" << kKey << "0\"}\n";
  std::filesystem::permissions(
      kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (const auto& home : {homeA, homeB})
    std::filesystem::create_symlink(kept, home / "config.json");
  ::setenv("TIDEWELL_SUPPORT_DIR", homeA.c_str(), 1);
  void* memory =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    return;
  }
  Shared& s = *static_cast<Shared*>(memory);
  const std::filesystem::path said = dir / "said.txt";
  for (auto _ : state) {
    const Clock::time_point until = Clock::now() + kWriting;
    const pid_t a = writer(s, homeA, until, said);
    const pid_t b = writer(s, twoHomes ? homeB : homeA, until, said);
    reap(a, until + 30s);
    reap(b, until + 30s);
    readBack(s);
  }
  uint64_t replaced = 0;
  for (uint64_t n = 1; n < kNumbers; ++n) replaced += s.replaced[n];
  std::printf("%s:\n", twoHomes ? "one writer in each home" : "both writers in one home");
  state.counters["without_turn"] = report(said, dir.string());
  state.counters["saves"] = static_cast<double>(s.saves);
  state.counters["replaced_by_older"] = static_cast<double>(replaced);
  state.counters["refused"] = static_cast<double>(s.refused);
  state.counters["unreadable"] = static_cast<double>(s.unreadable);
  state.counters["left"] = left({dotfiles, homeA, homeB}, dir.string());
  ::munmap(memory, sizeof(Shared));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LinkedHomes)
    ->ArgName("homes")
    ->Arg(2)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace tidewell
