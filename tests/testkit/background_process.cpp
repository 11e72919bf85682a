#include "testkit/background_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/subprocess.h"

namespace tidewell::testkit {

BackgroundProcess::BackgroundProcess(const std::string& path, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env,
                                     const std::string& logFile, int keepFd) {
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = posix_spawn(&pid_, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "spawn " + path);
}

bool BackgroundProcess::running() {
  if (reaped_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void BackgroundProcess::stop() {
  if (pid_ <= 0 || !running()) return;
  ::kill(-pid_, SIGTERM);
  for (int i = 0; i < 200 && running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (running()) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
}

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  auto env = Subprocess::currentEnvironment();
  server_ = std::make_unique<BackgroundProcess>(
      "/usr/bin/Xvfb",
      std::vector<std::string>{"-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp"},
      env, "/dev/null", fds[1]);
  ::close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 10000) > 0) {
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n')) number.pop_back();
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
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

void VirtualDisplay::screenshot(const std::string& path) const {
  auto env = Subprocess::currentEnvironment();
  env["DISPLAY"] = name_;
  SubprocessOptions options;
  options.env = env;
  options.timeout = 20;
  Subprocess::run("/usr/bin/import", {"-window", "root", path}, options);
}

bool VirtualDisplay::screenshotOnceDrawn(const std::string& path) const {
  // A black screen with a few small windows compresses to a few kilobytes; a page
  // with text and pictures to tens of them.
  constexpr std::uintmax_t drawn = 16 * 1024;
  return eventually(
      [&] {
        screenshot(path);
        std::error_code ec;
        std::uintmax_t size = std::filesystem::file_size(path, ec);
        return !ec && size >= drawn;
      },
      std::chrono::seconds(20));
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
  if (!eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10)))
    throw std::runtime_error("the test's session bus did not start");
}

}  // namespace tidewell::testkit
