/*
 * Picks the application builds to measure from environment variables, and prepares the variables,
 * folders and settings file for a start of one.
 */
#include "testkit/release_app.h"

#include <cstdlib>

#include "common/subprocess.h"
#include "testkit/background_process.h"
#include "testkit/temp_support.h"

namespace tidewell::testkit {

std::vector<std::pair<std::string, std::string>> releaseBuilds(const std::string& defaultApp) {
  const char* app = std::getenv("TIDEWELL_APP");
  std::vector<std::pair<std::string, std::string>> builds{{"", app != nullptr ? app : defaultApp}};
  if (const char* before = std::getenv("TIDEWELL_APP_BEFORE"))
    builds.emplace_back("before/", before);
  return builds;
}

std::map<std::string, std::string> appEnvironment(const std::filesystem::path& dir,
                                                  const std::string& display,
                                                  const std::string& busAddress) {
  std::map<std::string, std::string> env;
  for (const auto& [key, value] : Subprocess::currentEnvironment()) {
    // rfind with position 0 matches at the start of the key alone. The filter runs before the
    // assignments below, so the XDG folders set by giveHome are not dropped with the inherited
    // ones.
    if (key.rfind("TIDEWELL_", 0) == 0 || key.rfind("XDG_", 0) == 0 ||
        key.rfind("WEBKIT_", 0) == 0 || key == "WAYLAND_DISPLAY")
      continue;
    env[key] = value;
  }
  giveHome(env, dir);
  env["DISPLAY"] = display;
  env["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
  env["TIDEWELL_SKIP_ONBOARDING"] = "";
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  // Has to follow giveHome, which sets the XDG_DATA_HOME read here; the settings then land in the
  // home under `dir`, not in the home of whoever runs the tests.
  writeFile(env["XDG_DATA_HOME"] + "/Tidewell/config.json",
            R"({"screenpipe_url":"http://127.0.0.1:9","onboarded":true})");
  VirtualDisplay::steadyGtk(env["XDG_CONFIG_HOME"]);
  return env;
}

}  // namespace tidewell::testkit
