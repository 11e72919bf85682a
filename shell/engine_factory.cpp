/*
 * Chooses the engine once from the environment and returns it as the protocol type, so the caller
 * does not depend on which one runs. LoopQueue adapts timers counted in seconds to the main loop's
 * milliseconds.
 */
#include "shell/engine_factory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "shell/app_paths.h"
#include "shell/live_adapter.h"
#include "shell/shell_log.h"
#include "shell/stub_engine.h"

namespace tidewell {

MainQueue::TimerID LoopQueue::repeat(double seconds, Task tick) {
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined:
  // 0.0002 s becomes 1 ms, and NaN or infinity becomes 1000 ms.
  const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 1.0, 86400000.0) : 1000.0;
  return loop_.every(std::chrono::milliseconds(static_cast<int64_t>(ms)), std::move(tick));
}

namespace EngineFactory {

std::unique_ptr<EngineProtocol> make(MainLoop& loop,
                                     std::function<bool(const std::string& uri)> openLink) {
  if (std::getenv("TIDEWELL_STUB") != nullptr) {
    plog("Tidewell: using StubEngine (sample data)");
    return std::make_unique<StubEngine>(loop, AppPaths::resources() / "sample-today.json");
  }
  LiveEngine::Setup setup;
  if (openLink) {
    setup.openLink = [open = std::move(openLink)](const std::string& uri) {
      // Logs the scheme alone, so the rest of the link stays out of the log.
      if (!open(uri))
        plog("Tidewell: nothing opened the link " + uri.substr(0, uri.find(':')) + ":");
    };
  }
  auto engine = std::make_unique<LiveAdapter>(loop, std::move(setup));
  plog("Tidewell: using LiveEngine");
  return engine;
}

}  // namespace EngineFactory
}  // namespace tidewell
