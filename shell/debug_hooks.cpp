/*
 * Turns environment variables and text commands into calls on the bar, the drag panel and the dot.
 * handleFlags() reads the variables and may pass run() to the listener; run() splits a command
 * with parse() and either acts directly or goes on to js(), unroll() or drag(). Work left for
 * later, on the loop or in the listener, holds a weak pointer to alive_ and does nothing once this
 * object is gone.
 */
#include "shell/debug_hooks.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "common/text.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> env(const char* name) {
  // Only an unset variable gives nothing; one set without a value still counts as set.
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// The whole argument read as a number, if it is one.
std::optional<double> number(const std::vector<std::string>& args, size_t at) {
  if (args.size() <= at) return std::nullopt;
  const std::string& text = args[at];
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Refuses text without a number, text with a tail such as "12px", and the "inf" and "nan" that
  // strtod accepts.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string decimal(double v) {
  // A stream drops trailing zeros: 24.0 prints as "24", where std::to_string would give
  // "24.000000".
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace

DebugHooks::DebugHooks(Parts parts) : p_(std::move(parts)) {}

DebugHooks::~DebugHooks() = default;

void DebugHooks::handleFlags() {
  if (auto look = env("TIDEWELL_APPEARANCE"); look && p_.appearance)
    p_.appearance(*look != "light");
  if (env("TIDEWELL_OPEN_CMD")) {
    std::weak_ptr<bool> alive = alive_;
    p_.loop.after(1500ms, [this, alive] {
      if (alive.lock()) p_.bar.show(std::nullopt, false);
    });
  }
  if (!env("TIDEWELL_DEBUG") || !p_.listen) return;
  std::weak_ptr<bool> alive = alive_;
  p_.listen(busName(env("TIDEWELL_DEBUG_TAG")), [this, alive](const std::string& command) {
    if (alive.lock()) run(command);
  });
  plog("Tidewell: debug hooks on, dot at " + rectText(p_.dot.anchor()));
}

DebugHooks::Command DebugHooks::parse(const std::string& text) {
  Command c;
  // "drag:200:release" gives the word "drag" and the arguments "200" and "release"; text with no
  // pieces leaves the word empty, which run() logs as unknown.
  std::vector<std::string> pieces = Text::splitNonEmpty(text, ':');
  if (!pieces.empty()) {
    c.word = pieces.front();
    c.args.assign(pieces.begin() + 1, pieces.end());
  }
  return c;
}

std::string DebugHooks::busName(const std::optional<std::string>& tag) {
  std::string name = "dev.tidewell.debug";
  if (!tag) return name;
  // One element of letters, digits and "_", not starting with a digit; 255 bytes at most.
  std::string element;
  for (char ch : *tag) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    element += plain ? ch : '_';
  }
  // The tag "7-a" is "7_a" by now and becomes "_7_a"; an empty tag becomes "_".
  if (element.empty() || (element[0] >= '0' && element[0] <= '9')) element.insert(0, "_");
  name += "." + element;
  // Only ASCII is left by now, so the cut splits no character.
  if (name.size() > 255) name.resize(255);
  return name;
}

std::string DebugHooks::rectText(const Rect& r) {
  return decimal(r.x) + "," + decimal(r.y) + " " + decimal(r.w) + "x" + decimal(r.h);
}

void DebugHooks::run(const std::string& text) {
  Command c = parse(text);
  if (c.word == "menu") {
    p_.dot.showMenu();
  } else if (c.word == "cmd") {
    p_.panels.hideDrag();
    if (p_.bar.visible()) {
      p_.panels.hideCommandBar();
    } else {
      p_.panels.showCommandBar(std::nullopt, false);
    }
  } else if (c.word == "hide") {
    p_.panels.hideDrag();
    p_.panels.hideCommandBar();
  } else if (c.word == "settings") {
    if (p_.showSettings) p_.showSettings();
  } else if (c.word == "js") {
    js(c);
  } else if (c.word == "unroll") {
    unroll(c);
  } else if (c.word == "where") {
    plog("Tidewell: dot at " + rectText(p_.dot.anchor()) + " (pid " + std::to_string(getpid()) +
         ")");
  } else if (c.word == "drag") {
    drag(c);
  } else {
    plog("Tidewell: unknown debug command " + text);
  }
}

void DebugHooks::js(const Command& c) {
  if (c.args.size() < 2) return;
  std::string script;
  // Puts back the colons parse() split at: "js:cmd:a?b:c" arrives as "cmd", "a?b" and "c", and
  // runs "a?b:c".
  for (size_t i = 1; i < c.args.size(); ++i) script += (i > 1 ? ":" : "") + c.args[i];
  WebHost& host = c.args[0] == "cmd" ? p_.panels.cmdHost() : p_.panels.dragHost();
  host.eval(PageScript{script, {}});
}

void DebugHooks::unroll(const Command& c) {
  // Stays the dot's own place unless a number is given and a monitor is known.
  Rect from = p_.dot.anchor();
  std::optional<double> x = number(c.args, 0);
  Monitors monitors = p_.monitors ? p_.monitors() : Monitors{};
  // A 24 x 22 place centred on x whose bottom edge lies 30 below the screen's top.
  if (x && !monitors.empty()) from = {*x - 12, monitors.front().frame.y + 30 - 22, 24, 22};
  p_.drag.unroll(from, 360);
}

void DebugHooks::drag(const Command& c) {
  double depth = number(c.args, 0).value_or(300);
  // Any second argument asks for the release; without one the pull is left held.
  bool release = c.args.size() >= 2;
  Rect dot = p_.dot.anchor();
  Point centre = dot.centre();
  p_.drag.begin(dot, centre);
  constexpr int steps = 24;
  for (int i = 1; i <= steps; ++i) {
    std::weak_ptr<bool> alive = alive_;
    // With depth 300, step 12 lies 150 below the start and 3.6 to its left; the last step is due
    // after 840 ms.
    Point at{centre.x - 0.3 * i, centre.y + depth * i / steps};
    p_.loop.after(35ms * i, [this, alive, at, last = i == steps && release] {
      if (!alive.lock()) return;
      p_.drag.move(at);
      if (!last) return;
      p_.loop.after(900ms, [this, alive, at] {
        if (alive.lock()) p_.drag.end(at);
      });
    });
  }
}

}  // namespace tidewell
