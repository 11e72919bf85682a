/*
 * Runs the real application on a virtual X display with its own tray, session bus and home
 * directory, against a fake recorder and a fake model. start writes the config and launches the
 * tray and then the application; the other helpers need that done. Input goes in through xdotool,
 * and results come back from the log file, the window list, screenshots and scripts sent to the
 * pages over the debug bus. Nearly everything is polled until it holds or patience runs out. A
 * failed ASSERT ends only the helper it stands in, so callers look at HasFatalFailure before going
 * on.
 */
#include "e2e/app_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "common/subprocess.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"

namespace tidewell::e2e {

using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::occurrences;
using testkit::readFile;

// A build that defines no release application falls back to the same binary the other tests run.
const char* const AppSession::usersBuild =
#ifdef TIDEWELL_RELEASE_APP
    TIDEWELL_RELEASE_APP;
#else
    TIDEWELL_APP_BINARY;
#endif

// user connects to the display by name, so display has to be declared before it in the class:
// members are built in that order, whatever order this list has.
AppSession::AppSession(const std::string& screen)
    : binary(TIDEWELL_APP_BINARY),
      display(std::make_unique<testkit::VirtualDisplay>(screen)),
      user(std::make_unique<testkit::XUser>(display->name())) {}

// The application goes before the tray it sits in. Both are ended here, while the display and the
// bus still exist, as members are destroyed only after this body.
AppSession::~AppSession() {
  app.reset();
  tray.reset();
}

// The application is ended first: what it says as it quits counts too.
void AppSession::TearDown() {
  app.reset();
  testkit::expectNoGtkComplaints(dir / "stdout.txt");
}

// Starts from the environment of the test run, takes out what would lead to the user's own setup,
// then adds the session's values. Later assignments win, so the order of the steps matters.
std::map<std::string, std::string> AppSession::environment(bool sample) const {
  std::map<std::string, std::string> env;
  for (const auto& [key, value] : Subprocess::currentEnvironment()) {
    // Has to happen before giveHome below, which supplies the values for the test's home. Done
    // later, it would strip those as well.
    if (key.rfind("TIDEWELL_", 0) == 0 || key.rfind("XDG_", 0) == 0) continue;
    if (key == "WAYLAND_DISPLAY" || key == "SCREENPIPE_LOCAL_API_KEY") continue;
    env[key] = value;
  }
  testkit::giveHome(env, dir.path());
  env["DISPLAY"] = display->name();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  // No claude tool of the machine: the model is the fake's.
  env["PATH"] = "/usr/bin:/bin";
  env["TIDEWELL_SKIP_ONBOARDING"] = "";
  // A refresh asks the model from the first minute of capture on.
  env["TIDEWELL_COLD_START_MIN"] = "0";
  if (compositingOff) env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
  // At scale 1 the variable isn't set here, so the toolkit's default applies.
  if (scale != 1) env["GDK_SCALE"] = std::to_string(scale);
  env["TIDEWELL_DEBUG"] = "";
  // What GTK's libraries keep for the life of the process is no leak of ours; leaks are
  // known by all their frames (see tests/shell_display/leak_suppressions_test.cpp).
  env["LSAN_OPTIONS"] = "suppressions=" TIDEWELL_TEST_DIR "/../lsan.supp:fast_unwind_on_malloc=0";
  if (sample) env["TIDEWELL_STUB"] = "";
  // Comes last so that a test can override any value set above.
  for (const auto& [key, value] : extraEnv) env[key] = value;
  return env;
}

void AppSession::start(bool sample) {
  std::filesystem::create_directories(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  // The recorder's own config is the base, and only the addresses and the invite are replaced, so
  // the application talks to the two fakes. The file has to be complete before the launch further
  // down.
  Json config = recorder.config().toJson();
  config["screenpipe_url"] = recorderURL;
  config["invite"] = "e2e-invite";
  config["proxy_url"] = model.base();
  testkit::writeFile(support() / "config.json", configText(config));
  ::chmod((support() / "config.json").c_str(), 0600);

  // Tray and application get the same environment and so meet on the same display and bus.
  const auto env = environment(sample);
  testkit::VirtualDisplay::steadyGtk(env.at("XDG_CONFIG_HOME"));
  ASSERT_TRUE(display->answering());
  // The tray is started first, so that the application has somewhere to put its dot.
  tray = user->startTray(env, (dir / "trayer.txt").string());
  app = std::make_unique<BackgroundProcess>(binary, std::vector<std::string>{}, env,
                                            (dir / "stdout.txt").string());
  // Returning earlier would let a test send input to an application that isn't up yet. On failure
  // the message shows what it printed.
  ASSERT_TRUE(waitLog("Tidewell: started in ")) << readFile(dir / "stdout.txt");
}

// Optional, and separate from start. It needs nothing but the display, so it gets no other
// variable.
void AppSession::startCompositor() {
  compositor = std::make_unique<BackgroundProcess>(
      "/usr/bin/xcompmgr", std::vector<std::string>{},
      std::map<std::string, std::string>{{"DISPLAY", display->name()}},
      (dir / "xcompmgr.txt").string());
}

std::string AppSession::log() const {
  return readFile(dir / "home/.local/state/Tidewell/tidewell.log");
}

// The application may be writing the file at the moment it is read. Text that doesn't parse gives
// null instead of an exception, so a test can simply ask again.
Json AppSession::day() const {
  try {
    return Json::parse(readFile(support() / "today.json"));
  } catch (const Json::exception&) {
    return nullptr;
  }
}

// Reads the log afresh on every call, so two calls can give different counts.
std::vector<std::string> AppSession::lines(const std::string& part) const {
  std::istringstream in(log());
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) out.push_back(line);
  }
  return out;
}

