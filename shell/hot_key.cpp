#include "shell/hot_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "shell/shell_log.h"

namespace tidewell {
namespace {

struct Registry {
  std::map<uint32_t, HotKey::Handler> handlers;
  uint32_t nextID = 1;
  std::optional<std::string> lastError;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string pidText() { return "(pid " + std::to_string(getpid()) + ")"; }

// The file name of a process's program, without the mark of a replaced binary.
std::string programName(const std::filesystem::path& proc) {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink(proc / "exe", ec).filename().string();
  const std::string deleted = " (deleted)";
  if (exe.size() > deleted.size() && exe.ends_with(deleted))
    exe.resize(exe.size() - deleted.size());
  return exe;
}

}  // namespace

std::unique_ptr<HotKey> HotKey::make(KeyGrabber& grabber, const Shortcut& shortcut, Handler handler,
                                     const Shortcut::Layout& layout) {
  Registry& r = registry();
  uint32_t id = r.nextID++;
  int status = grabber.grab(id, shortcut);
  if (status != 0) {
    r.lastError = failure(shortcut, status, layout);
    plog("Tidewell: hotkey " + shortcut.display(layout) + " registration failed (" +
         std::to_string(status) + ")");
    return nullptr;
  }
  r.lastError.reset();
  r.handlers[id] = std::move(handler);
  plog("Tidewell: hotkey " + shortcut.display(layout) + " registered " + pidText());
  return std::unique_ptr<HotKey>(new HotKey(grabber, id, shortcut));
}

HotKey::~HotKey() {
  grabber_.release(id_);
  registry().handlers.erase(id_);
}

void HotKey::pressed(uint32_t id) {
  Registry& r = registry();
  auto it = r.handlers.find(id);
  // A copy: the handler may replace the registration it belongs to.
  Handler handler = it == r.handlers.end() ? nullptr : it->second;
  if (handler) handler();
}

const std::optional<std::string>& HotKey::lastError() { return registry().lastError; }

std::string HotKey::failure(const Shortcut& shortcut, int status, const Shortcut::Layout& layout) {
  const std::string keys = shortcut.display(layout);
  if (status == KeyGrabber::kTaken) return "Another app already uses " + keys + ".";
  return "The X server refused " + keys + " (" + std::to_string(status) + ").";
}

std::vector<pid_t> HotKey::otherInstances() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    struct stat st {};
    if (pid == getpid() || stat(entry.path().c_str(), &st) != 0 || st.st_uid != getuid()) continue;
    if (programName(entry.path()) == "tidewell") out.push_back(pid);
  }
  return out;
}

}  // namespace tidewell
