/*
 * Starts a child process with its standard streams on pipes and drives it from the calling thread
 * until it exits. run() hands the parent's pipe ends to a Runner, whose loop alternates
 * finished(), which reaps the child and reads the last output, with step(), which polls the
 * streams, the child's pidfd and a wake pipe and then applies the deadlines. A stop or time-out
 * sends SIGTERM to the process group and SIGKILL after the grace period; the kill token goes
 * straight to SIGKILL.
 */
#include "common/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>

extern char** environ;

namespace tidewell::Subprocess {
namespace {

using Clock = std::chrono::steady_clock;

// A pipe whose ends close with the object.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe");
  }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::vector<std::string> envStrings(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow from `strings`, which must stay alive and unchanged until posix_spawn
// returns; the closing null ends the list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

pid_t spawn(const std::string& path, const std::vector<std::string>& args,
            const SubprocessOptions& options, Pipe& in, Pipe& out, Pipe& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so the SIGPIPE that ignoreSigpipe() turned off in
  // this process is set back to its default for the child.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Group 0 makes the child the leader of a new group whose id is its pid, which lets kill(-pid_)
  // reach descendants that stay in the group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp = pointers(argv);
  std::vector<std::string> envs;
  std::vector<char*> envp;
  if (options.env) {
    envs = envStrings(*options.env);
    envp = pointers(envs);
  }
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argp.data(),
                         options.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), path);
  return pid;
}

// Drives one running child: feeds its input, drains its output, ends it on time-out
// or stop, and reaps it.
class Runner {
 public:
  Runner(pid_t pid, const SubprocessOptions& options, int inFd, int outFd, int errFd,
         std::stop_token stop)
      : pid_(pid), options_(options), stop_(std::move(stop)) {
    fds_[0] = inFd;
    fds_[1] = outFd;
    fds_[2] = errFd;
    // One thread serves all three streams, and feed() and drain() loop until EAGAIN; a blocking
    // descriptor would hold them there while the other streams and the deadlines wait.
    for (int fd : fds_) {
      if (fd >= 0) setNonBlocking(fd);
    }
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (options.input) pending_ = *options.input;
    // With no input, or an empty one, the child reads end of file at once.
    if (pending_.empty()) closeFd(0);
    start_ = options_.now();
  }

