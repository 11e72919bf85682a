// EngineFactory: makes the shell's one engine at start-up: the sample engine when
// TIDEWELL_STUB is present (any value), else the live engine.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/engine_protocol.h"
#include "shell/main_loop.h"

namespace tidewell::EngineFactory {

// The live engine opens the links it has to show (an Obsidian note) with `openLink`,
// on the main loop; a failure is logged.
std::unique_ptr<EngineProtocol> make(MainLoop& loop,
                                     std::function<bool(const std::string& uri)> openLink = {});

}  // namespace tidewell::EngineFactory
