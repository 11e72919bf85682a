// The environment of the application started by a display test: its own display and
// folders under the test's temporary folder, no refresh, no welcome window at start and
// carets that do not blink.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "common/subprocess.h"
#include "testkit/background_process.h"

namespace tidewell::testkit {

inline std::map<std::string, std::string> appEnvironment(const VirtualDisplay& display,
                                                         const std::filesystem::path& dir) {
  auto env = Subprocess::currentEnvironment();
  env["DISPLAY"] = display.name();
  env["TIDEWELL_SUPPORT_DIR"] = (dir / "support").string();
  env["XDG_STATE_HOME"] = (dir / "state").string();
  env["XDG_CONFIG_HOME"] = (dir / "config").string();
  VirtualDisplay::steadyGtk(dir / "config");
  env["HOME"] = (dir / "home").string();
  env["TIDEWELL_NO_REFRESH"] = "";
  env["TIDEWELL_SKIP_ONBOARDING"] = "";
  env.erase("WAYLAND_DISPLAY");
  env.erase("XDG_SESSION_TYPE");
  return env;
}

}  // namespace tidewell::testkit
