#include "shell/app_delegate.h"

#include <cstdlib>

#include "shell/app_paths.h"
#include "shell/engine_factory.h"
#include "shell/stub_engine.h"

namespace tidewell {

AppDelegate::AppDelegate(MainLoop& loop, UserDefaults& defaults, WatchFactory watch)
    : loop_(loop),
      defaults_(defaults),
      store_(loop, AppPaths::support() / "today.json", std::move(watch)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::start() {
  engine_ = EngineFactory::make(loop_);
  if (auto* stub = dynamic_cast<StubEngine*>(engine_.get())) {
    store_.fallback = [stub]() -> std::optional<std::string> { return stub->data(); };
    stub->onChange = [this] { store_.reload(false); };
  }
  store_.onChange = [this] { pushData(); };
  store_.start();
  if (std::getenv("TIDEWELL_NO_REFRESH") == nullptr) engine_->refresh();
}

void AppDelegate::pushData() {}

}  // namespace tidewell
