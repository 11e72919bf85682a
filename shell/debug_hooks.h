// DebugHooks: switches and commands that let a developer or a test script drive the
// running application from outside. TIDEWELL_APPEARANCE forces light or dark,
// TIDEWELL_OPEN_CMD opens the command bar 1.5 s after start, and with TIDEWELL_DEBUG a
// method on the session bus takes commands ("menu", "cmd", "hide", "settings",
// "js:<target>:<script>", "unroll[:x]", "where", "drag[:depth[:release]]").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/command_bar.h"
#include "shell/drag_controller.h"
#include "shell/main_loop.h"
#include "shell/status_dot.h"

namespace tidewell {

class DebugHooks {
 public:
  struct Parts {
    MainLoop& loop;
    Panels& panels;
    DragController& drag;
    CommandBarController& bar;
    TrayDot& dot;
    std::function<Monitors()> monitors;
    std::function<void()> showSettings;
    // Forces the dark (true) or light appearance.
    std::function<void(bool dark)> appearance;
    // Starts taking commands on the session bus under `busName`.
    std::function<void(const std::string& busName, std::function<void(const std::string&)>)> listen;
  };

  // A command split at every ":", empty pieces dropped.
  struct Command {
    std::string word;
    std::vector<std::string> args;
  };

  explicit DebugHooks(Parts parts);
  ~DebugHooks();

  // Reads the switches once and sets up what they ask for.
  void handleFlags();
  // Runs one command.
  void run(const std::string& text);

  static Command parse(const std::string& text);
  // "dev.tidewell.debug", or with `tag` made a valid last element of a bus name.
  static std::string busName(const std::optional<std::string>& tag);
  // "x,y wxh".
  static std::string rectText(const Rect& r);

 private:
  void js(const Command& c);
  void unroll(const Command& c);
  void drag(const Command& c);

  Parts p_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tidewell