  ~Runner() {
    for (int i = 0; i < 3; ++i) closeFd(i);
    if (pidfd_ >= 0) ::close(pidfd_);
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

  SubprocessResult run() {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    auto wake = [this] {
      if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    };
    // A callback may run on another thread, or right here if the stop was already requested, so
    // the wake pipe has to exist first. Both are unregistered when run() returns, before the
    // destructor closes the pipe.
    std::stop_callback onStop(stop_, wake);
    std::stop_callback onKill(options_.kill, wake);
    while (!finished()) step();
    return std::move(result_);
  }

 private:
  // Reaping comes before the last drain, so what the child wrote before it exited is already in
  // the pipes and gets read.
  bool finished() {
    if (!exited_) reapIfExited();
    if (exited_) {
      drain(1);
      drain(2);
    }
    return exited_ && (fds_[1] < 0 || drainedAfterExit_) && (fds_[2] < 0 || drainedAfterExit_);
  }

  void step() {
    std::vector<pollfd> polls;
    for (int i = 0; i < 3; ++i) {
      if (fds_[i] >= 0)
        polls.push_back({fds_[i], static_cast<short>(i == 0 ? POLLOUT : POLLIN), 0});
    }
    if (pidfd_ >= 0) polls.push_back({pidfd_, POLLIN, 0});
    if (wake_[0] >= 0) polls.push_back({wake_[0], POLLIN, 0});
    ::poll(polls.data(), polls.size(), waitMillis());
    // The pidfd has no branch: its job is to wake the poll, and the next finished() reaps the
    // child. A hang-up also sets revents, so drain() gets to read the end of file.
    for (const pollfd& p : polls) {
      if (!p.revents) continue;
      if (p.fd == fds_[0])
        feed();
      else if (p.fd == fds_[1])
        drain(1);
      else if (p.fd == fds_[2])
        drain(2);
      else if (p.fd == wake_[0])
        emptyWakePipe();
    }
    checkDeadlines();
  }

  void emptyWakePipe() {
    char buf[16];
    while (::read(wake_[0], buf, sizeof buf) > 0) {
    }
  }

  int waitMillis() const {
    if (pidfd_ < 0) return 50;  // no pollable exit: look again soon
    if (killed_) return -1;     // the exit wakes the poll
    double left = 1e9;
    auto elapsed = std::chrono::duration<double>(options_.now() - start_).count();
    if (options_.timeout && !terminating_) left = *options_.timeout - elapsed;
    if (terminating_) left = std::chrono::duration<double>(killAt_ - options_.now()).count();
    if (left >= 1e8) return -1;
    // Rounded up so that poll does not return just short of the deadline and spin: 0.0004 s left
    // gives 1 ms, 2.5 s gives 2501 ms.
    return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
  }

  // The kill token comes first because it must also cut short a grace period already running; stop
  // comes before the time-out, so when both are due the result says stopped. With a time-out of 10
  // s and a grace of 2 s, SIGTERM goes out at about 10 s and SIGKILL at about 12 s.
  void checkDeadlines() {
    if (exited_) return;
    auto now = options_.now();
    if (!killed_ && options_.kill.stop_requested()) {
      result_.stopped = true;
      terminating_ = killed_ = true;
      ::kill(-pid_, SIGKILL);
      closeFd(0);
    } else if (!terminating_ && stop_.stop_requested()) {
      result_.stopped = true;
      terminate();
    } else if (!terminating_ && options_.timeout &&
               std::chrono::duration<double>(now - start_).count() >= *options_.timeout) {
      result_.timedOut = true;
      terminate();
    } else if (terminating_ && now >= killAt_ && !killed_) {
      ::kill(-pid_, SIGKILL);
      killed_ = true;
    }
  }

  void terminate() {
    terminating_ = true;
    ::kill(-pid_, SIGTERM);
    killAt_ = options_.now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options_.grace));
    closeFd(0);
  }

  // A pipe may take just part of the data: after 60 of 100 bytes, written_ is 60 and the next
  // write resumes there. Closing the descriptor at the end gives the child its end of file.
  void feed() {
    while (!pending_.empty()) {
      ssize_t n = ::write(fds_[0], pending_.data() + written_, pending_.size() - written_);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return;
        break;  // the child closed its input
      }
      written_ += static_cast<size_t>(n);
      if (written_ == pending_.size()) break;
    }
    closeFd(0);
  }

  // Reads what is available; closes the descriptor at end of file.
  void drain(int i) {
    char buf[65536];
    while (fds_[i] >= 0) {
      ssize_t n = ::read(fds_[i], buf, sizeof buf);
      if (n > 0) {
        keep(i, std::string_view(buf, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // After the child has exited, what is left in the pipe has been read; a
        // descendant that keeps the pipe open is not waited for.
        if (exited_) drainedAfterExit_ = true;
        return;
      }
      closeFd(i);
    }
  }

  void keep(int i, std::string_view chunk) {
    if (i == 2) {
      // Error output past maxError is read but dropped, so the child does not block on a full
      // pipe: with a limit of 10 and 8 bytes held, a 5-byte chunk adds 2.
      size_t room = options_.maxError - std::min(options_.maxError, result_.error.size());
      result_.error.append(chunk.substr(0, room));
    } else if (options_.onOutput) {
      options_.onOutput(chunk);
    } else {
      result_.output.append(chunk);
    }
  }

  void reapIfExited() {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r != pid_) return;
    exited_ = true;
    if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    // Descendants left in the group go with it.
    if (terminating_) ::kill(-pid_, SIGKILL);
  }

  void closeFd(int i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    fds_[i] = -1;
  }

  pid_t pid_;
  const SubprocessOptions& options_;
  std::stop_token stop_;
  int fds_[3];
  int pidfd_ = -1;
  int wake_[2] = {-1, -1};
  std::string pending_;
  size_t written_ = 0;
  Clock::time_point start_;
  Clock::time_point killAt_;
  bool terminating_ = false;
  bool killed_ = false;
  bool exited_ = false;
  bool drainedAfterExit_ = false;
  SubprocessResult result_;
};

}  // namespace

// Applies to the whole process. With the signal ignored, writing to a child that has closed its
// input fails with EPIPE, which feed() handles, instead of ending this process.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without one is
    // skipped.
    if (eq != std::string_view::npos) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return out;
}

SubprocessResult run(const std::string& path, const std::vector<std::string>& args,
                     const SubprocessOptions& options, std::stop_token stop) {
  ignoreSigpipe();
  if (stop.stop_requested()) {
    SubprocessResult r;
    r.stopped = true;
    return r;
  }
  Pipe in, out, err;
  pid_t pid = spawn(path, args, options, in, out, err);
  int inFd = in.fd[1], outFd = out.fd[0], errFd = err.fd[0];
  in.fd[1] = out.fd[0] = err.fd[0] = -1;  // the runner owns the parent's ends now
  // The child has its own copies. A write end left open here would keep out and err from reaching
  // end of file, and an open read end would hide from feed() that the child closed its input.
  in.closeEnd(0);
  out.closeEnd(1);
  err.closeEnd(1);
  Runner runner(pid, options, inFd, outFd, errFd, std::move(stop));
  return runner.run();
}

}  // namespace tidewell::Subprocess