// Returns the position of the first match, not a count, and npos when there is none. Two positions
// can be compared to see what was logged first.
size_t AppSession::logged(const std::string& part) const { return log().find(part); }

// times counts from the beginning of the log. To wait for something new, count the matches before
// acting and ask for one more, as pull does.
bool AppSession::waitLog(const std::string& part, size_t times) const {
  return eventually([&] { return size_t(occurrences(log(), part)) >= times; });
}

// A page can't answer over the bus, so the script warns on its console and the answer is read from
// the log. The third question, put to "drag", may log "Tidewell[drag] warn: answer3 true", and
// "true" is returned. An empty result means that the command failed, that no answer came in time,
// or that the answer itself was empty.
std::string AppSession::pageSays(const std::string& page, const std::string& expression) {
  const std::string tag = "answer" + std::to_string(++questions_);
  // An expression that throws says so rather than nothing.
  if (!debug("js:" + page + ":console.warn('" + tag + "', (function () { try { return String(" +
             expression + ") } catch (e) { return 'threw ' + e } })())"))
    return "";
  // The space at the end belongs to the search: without it "answer1" would also match the line for
  // "answer12".
  const std::string said = "Tidewell[" + page + "] warn: " + tag + " ";
  std::string line;
  eventually([&] {
    const std::vector<std::string> found = lines(said);
    if (!found.empty()) line = found.back();
    return !found.empty();
  });
  return line.empty() ? "" : line.substr(line.find(said) + said.size());
}

// Asks again until the answer is exactly "true". An expression that throws answers "threw ..." and
// so counts as not yet true, which helps while the page is still being built.
bool AppSession::pageHolds(const std::string& page, const std::string& expression) {
  return eventually([&] { return pageSays(page, "!!(" + expression + ")") == "true"; });
}

// Animations that run forever are left out, since waiting for their end would never succeed. Only
// running ones with a finite end hold this back.
bool AppSession::pageAtRest(const std::string& page) {
  return pageHolds(page,
                   "document.getAnimations().every(function (a) { return a.playState !== "
                   "'running' || !a.effect || a.effect.getComputedTiming().endTime === Infinity "
                   "})");
}

std::vector<Box> AppSession::windows(int min) const {
  return user->windows(static_cast<int>(app->pid()), min);
}

void AppSession::pull() {
  // Counted before the drag, so that the line of an earlier opening isn't taken for this one.
  const size_t opened = lines("Tidewell: drag panel open").size();
  dragDotDown();
  // An ASSERT that fails in dragDotDown returns from there only, and without this check the waits
  // below would run out one after another.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitLog("Tidewell: drag panel open", opened + 1)) << log();
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); })) << log();
  // The window appears before its content has unrolled. The class shows that the page has begun to
  // open, the next check that it has finished.
  ASSERT_TRUE(pageHolds("drag", "document.body.classList.contains('open')")) << log();
  ASSERT_TRUE(pageAtRest("drag")) << log();  // the unroll's ease
}

