#include "shell_display/display_environment.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include "shell/app_paths.h"
#include "shell/shell_log.h"

namespace tidewell::testkit {
namespace {

// Every warning or critical that GTK, GDK or GLib logs in this process fails the test
// that runs at that moment; the message still reaches standard error.
GLogWriterOutput failOnComplaints(GLogLevelFlags level, const GLogField* fields, gsize count,
                                  gpointer) {
  if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) {
    gchar* text = g_log_writer_format_fields(level, fields, count, FALSE);
    ADD_FAILURE() << "logged: " << text;
    g_free(text);
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

void DisplayEnvironment::SetUp() {
  g_log_set_writer_func(&failOnComplaints, nullptr, nullptr);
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
