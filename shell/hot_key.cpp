#include "shell/hot_key.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>

#include "common/bounds.h"
#include "common/files.h"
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

// The X server of a display name: "host:number", without the screen ("unix:0.1" and
// ":0" are ":0"); empty for no name.
std::string server(std::string_view display) {
  size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return "";
  std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  return std::string(host == "unix" ? "" : host) + ":" + std::string(number);
}

// The X server a process was started on ($DISPLAY in its environment); empty when it
// had none or it cannot be read.
std::string serverOf(const std::filesystem::path& proc) {
  std::string env = Files::part(proc / "environ", 0, Bound::kProcessTextBytes).value_or("");
  for (std::string_view rest = env; !rest.empty();) {
    std::string_view entry = rest.substr(0, rest.find('\0'));
    if (entry.starts_with("DISPLAY=")) return server(entry.substr(8));
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
  }
  return "";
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
  const char* display = std::getenv("DISPLAY");
  const std::string here = server(display ? display : "");
  if (here.empty()) return out;  // no X display: no shortcut to catch
  std::error_code ec;
  for (const std::filesystem::path& proc : Files::ownProcesses("/proc", ec)) {
    pid_t pid = static_cast<pid_t>(std::stol(proc.filename().string()));
    if (pid != getpid() && programName(proc) == "tidewell" && serverOf(proc) == here)
      out.push_back(pid);
  }
  return out;
}

}  // namespace tidewell
