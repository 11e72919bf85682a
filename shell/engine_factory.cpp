#include "shell/engine_factory.h"

#include <cstdlib>

#include "shell/app_paths.h"
#include "shell/shell_log.h"
#include "shell/stub_engine.h"

namespace tidewell::EngineFactory {

std::unique_ptr<EngineProtocol> make(MainLoop& loop) {
  if (std::getenv("TIDEWELL_STUB") == nullptr) {
    plog("Tidewell: the live engine is not part of this build yet; using the sample engine");
  } else {
    plog("Tidewell: using StubEngine (sample data)");
  }
  return std::make_unique<StubEngine>(loop, AppPaths::resources() / "sample-today.json");
}

}  // namespace tidewell::EngineFactory
