// AppDelegate: the one object that makes, owns and wires the shell's components on
// the main loop: the engine, the day-file watcher and, through them, the pages.
#pragma once

#include <memory>

#include "shell/data_store.h"
#include "shell/engine_protocol.h"
#include "shell/main_loop.h"
#include "shell/user_defaults.h"

namespace tidewell {

class AppDelegate {
 public:
  AppDelegate(MainLoop& loop, UserDefaults& defaults, WatchFactory watch);
  ~AppDelegate();

  // The start-up sequence, once the application has launched.
  void start();

  EngineProtocol& engine() { return *engine_; }
  DataStore& store() { return store_; }

 private:
  void pushData();

  MainLoop& loop_;
  UserDefaults& defaults_;
  DataStore store_;
  std::unique_ptr<EngineProtocol> engine_;
};

}  // namespace tidewell
