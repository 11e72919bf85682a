// GIO file monitors behind the day-file watcher: one watch per folder or file, its
// events delivered on the main context.
#pragma once

#include "shell/data_store.h"

namespace tidewell::GioWatch {

// A WatchFactory over g_file_monitor (moves reported as changes).
WatchFactory factory();

}  // namespace tidewell::GioWatch
