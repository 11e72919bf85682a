// The application while another process holds the writers' lock of one of its own files
// (".<name>.lock" beside it), as a sync tool, a backup program or a second copy of Tidewell
// stopped midway would: the release application on the live engine (no recorder
// answering, no periodic refresh, no history index) under its own Xvfb, tray and session
// bus. Once both pages are loaded, another process takes the lock: a POSIX write lock, a
// POSIX read lock, a lock of an open file description, or a Tidewell writer of the file
// (Files::rewrite, as every save of Tidewell's) stopped with SIGSTOP between its read and
// its write, holding its turn. Then the save of the file is asked for as a user asks for
// it, through the pages' messages: a key pasted in the drag page (config.json), a refresh
// (today.json), "Clear history" in the command bar (ask-history.json), the pull hint seen
// (defaults.ini).
// The cases large_<N>GiB of config.json hold no lock: another program puts a sparse file of
// N GiB under config.json in the moment right before the save's swap (bench/large_at_swap,
// preloaded into the application, renames it over the name right before the application's
// first RENAME_EXCHANGE onto it once the save is asked for), as a sync tool could at no cost
// to itself. Each run reports
//   - answered: 1 when the debug bus ("where", asked every 250 ms from the save's request
//     until the save ended and at least 2 s passed, at most 10 s, 60 s for a large file)
//     answered each time within 2 s, else 0; answer_s: the longest it took (2 for one that
//     did not answer; with a large file each is waited for up to 60 s, so that the longest
//     is the whole of a stall);
//   - saved_s: from the request to the save's end, as looked for every 10 ms: the file
//     replaced (its inode, size or time changed) or, with a large file put, the
//     application's line that the key was not saved (the large file stays: the settings'
//     bound refuses it); -1 when it did not end within the 10 s (60 s);
//   - term_s: from SIGTERM, sent right after the same save is asked for again, to the
//     process's end; -1 when it did not end within 15 s (it is then killed);
//   - with a large file: put, 1 when it was put; read_bytes, what the application's reads at
//     an offset (pread) returned from then on, as the preloaded library counts them;
// and, as its label, what the application said of the file or of a save not made from the
// request on (its home as ~). Run through bench/held_lock_figures.sh; TIDEWELL_APP names
// the program to start, TIDEWELL_APP_BEFORE an earlier build to measure beside it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/subprocess.h"
#include "testkit/background_process.h"
#include "testkit/lock_holder.h"
#include "testkit/release_app.h"
#include "testkit/temp_support.h"
#include "testkit/x_user.h"

#include "release_run.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = testkit::LockHolder::Kind;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// One of the application's own files, and how a user asks for its save.
struct OwnFile {
  const char* name;
  const char* folder;   // of the home
  const char* request;  // a debug command: "js:<page>:<script>"
};
constexpr OwnFile kFiles[] = {
    {"config.json", ".local/share/Tidewell", "js:drag:TW.post('setApiKey', {key: 'bench-invite'})"},
    {"today.json", ".local/share/Tidewell", "js:drag:TW.post('refresh', {})"},
    {"ask-history.json", ".local/share/Tidewell", "js:cmd:TW.post('clearAskHistory', {})"},
    {"defaults.ini", ".config/Tidewell", "js:drag:TW.post('pullHintSeen', {})"},
};

// What another program does while the save is asked for: holds the file's lock (a lock
// of `kind`, or a stopped writer of Tidewell's), or, with `gib`, holds none and puts a
// sparse file of that many GiB under the file's name right before the save's swap.
struct Other {
  const char* name;
  std::optional<Kind> kind;  // none: a stopped writer, unless `gib`
  int gib = 0;
};
constexpr Other kHolders[] = {{"posix_write", Kind::posixWrite},
                              {"posix_read", Kind::posixRead},
                              {"ofd", Kind::openFileDescription},
                              {"stopped_writer", std::nullopt}};
// Of config.json only, whose save the application says when it is not made.
constexpr Other kLargeAtSwap[] = {{"large_1GiB", std::nullopt, 1}, {"large_4GiB", std::nullopt, 4}};

// How long a run waits for the save's end.
std::chrono::seconds patienceFor(const Other& other) { return other.gib > 0 ? 60s : 10s; }

struct Figures {
  bool answered = true;
  double answer = 0, saved = -1, term = -1;
  bool put = false;
  double read = 0;  // bytes
  std::string said;
};

// A Tidewell writer of `file` in another process, stopped (SIGSTOP) in its turn between its
// read and its write; killed with the object. Forked while this process runs no other
// thread.
class StoppedWriter {
 public:
  explicit StoppedWriter(const std::filesystem::path& file) {
    pid_ = ::fork();
    if (pid_ == 0) write(file);
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    stopped_ = pid_ > 0 && WIFSTOPPED(status);
  }
  ~StoppedWriter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  StoppedWriter(const StoppedWriter&) = delete;
  StoppedWriter& operator=(const StoppedWriter&) = delete;

