/*
 * Builds each location from environment variables, with fallbacks under the home folder or, for
 * support(), under the XDG data folder. The frames folder and the three JSON files hang off
 * support(), so choosing another support folder moves them together.
 */
#include "day/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tidewell::Paths {
namespace {

const char* env(const char* name) { return std::getenv(name); }

// An XDG base folder: the variable when it holds an absolute path, else the fallback.
std::filesystem::path xdg(const char* name, const char* fallback) {
  const char* v = env(name);
  // An empty or relative value counts as unset; for an empty string v[0] is the terminator, which
  // fails the test.
  if (v && v[0] == '/') return v;
  return home() / fallback;
}

}  // namespace

std::filesystem::path home() {
  if (const char* h = env("HOME"); h && *h) return h;
  // The passwd entry belongs to the C library and can be overwritten by a later call, so its
  // folder is copied into the returned path at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path expandHome(const std::string& path) {
  // Joined as strings because substr(1) keeps the slash: with home "/home/me", "~/a" gives
  // "/home/me/a". Text such as "~other/a" comes back unchanged.
  if (path == "~" || path.rfind("~/", 0) == 0) return home().string() + path.substr(1);
  return path;
}

std::filesystem::path support() {
  if (const char* v = env("TIDEWELL_SUPPORT_DIR")) return *v ? std::filesystem::path(v) : ".";
  return xdg("XDG_DATA_HOME", ".local/share") / "Tidewell";
}

// True for an empty value too, in step with support(), which then uses the current folder.
bool supportChosen() { return env("TIDEWELL_SUPPORT_DIR") != nullptr; }

std::filesystem::path deliverables() {
  if (const char* v = env("TIDEWELL_DELIVERABLES_DIR"); v && *v) return v;
  return home() / "Documents" / "Tidewell";
}

std::filesystem::path logs() { return xdg("XDG_STATE_HOME", ".local/state") / "Tidewell"; }

std::filesystem::path preferences() { return xdg("XDG_CONFIG_HOME", ".config") / "Tidewell"; }

std::filesystem::path runtime() {
  if (const char* v = env("XDG_RUNTIME_DIR"); v && v[0] == '/') {
    return std::filesystem::path(v) / "Tidewell";
  }
  return home() / ".cache" / "Tidewell";
}

std::filesystem::path frames() { return support() / "frames"; }
std::filesystem::path today() { return support() / "today.json"; }
std::filesystem::path timeline() { return support() / "timeline.json"; }
std::filesystem::path config() { return support() / "config.json"; }

}  // namespace tidewell::Paths
