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
  // A session bus of the program's own, for GTK here and every application a test
  // starts: none is found through the display (a launcher that comes and goes there
  // and a bus that outlives the test).
  bus = std::make_unique<PrivateBus>(state->path());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

void DisplayEnvironment::TearDown() {
  bus.reset();
  display.reset();
}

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
