/*
 * Acts as a user of an X display by running xdotool against it and reading its text output. The
 * finders repeat their searches, since windows appear some time after their program starts.
 * Dragging is checked against the application's log: a step counts as taken once its line shows up
 * there.
 */
#include "testkit/x_user.h"

#include <sstream>

#include "common/subprocess.h"
#include "testkit/temp_support.h"

namespace tidewell::testkit {

std::string XUser::run(const std::vector<std::string>& args) const {
  auto env = Subprocess::currentEnvironment();
  // Replaces any inherited display, so that the input goes to the display under test.
  env["DISPLAY"] = display_;
  SubprocessOptions options;
  options.env = env;
  options.timeout = patienceSeconds;
  return Subprocess::run("/usr/bin/xdotool", args, options).output;
}

ScreenBox XUser::box(const std::string& window) const {
  std::istringstream in(run({"getwindowgeometry", "--shell", window}));
  ScreenBox g;
  for (std::string line; std::getline(in, line);) {
    // The --shell form prints lines such as WIDTH=120, which give the key "WIDTH" and the value
    // 120. Other lines are passed over.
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
  // Goes in right after "search", ahead of --name and its pattern.
  if (visible) args.insert(args.begin() + 1, "--onlyvisible");
  std::string id;
  eventually([&] {
    id = run(args);
    // Several windows may match, one id a line; the first is taken. The id is still empty if none
    // was ever found.
    id = id.substr(0, id.find('\n'));
    return !id.empty();
  });
  return id;
}

ScreenBox XUser::trayDot() const {
  ScreenBox g;
  eventually([&] {
    std::string id = run({"search", "--name", "^Tidewell: drag down"});
    if (id.empty()) return false;
    g = box(id.substr(0, id.find('\n')));
    // Having an id is not enough: the search goes on until the window has a width and stands away
    // from the left edge.
    return g.w > 0 && g.x > 0;
  });
  return g;
}

::testing::AssertionResult XUser::pullDot(const ScreenBox& dot, const std::vector<int>& ys,
                                          bool letGo,
                                          const std::function<std::string()>& log) const {
  // Each step waits for the line of the one before to come once more than it was.
  auto step = [&](const std::vector<std::string>& args, const std::string& line) {
    // Counted before the command runs, so that a line logged at once is not missed and one left
    // from an earlier pull is not mistaken for the answer.
    const int before = occurrences(log(), line);
    run(args);
    return eventually([&] { return occurrences(log(), line) > before; });
  };
  const std::string x = std::to_string(dot.cx());
  if (ys.empty() ||
      !step({"mousemove", x, std::to_string(dot.cy()), "mousedown", "1"}, "pressed dot\n"))
    return ::testing::AssertionFailure() << "the press on the dot was not taken:\n" << log();
  // The first height has to start the drag, so it must lie far enough from the dot for the
  // application to log the beginning.
  if (!step({"mousemove", x, std::to_string(ys.front())}, "beginDrag dot="))
    return ::testing::AssertionFailure() << "the pull did not begin:\n" << log();
  // The later moves wait for no log line; each just runs xdotool to its end before the next. With
  // `letGo` false the button stays down when this returns.
  for (size_t i = 1; i < ys.size(); ++i) run({"mousemove", x, std::to_string(ys[i])});
  if (letGo && !step({"mouseup", "1"}, "released dragging=true"))
    return ::testing::AssertionFailure() << "the pull was not let go:\n" << log();
  return ::testing::AssertionSuccess();
}

std::vector<ScreenBox> XUser::windows(int pid, int min) const {
  std::istringstream in(run({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<ScreenBox> out;
  for (std::string id; std::getline(in, id);) {
    // Asks xdotool once more for each window found, then leaves out those narrower than `min`.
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
  // Placed after the defaults, so `look` adds to the tray's arguments.
  args.insert(args.end(), look.begin(), look.end());
  auto tray = std::make_unique<BackgroundProcess>("/usr/bin/trayer", args, env, logFile);
  // The process is running before its window exists, so this waits until a search by class finds
  // one.
  eventually([&] { return !run({"search", "--class", "trayer"}).empty(); });
  return tray;
}

}  // namespace tidewell::testkit
