#include "shell/app_delegate.h"

#include <cstdlib>

#include "shell/app_config.h"
#include "shell/app_paths.h"
#include "shell/engine_factory.h"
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

AppDelegate::AppDelegate(AppPlatform platform)
    : platform_(std::move(platform)),
      store_(platform_.loop, AppPaths::support() / "today.json", platform_.watch) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::start() {
  engine_ = EngineFactory::make(platform_.loop);
  if (auto* stub = dynamic_cast<StubEngine*>(engine_.get())) {
    store_.fallback = [stub]() -> std::optional<std::string> { return stub->data(); };
    stub->onChange = [this] { store_.reload(false); };
  }
  std::filesystem::path web = AppPaths::resources() / "web";
  drag_ = std::make_unique<WebHost>("drag", "drag/index.html", "native=1", web, platform_.views);
  cmd_ = std::make_unique<WebHost>("cmd", "cmd/index.html", "native=1&v=1", web, platform_.views);
  drag_->delegate = this;
  cmd_->delegate = this;
  panels_ = std::make_unique<HostPanels>(*drag_, *cmd_);
  bridge_ = std::make_unique<Bridge>(Bridge::Services{*engine_, *panels_, platform_.desktop, store_,
                                                      platform_.defaults, [this] { pushData(); },
                                                      [] {}, [this] { return payload(); }});
  drag_->load();
  cmd_->load();
  store_.onChange = [this] { pushData(); };
  store_.start();
  if (std::getenv("TIDEWELL_NO_REFRESH") == nullptr) engine_->refresh();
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