  bool stopped() const { return stopped_; }

 private:
  [[noreturn]] static void write(const std::filesystem::path& file) {
    try {
      bool once = true;
      Files::rewrite(file, [&](const Files::Turn& turn) {
        Files::Version found;
        std::string bytes;
        try {
          bytes = Files::contents(file, Files::kNoReadBound, found);
          found.taken = true;
        } catch (const FileError&) {
          found = Files::versionAt(file);
        }
        if (once) ::raise(SIGSTOP);
        once = false;
        return Files::writeOver(turn, found, bytes, Files::kNoReadBound);
      });
    } catch (...) {
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  bool stopped_ = false;
};

// Whether another process holds a lock on `file` (as this process would meet it).
bool lockedByAnother(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// The file's identity and times, all zero while it is missing.
std::array<long, 4> stampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {0, 0, 0, 0};
  return {long(st.st_ino), long(st.st_size), long(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec)};
}

bool onlyThread() {
  std::error_code ec;
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task", ec);
  return !ec && std::distance(tasks, std::filesystem::directory_iterator()) == 1;
}

// One start of the application, `other` at work on `file` once its pages are loaded.
class Run {
 public:
  Run(const std::string& binary, const OwnFile& file, const Other& other)
      : file_(file), other_(other), user_(display_.name()) {
    env_ = testkit::appEnvironment(dir_.path(), display_.name(), bus_.address());
    for (const char* flag : {"TIDEWELL_NO_REFRESH", "TIDEWELL_NO_INDEX",
                             "TIDEWELL_NO_MEETING_WATCH", "TIDEWELL_DEBUG"})
      env_[flag] = "";
    home_ = env_["HOME"];
    path_ = std::filesystem::path(home_) / file.folder / file.name;
    std::filesystem::create_directories(path_.parent_path());
    output_ = dir_ / "stdout.txt";
    readCount_ = dir_ / "large-read.txt";
    tray_ = user_.startTray(env_, (dir_ / "trayer.txt").string());
    app_ = std::make_unique<testkit::BackgroundProcess>(binary, std::vector<std::string>{},
                                                        appEnvironment(), output_.string());
  }
  ~Run() {
    if (app_ && app_->running()) ::kill(app_->pid(), SIGKILL);
  }

  // Takes the figures; an empty text, or what went wrong.
  std::string measure(Figures& f) {
    const auto loaded = [&](const char* page) {
      return testkit::readFile(output_).find(std::string("Tidewell[") + page + "] page loaded") !=
             std::string::npos;
    };
    if (!testkit::eventually([&] { return loaded("drag") && loaded("cmd"); }, 300s))
      return "the pages did not load within 5 minutes";
    const std::filesystem::path lock =
        path_.parent_path() / ("." + path_.filename().string() + ".lock");
    std::unique_ptr<testkit::LockHolder> other;
    std::unique_ptr<StoppedWriter> writer;
    if (other_.gib > 0) {
      testkit::writeFile(readCount_, "");  // the preloaded library's cue
    } else if (other_.kind) {
      other = std::make_unique<testkit::LockHolder>(lock, *other_.kind);
      if (!other->holds()) return "the lock was not taken";
    } else {
      if (!onlyThread()) return "a thread runs: no writer can be forked";
      writer = std::make_unique<StoppedWriter>(path_);
      if (!writer->stopped() || !lockedByAnother(lock))
        return "the writer did not stop in its turn";
    }
    const size_t from = testkit::readFile(output_).size();
    const auto before = stampOf(path_);
    const auto ended = [&] {
      if (other_.gib == 0) return stampOf(path_) != before;
      return testkit::readFile(output_).find(kNotSaved, from) != std::string::npos;
    };
    const Clock::time_point asked = Clock::now();
    const Clock::time_point end = asked + patienceFor(other_);
    const int probeWait = other_.gib > 0 ? int(patienceFor(other_).count()) : 2;
    std::atomic<double> saved = -1;
    std::thread watch([&] {
      for (; Clock::now() < end; std::this_thread::sleep_for(10ms)) {
        if (!ended()) continue;
        saved = secondsBetween(asked, Clock::now());
        return;
      }
    });
    debug(file_.request);
    while (Clock::now() < end) {
      const Clock::time_point probed = Clock::now();
      const bool answered = debug("where", probeWait);
      const double took = answered ? secondsBetween(probed, Clock::now()) : probeWait;
      f.answered = f.answered && answered && took <= 2.0;
      f.answer = std::max(f.answer, took);
      if (saved >= 0 && Clock::now() - asked >= 2s) break;
      std::this_thread::sleep_for(250ms);
    }
    watch.join();
    f.saved = saved;
    if (other_.gib > 0) {
      const std::string count = testkit::readFile(readCount_);
      f.put = !count.empty();
      f.read = f.put ? std::stod(count) : 0;
    }
    debug(file_.request);
    const Clock::time_point term = Clock::now();
    ::kill(app_->pid(), SIGTERM);
    if (testkit::eventually([&] { return !app_->running(); }, 15s))
      f.term = secondsBetween(term, Clock::now());
    f.said = said(testkit::readFile(output_).substr(from));
    return "";
  }

 private:
  // What the application says of a save it did not make.
  static constexpr std::string_view kNotSaved = " not saved: ";

  // The application's environment: with the library that puts a large file preloaded when
  // `other_` puts one.
  std::map<std::string, std::string> appEnvironment() const {
    std::map<std::string, std::string> env = env_;
    if (other_.gib == 0) return env;
    env["LD_PRELOAD"] = TIDEWELL_LARGE_AT_SWAP;
    env["TIDEWELL_LARGE_NAME"] = file_.name;
    env["TIDEWELL_LARGE_GIB"] = std::to_string(other_.gib);
    env["TIDEWELL_LARGE_READ"] = readCount_.string();
    return env;
  }

  // Runs a debug command; whether it was answered within `wait` seconds.
  bool debug(const std::string& command, int wait = 2) const {
    SubprocessOptions options;
    options.env = env_;
    options.timeout = wait + 3;
    return Subprocess::run("/usr/bin/gdbus",
                           {"call", "--session", "--dest", "dev.tidewell.debug", "--object-path",
                            "/dev/tidewell/Debug", "--method", "dev.tidewell.Debug.Command",
                            "--timeout", std::to_string(wait), command},
                           options)
               .exitCode == 0;
  }

  // The distinct lines of `output` that name the file or a save not made, without their
  // times, the home as ~.
  std::string said(const std::string& output) const {
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
      size_t end = output.find('\n', at);
      if (end == std::string::npos) end = output.size();
      std::string line = output.substr(at, end - at);
      at = end + 1;
      if (line.find(file_.name) == std::string::npos && line.find(kNotSaved) == std::string::npos)
        continue;
      if (line.size() > 21 && line[4] == '-' && line[20] == ' ') line.erase(0, 21);
      for (size_t h; (h = line.find(home_)) != std::string::npos;)
        line.replace(h, home_.size(), "~");
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
    return text.empty() ? "(nothing)" : text;
  }

  const OwnFile& file_;
  const Other& other_;
  testkit::TempDir dir_;
  testkit::VirtualDisplay display_{"1280x800"};
  testkit::PrivateBus bus_{dir_.path()};
  testkit::XUser user_;
  std::map<std::string, std::string> env_;
  std::string home_;
  std::filesystem::path path_;
  std::filesystem::path output_;
  std::filesystem::path readCount_;
  std::unique_ptr<testkit::BackgroundProcess> tray_;
  std::unique_ptr<testkit::BackgroundProcess> app_;
};

void HeldLock(benchmark::State& state, const std::string& binary, const OwnFile& file,
              const Other& other) {
  for (auto _ : state) {
    const std::optional<Figures> taken = bench::measured<Run, Figures>(state, binary, file, other);
    if (!taken) break;
    const Figures& f = *taken;
    state.SetIterationTime(f.saved >= 0 ? f.saved : double(patienceFor(other).count()));
    state.counters["answered"] = f.answered;
    state.counters["answer_s"] = f.answer;
    state.counters["saved_s"] = f.saved;
    state.counters["term_s"] = f.term;
    if (other.gib > 0) {
      state.counters["put"] = f.put;
      state.counters["read_bytes"] =
          benchmark::Counter(f.read, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    }
    state.SetLabel(f.said);
  }
}

void registerCase(const std::string& prefix, const std::string& binary, const OwnFile& file,
                  const Other& other) {
  bench::registerCase(
      prefix + file.name + "/" + other.name,
      [binary, &file, &other](benchmark::State& state) { HeldLock(state, binary, file, other); });
}

// Every file and holder, and config.json with each large file, for the build measured
// (TIDEWELL_APP, by default the release build of scripts/run) and, when TIDEWELL_APP_BEFORE
// names one, for an earlier build beside it (named before/...).
[[maybe_unused]] const bool registered = [] {
  for (const auto& [prefix, binary] : testkit::releaseBuilds(TIDEWELL_RELEASE_APP_DEFAULT)) {
    for (const OwnFile& file : kFiles)
      for (const Other& holder : kHolders) registerCase(prefix, binary, file, holder);
    for (const Other& large : kLargeAtSwap) registerCase(prefix, binary, kFiles[0], large);
  }
  return true;
}();

}  // namespace
}  // namespace tidewell
