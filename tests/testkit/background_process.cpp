#include "testkit/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/subprocess.h"
#include "testkit/temp_support.h"

namespace tidewell::testkit {

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& logFile, int keepFd) {
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argStrings);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp = pointers(envStrings);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = ::getpid();
  pid_ = (input < 0 || log < 0) ? -1 : ::fork();
  if (pid_ == 0) {
    // The child: only async-signal-safe calls until exec. It leads a process group of
    // its own (stop() ends the group) and is killed when the test process ends, however
    // it ends (the signal comes when the thread that started it ends: the test's).
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(input, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    // When the test process had 0 or 1 closed, `input` or `log` took its number and the
    // dup2 above left its close-on-exec mark.
    for (int fd : {0, 1, 2}) ::fcntl(fd, F_SETFD, 0);
    if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  const int error = errno;
  if (input >= 0) ::close(input);
  if (log >= 0) ::close(log);
  if (pid_ < 0) throw std::system_error(error, std::generic_category(), "spawn " + path);
}

bool BackgroundProcess::running() {
  if (reaped_) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // Not our child any more (ECHILD) counts as gone: its number may belong to another
  // process by now, whose group stop() must never signal.
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  if (r == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return !reaped_;
}

void BackgroundProcess::stop() {
  if (pid_ <= 0 || !running()) return;
  ::kill(-pid_, SIGTERM);
  // What the child says as it ends (the application's quit, a sanitizer's report) counts:
  // it gets the tests' patience to end.
  eventually([&] { return !running(); });
  if (running()) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
}

namespace {

// The X connection set-up (little-endian, protocol 11.0, no authorisation) on an open
// socket; empty when the server accepted it, else why not.
std::string handshake(int fd) {
  const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request)
    return std::string("cannot send the set-up: ") + std::strerror(errno);
  unsigned char reply[8];
  const ssize_t n = ::recv(fd, reply, sizeof reply, MSG_WAITALL);
  if (n != sizeof reply)
    return n < 0 ? std::string("no set-up reply: ") + std::strerror(errno)
                 : "the server closed the connection during set-up";
  if (reply[0] == 1) return "";
  std::string reason(reply[1], '\0');
  if (reply[0] == 0 && ::recv(fd, reason.data(), reason.size(), MSG_WAITALL) > 0)
    return "the server refused the connection: " + reason;
  return "the server refused the connection (status " + std::to_string(reply[0]) + ")";
}

// Connects to display `number` the way X clients do (the abstract socket, then the
// socket file) and sets the connection up within `limit`.
std::string connectAndSetUp(const std::string& number, std::chrono::seconds limit) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  std::string why;
  for (bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("no socket: ") + std::strerror(errno);
    const timeval within{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &within, sizeof within);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &within, sizeof within);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                             path.size() + (abstract ? 0 : 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0) {
      why = handshake(fd);
      ::close(fd);
      return why;
    }
    why = std::string("cannot connect to ") + (abstract ? "@" : "") + path + ": " +
          std::strerror(errno);
    ::close(fd);
  }
  return why;
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  auto env = Subprocess::currentEnvironment();
  // -noreset: the server keeps its state when its last client leaves. A reset while the
  // application connects (right after a short-lived client such as its session-bus
  // launcher left) makes the application fail with "cannot open display".
  server_ = std::make_unique<BackgroundProcess>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", screen + "x24",
                               "-nolisten", "tcp", "-noreset"},
      env, "/dev/null", fds[1]);
  ::close(fds[1]);
  // Xvfb writes its display number once it accepts connections; the pipe ends (an empty
  // read) if it exits first. However loaded the machine, one of the two comes.
  std::string number;
  while (number.find('\n') == std::string::npos) {
    char buf[16];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n')) number.pop_back();
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  number_ = number;
  name_ = ":" + number;
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = old;
  }
  ::setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  if (hadDisplay_) {
    ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

::testing::AssertionResult VirtualDisplay::answering(std::chrono::seconds limit) const {
  if (!server_->running())
    return ::testing::AssertionFailure() << "the display server of " << name_ << " has exited";
  const std::string why = connectAndSetUp(number_, limit);
  if (why.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the display server of " << name_ << " runs but does not answer: " << why;
}

void VirtualDisplay::screenshot(const std::string& path) const {
  auto env = Subprocess::currentEnvironment();
  env["DISPLAY"] = name_;
  SubprocessOptions options;
  options.env = env;
  options.timeout = patienceSeconds;
  Subprocess::run("/usr/bin/import", {"-window", "root", path}, options);
}

bool VirtualDisplay::screenshotOnceDrawn(const std::string& path, std::uintmax_t drawnBytes,
                                         const std::function<void()>& between) const {
  // The screen is read as raw pixels until two readings in a row are the same; that
  // reading is then kept as a PNG. A black screen with a few small windows compresses
  // to a few kilobytes; a page with text and pictures to tens of them.
  const std::string pixels = path + ".ppm";
  std::string last;
  bool done = eventually([&] {
    if (between) between();
    screenshot("ppm:" + pixels);
    std::string now = readFile(pixels);
    bool settled = !now.empty() && now == last;
    last = std::move(now);
    if (!settled) return false;
    SubprocessOptions options;
    options.timeout = patienceSeconds;
    Subprocess::run("/usr/bin/convert", {pixels, path}, options);
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    return !ec && size >= drawnBytes;
  });
  std::filesystem::remove(pixels);
  return done;
}

void VirtualDisplay::steadyGtk(const std::filesystem::path& configHome) {
  writeFile(configHome / "gtk-3.0/settings.ini", "[Settings]\ngtk-cursor-blink=false\n");
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

PrivateBus::PrivateBus(const std::filesystem::path& dir) {
  std::filesystem::path socket = dir / "bus-socket";
  address_ = "unix:path=" + socket.string();
  daemon_ = std::make_unique<BackgroundProcess>(
      "/usr/bin/dbus-daemon",
      std::vector<std::string>{"--session", "--nofork", "--address=" + address_},
      Subprocess::currentEnvironment(), (dir / "bus.txt").string());
  // The daemon makes its socket once it listens; it is waited for as long as the daemon
  // runs, however loaded the machine.
  while (!std::filesystem::exists(socket)) {
    if (!daemon_->running()) throw std::runtime_error("the test's session bus did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tidewell::testkit