void AppSession::dragDotDown(bool letGo) {
  Box d = user->trayDot();
  ASSERT_GT(d.w, 0) << log();
  std::vector<int> ys;
  // The steps are meant for scale 1 and have to grow with the screen's pixels: at scale 2 the drag
  // goes from 60 down to 920.
  for (int y : {30, 80, 160, 260, 360, 460}) ys.push_back(y * scale);
  ASSERT_TRUE(user->pullDot(d, ys, letGo, [this] { return log(); }));
}

void AppSession::openCommandBar() {
  const size_t shown = lines("Tidewell: command bar shown (").size();
  xdotool({"key", "ctrl+alt+p"});  // the default shortcut
  // Logged once the bar has the keyboard.
  ASSERT_TRUE(waitLog("Tidewell: command bar shown (", shown + 1)) << log();
  ASSERT_TRUE(eventually([&] { return !windows(700).empty(); })) << log();
  // The keys xdotool sends go to whatever has the focus, so typing may start only once the search
  // field holds it.
  ASSERT_TRUE(pageHolds("cmd", "document.activeElement.id === 'q'")) << log();
  ASSERT_TRUE(pageAtRest("cmd")) << log();
}

void AppSession::quitFromMenu() {
  Box d = user->trayDot();
  xdotool({"mousemove", std::to_string(d.cx()), std::to_string(d.cy()), "click", "1"});
  // The menu, not the dot's tool tip under the pointer: taller than it, narrower than the
  // panels.
  auto menuShown = [&] {
    std::vector<Box> shown = windows();
    return std::any_of(shown.begin(), shown.end(),
                       [](const Box& b) { return b.h >= 100 && b.w < 700; });
  };
  ASSERT_TRUE(eventually(menuShown)) << log();
  // Takes the pointer off the menu first, so that it doesn't pick an entry itself. Up then goes
  // round to the last entry, so an entry added below Quit would break this.
  xdotool({"mousemove", "600", "780"});
  xdotool({"key", "Up", "Return"});  // "Quit Tidewell" ends the menu
}

// The delay is 40 ms between keys. There is no target window: the text goes to the one that has
// the keyboard.
void AppSession::type(const std::string& text) const { xdotool({"type", "--delay", "40", text}); }

void AppSession::search(const std::string& text) {
  // The text is put between single quotes in the script below, so it must contain no single quote
  // or backslash.
  type(text);
  // The answer's count of matches in the corner, its moments (or a note that none
  // matches) below.
  ASSERT_TRUE(pageHolds("cmd", "document.getElementById('q').value === '" + text +
                                   "' && document.getElementById('corner').textContent !== '' && "
                                   "document.getElementById('results').children.length > 0"))
      << log();
  ASSERT_TRUE(pageAtRest("cmd")) << log();
}

::testing::AssertionResult AppSession::pointAt(const std::string& label, int x, int y) {
  // x and y are pixels of the screen. The pointer really moves there, so the page is seen in its
  // hovered state and clickButton has only to press.
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  const std::vector<Box> shown = windows(700);
  if (shown.empty()) return ::testing::AssertionFailure() << "no panel shows " << label;
  // The page counts from its window's corner in unscaled units. With the window at x 200 and scale
  // 2, screen x 500 becomes 150.
  const std::string under = "document.elementFromPoint(" +
                            std::to_string((x - shown[0].x) / scale) + ", " +
                            std::to_string((y - shown[0].y) / scale) + ")";
  // The element under the pointer may be an icon inside the button, hence closest. A button
  // without text is known by its title.
  if (pageHolds("drag",
                "(function (e) { var b = e && e.closest('button'); return b && "
                "(b.textContent.trim() || b.title) === '" +
                    label + "' })(" + under + ")"))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << label << " is not at " << x << "," << y << "\n" << log();
}

