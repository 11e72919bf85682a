#include "shell/app_delegate.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "shell/app_config.h"
#include "shell/app_paths.h"
#include "shell/engine_factory.h"
#include "shell/shell_log.h"
#include "shell/stub_engine.h"

namespace tidewell {

// The two pages' panels until the floating panels take them over: the pages load and
// talk, nothing is shown.
class AppDelegate::HostPanels : public Panels {
 public:
  HostPanels(WebHost& drag, WebHost& cmd) : drag_(drag), cmd_(cmd) {}
  WebHost& dragHost() override { return drag_; }
  WebHost& cmdHost() override { return cmd_; }
  void hideDrag() override {}
  void showCommandBar(const std::optional<std::string>&, bool) override {}
  void hideCommandBar() override {}
  void setIslands(double, double) override {}
  bool runView() const override { return runView_; }
  void setRunView(bool open) override { runView_ = open; }
  void setMode(const std::string&) override {}
  void setGlass(const Json&) override {}

 private:
  WebHost& drag_;
  WebHost& cmd_;
  bool runView_ = false;
};

// The two pages in floating panels over the platform's windows.
class AppDelegate::FloatingPanels : public Panels {
 public:
  FloatingPanels(WebHost& drag, WebHost& cmd, AppPlatform& platform)
      : dragWindow_(platform.panelWindow(drag)),
        cmdWindow_(platform.panelWindow(cmd)),
        drag_({drag, *dragWindow_, dragWindow_->glass(), platform.loop, platform.defaults,
               platform.monitors}),
        bar_({cmd, *cmdWindow_, platform.defaults, platform.monitors, platform.pointer}) {}

  WebHost& dragHost() override { return drag_.host(); }
  WebHost& cmdHost() override { return bar_.host(); }
  void hideDrag() override { drag_.hide(); }
  void showCommandBar(const std::optional<std::string>& id, bool run) override {
    bar_.show(id, run);
  }
  void hideCommandBar() override { bar_.hide(); }
  void setIslands(double top, double gap) override { bar_.setIslands(top, gap); }
  bool runView() const override { return bar_.runView(); }
  void setRunView(bool open) override {
    bar_.setRunView(open);
    bar_.resize();
  }
  void setMode(const std::string& mode) override { bar_.setMode(mode); }
  void setGlass(const Json& message) override { drag_.setGlass(message); }

  DragController& drag() { return drag_; }
  CommandBarController& bar() { return bar_; }

