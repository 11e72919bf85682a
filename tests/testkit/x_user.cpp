#include "testkit/x_user.h"

#include <chrono>
#include <sstream>

#include "common/subprocess.h"

namespace tidewell::testkit {

using namespace std::chrono_literals;

std::string XUser::run(const std::vector<std::string>& args) const {
  auto env = Subprocess::currentEnvironment();
  env["DISPLAY"] = display_;
  SubprocessOptions options;
  options.env = env;
  options.timeout = 10;
  return Subprocess::run("/usr/bin/xdotool", args, options).output;
}

ScreenBox XUser::box(const std::string& window) const {
  std::istringstream in(run({"getwindowgeometry", "--shell", window}));
  ScreenBox g;
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int v = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = v;
    if (key == "Y") g.y = v;
    if (key == "WIDTH") g.w = v;
    if (key == "HEIGHT") g.h = v;
  }
  return g;
}

std::string XUser::window(const std::string& name, bool visible) const {
  std::vector<std::string> args = {"search", "--name", name};
  if (visible) args.insert(args.begin() + 1, "--onlyvisible");
  std::string id;
  eventually(
      [&] {
        id = run(args);
        id = id.substr(0, id.find('\n'));
        return !id.empty();
      },
      10s);
  return id;
}

ScreenBox XUser::trayDot() const {
  ScreenBox g;
  eventually(
      [&] {
        std::string id = run({"search", "--name", "^Tidewell: drag down"});
        if (id.empty()) return false;
        g = box(id.substr(0, id.find('\n')));
        return g.w > 0 && g.x > 0;
      },
      30s);
  return g;
}

std::vector<ScreenBox> XUser::windows(int pid, int min) const {
  std::istringstream in(run({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<ScreenBox> out;
  for (std::string id; std::getline(in, id);) {
    ScreenBox g = box(id);
    if (g.w >= min) out.push_back(g);
  }
  return out;
}

std::unique_ptr<BackgroundProcess> XUser::startTray(const std::map<std::string, std::string>& env,
                                                    const std::string& logFile,
                                                    std::vector<std::string> look) const {
  std::vector<std::string> args{"--edge",  "top", "--align",      "right", "--widthtype", "pixel",
                                "--width", "120", "--heighttype", "pixel", "--height",    "24"};
  args.insert(args.end(), look.begin(), look.end());
  auto tray = std::make_unique<BackgroundProcess>("/usr/bin/trayer", args, env, logFile);
  eventually([&] { return !run({"search", "--class", "trayer"}).empty(); }, 10s);
  return tray;
}

}  // namespace tidewell::testkit