::testing::AssertionResult AppSession::clickButton(const std::string& label, int x, int y) {
  ::testing::AssertionResult shown = pointAt(label, x, y);
  // Clicks only when the named button is really there, so that a shifted layout can't press
  // something else.
  if (shown) xdotool({"click", "1"});
  return shown;
}

// Same name, same file: a second shot replaces the first. The suffix keeps the pictures with and
// without compositing apart. An undrawn screen fails the test, but the path is still returned.
std::string AppSession::shot(const std::string& name) const {
  std::filesystem::create_directories("e2e-shots");
  const std::string path =
      "e2e-shots/" + name + (compositingOff ? "-without-compositing" : "") + ".png";
  // The sheet is as tall as what it holds: early in the day, with few hours in its strip
  // and no card left, the screen compresses to about 14 kB; a black screen to a few kB.
  EXPECT_TRUE(display->screenshotOnceDrawn(path, 6 * 1024)) << name;
  return path;
}

AppSession::Sheet AppSession::sheetShot(const std::string& name,
                                        const std::function<bool(const Sheet&)>& ready) {
  // Moves the pointer to the corner, so that no hover effect or tool tip is in the picture.
  xdotool({"mousemove", "0", "0"});
  Sheet sheet;
  // Each try takes a new picture and measures it. ready is asked only when something lit was found
  // below the tray. If time runs out the last try is returned, so a caller can't take the sheet as
  // ready without checking.
  eventually([&] {
    sheet.path = shot(name);
    sheet.picture = std::make_unique<ScreenPicture>(sheet.path);
    const std::vector<Box> shown = windows(700);
    if (shown.empty()) return false;
    // The tray's lowest row may reach the panel window's first.
    const Box below{shown[0].x, shown[0].y + 2, shown[0].w, shown[0].h - 2};
    sheet.box = sheet.picture->lit(below);
    return sheet.box.w > 0 && ready(sheet);
  });
  return sheet;
}

void AppSession::expectSearchDrawn(const std::string& name, const std::string& text, int field) {
  xdotool({"key", "Escape"});
  // Waits for the old bar to go, since openCommandBar would otherwise take its window for the new
  // one.
  ASSERT_TRUE(eventually([&] { return windows(700).empty(); }));
  openCommandBar();
  search(text);
  if (HasFatalFailure()) return;
  const std::string path = shot(name);
  const std::vector<Box> shown = windows(700);
  ASSERT_FALSE(shown.empty());
  const Box bar = shown[0];
  // field is the height of the search field in pixels. At 60, the results are looked for from 80
  // below the bar's top, over a height of 180; the gap of a third keeps the field's edge out.
  expectDrawn(path, ScreenPicture(path),
              {{"the search field", {bar.x, bar.y, bar.w, field}},
               {"the results", {bar.x, bar.y + field + field / 3, bar.w, 3 * field}}});
}

void AppSession::expectDrawn(const std::string& path, const ScreenPicture& picture,
                             const std::vector<std::pair<std::string, Box>>& parts) {
  for (const auto& [name, part] : parts) {
    // Doesn't stop at the first flat part, so one run names them all.
    EXPECT_TRUE(picture.drawn(part)) << name << " is one flat colour in " << path << " (" << part.x
                                     << "," << part.y << " " << part.w << "x" << part.h << ")";
  }
}

bool AppSession::debug(const std::string& command) const {
  SubprocessOptions options;
  // The environment carries the address of the test's own bus; without it gdbus would look for the
  // one of the machine.
  options.env = environment(false);
  options.timeout = testkit::patienceSeconds;
  // The call waits for the answer as long as the tests wait for anything (gdbus's own
  // limit is 25 s).
  const std::string limit = std::to_string(static_cast<int>(testkit::patienceSeconds));
  // Success means only that the command was delivered and answered. What a page has to say comes
  // through the log.
  return Subprocess::run("/usr/bin/gdbus",
                         {"call", "--session", "--dest", "dev.tidewell.debug", "--object-path",
                          "/dev/tidewell/Debug", "--method", "dev.tidewell.Debug.Command",
                          "--timeout", limit, command},
                         options)
             .exitCode == 0;
}

// The pid comes from the running application, so this needs start to have succeeded.
std::set<int> AppSession::descendants() const {
  return testkit::descendants(static_cast<int>(app->pid()));
}

}  // namespace tidewell::e2e