 private:
  std::unique_ptr<CommandBarWindow> dragWindow_;
  std::unique_ptr<CommandBarWindow> cmdWindow_;
  DragController drag_;
  CommandBarController bar_;
};

AppDelegate::AppDelegate(AppPlatform platform)
    : platform_(std::move(platform)),
      store_(platform_.loop, AppPaths::support() / "today.json", platform_.watch) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::start() {
  const auto began = std::chrono::steady_clock::now();
  // First: the application and Edit menus (installMainMenu).
  makeEngine();
  makePages();
  startDot();
  store_.onChange = weakly([this] { pushData(); });
  store_.start();
  plog("Tidewell: watching " + (AppPaths::support() / "today.json").string());
  platform_.loop.after(std::chrono::seconds(3), weakly([this] { checkDotVisible(); }));
  // Next: the global shortcut registers (registerHotKey).
  // Next: the settings' shortcut, shortcut-recording and display-preference observers.
  // Next: the recorder probe runs now and every 30 seconds (its status handler).
  if (std::getenv("TIDEWELL_NO_REFRESH") == nullptr) {
    plog("Tidewell: first refresh");
    engine_->refresh();
  }
  // Next: the welcome window on a first start (showOnboarding).
  // Next: the debug hooks (handleDebugFlags).
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  plog("Tidewell: started in " + std::to_string(ms.count()) + " ms (pid " +
       std::to_string(::getpid()) + ")");
}

void AppDelegate::makeEngine() {
  engine_ = EngineFactory::make(platform_.loop);
  if (auto* stub = dynamic_cast<StubEngine*>(engine_.get())) {
    store_.fallback = [stub]() -> std::optional<std::string> { return stub->data(); };
    stub->onChange = weakly([this] { store_.reload(false); });
  }
}

void AppDelegate::makePages() {
  std::filesystem::path web = AppPaths::resources() / "web";
  drag_ = std::make_unique<WebHost>("drag", "drag/index.html", "native=1", web, platform_.views);
  cmd_ = std::make_unique<WebHost>("cmd", "cmd/index.html", "native=1&v=1", web, platform_.views);
  drag_->delegate = this;
  cmd_->delegate = this;
  if (platform_.panelWindow) {
    auto floating = std::make_unique<FloatingPanels>(*drag_, *cmd_, platform_);
    floating_ = floating.get();
    panels_ = std::move(floating);
  } else {
    panels_ = std::make_unique<HostPanels>(*drag_, *cmd_);
  }
  bridge_ = std::make_unique<Bridge>(Bridge::Services{*engine_, *panels_, platform_.desktop, store_,
                                                      platform_.defaults, [this] { pushData(); },
                                                      [] {}, [this] { return payload(); }});
  plog("Tidewell: loading the pages from " + web.string());
  drag_->load();
  cmd_->load();
}

void AppDelegate::checkDotVisible() {
  if (!dot_ || !dot_->hidden()) return;
  plog("Tidewell: the dot is hidden " + PanelGeometry::text(dot_->anchor()));
  if (hint_) hint_->showOnce();
}

DragController* AppDelegate::drag() { return floating_ ? &floating_->drag() : nullptr; }

CommandBarController* AppDelegate::commandBar() { return floating_ ? &floating_->bar() : nullptr; }

void AppDelegate::startDot() {
  if (!platform_.dot || floating_ == nullptr) return;
  DotPresses::Callbacks on;
  on.dragBegin = [this](const Rect& dot, Point at) {
    floating_->bar().hide();
    floating_->drag().begin(dot, at);
  };
  on.dragMove = [this](Point at) { floating_->drag().move(at); };
  on.dragEnd = [this](Point at) { floating_->drag().end(at); };
  on.click = [this] {
    if (!floating_->drag().visible()) return false;
    floating_->drag().hide();
    return true;
  };
  dot_ = platform_.dot(std::move(on), [this] { return menu(); });
  if (platform_.hintNote) {
    note_ = platform_.hintNote();
    hint_ = std::make_unique<NotchHint>(platform_.loop, platform_.defaults, *note_);
  }
}

void AppDelegate::unrollPull() {
  if (!floating_ || !dot_) return;
  floating_->bar().hide();
  platform_.loop.after(std::chrono::milliseconds(150),
                       weakly([this] { floating_->drag().unroll(dot_->anchor(), 360); }));
}

std::vector<MenuEntry> AppDelegate::menu() {
  std::vector<MenuEntry> entries;
  entries.push_back({"Unroll the day", [this] { unrollPull(); }});
  entries.push_back({"Command bar", [this] {
                       floating_->drag().hide();
                       floating_->bar().show(std::nullopt, false);
                     }});
  if (platform_.quit) entries.push_back({"Quit Tidewell", platform_.quit});
  return entries;
}

std::string AppDelegate::payload() {
  PayloadInputs in;
  std::optional<std::string> md = platform_.markdownApp ? platform_.markdownApp() : std::nullopt;
  in.mdApp = md ? *md : "Text Editor";
  in.prefs = AppConfig::prefs(platform_.defaults);
  in.route = [] {
    return ClaudeRoutes::resolve(AppConfig::string("backend"), AppConfig::string("invite"),
                                 AppConfig::string("anthropic_api_key"), ClaudeCLI::path());
  };
  return PagePayload::build(store_.object(), store_.items(), in);
}

void AppDelegate::pushData() {
  std::string text = payload();
  drag_->setData(text);
  cmd_->setData(text);
  running_ = PagePayload::running(store_.items());
}

void AppDelegate::bridge(WebHost& host, const Json& message) { bridge_->handle(host, message); }

}  // namespace tidewell
