#include "shell_display/display_environment.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/app_paths.h"
#include "shell/shell_log.h"

namespace tidewell::testkit {

void DisplayEnvironment::SetUp() {
  state = std::make_unique<TempDir>();
  ::setenv("XDG_STATE_HOME", state->path().c_str(), 1);
  display = std::make_unique<VirtualDisplay>();
  ::setenv("GDK_BACKEND", "x11", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

void DisplayEnvironment::TearDown() { display.reset(); }

std::string DisplayEnvironment::log() {
  plogFlush();
  return readFile(AppPaths::logFile());
}

DisplayEnvironment& DisplayEnvironment::get() {
  static DisplayEnvironment* environment =
      static_cast<DisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new DisplayEnvironment));
  return *environment;
}

namespace {
// Registered before any test runs.
DisplayEnvironment& registered = DisplayEnvironment::get();
}  // namespace

}  // namespace tidewell::testkit
