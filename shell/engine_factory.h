// EngineFactory: makes the shell's one engine at start-up: the sample engine when
// TIDEWELL_STUB is present (any value), else the live engine.
#pragma once

#include <memory>

#include "shell/engine_protocol.h"
#include "shell/main_loop.h"

namespace tidewell::EngineFactory {

std::unique_ptr<EngineProtocol> make(MainLoop& loop);

}  // namespace tidewell::EngineFactory
