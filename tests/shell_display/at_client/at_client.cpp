// An assistive technology reading the applications of the display, as a screen reader
// does, through AT-SPI.
//   at_client listen  registers for every kind of event and reads the object of each
//                     (name, role, states); twice a second it reads every application's
//                     whole tree. It prints "listening" once registered, and runs until
//                     it is ended (SIGTERM, SIGINT).
//   at_client read    reads every application's whole tree once, as a screen reader
//                     meeting an application does, and prints one line per application:
//                     its name and how many objects it read.
#include <atspi/atspi.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// Reads `object` and everything below it: how many objects that is.
int read(AtspiAccessible* object) {
  GError* error = nullptr;
  g_free(atspi_accessible_get_name(object, &error));
  g_clear_error(&error);
  g_free(atspi_accessible_get_role_name(object, &error));
  g_clear_error(&error);
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) g_object_unref(states);
  int objects = 1;
  const int children = atspi_accessible_get_child_count(object, &error);
  g_clear_error(&error);
  for (int i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
    g_clear_error(&error);
    if (child == nullptr) continue;
    objects += read(child);
    g_object_unref(child);
  }
  return objects;
}

// Reads every application's tree; prints a line for each when `say`.
void readAll(bool say) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  GError* error = nullptr;
  const int apps = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  for (int i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    g_clear_error(&error);
    if (app == nullptr) continue;
    gchar* name = atspi_accessible_get_name(app, &error);
    g_clear_error(&error);
    const int objects = read(app);
    if (say) std::printf("%s %d\n", name != nullptr ? name : "", objects);
    g_free(name);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  std::fflush(stdout);
}

void heard(AtspiEvent* event, void*) {
  if (event->source != nullptr) {
    GError* error = nullptr;
    g_free(atspi_accessible_get_name(event->source, &error));
    g_clear_error(&error);
    if (AtspiStateSet* states = atspi_accessible_get_state_set(event->source))
      g_object_unref(states);
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

gboolean stop(gpointer) {
  atspi_event_quit();
  return G_SOURCE_REMOVE;
}

int listen() {
  AtspiEventListener* listener = atspi_event_listener_new(&heard, nullptr, nullptr);
  for (const char* kind : {"object:", "window:", "focus:", "document:"}) {
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener, kind, &error)) {
      std::fprintf(stderr, "at_client: cannot listen to %s: %s\n", kind,
                   error != nullptr ? error->message : "");
      g_clear_error(&error);
      return 1;
    }
  }
  std::printf("listening\n");
  std::fflush(stdout);
  g_timeout_add(
      500,
      [](gpointer) -> gboolean {
        readAll(false);
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  g_unix_signal_add(SIGTERM, &stop, nullptr);
  g_unix_signal_add(SIGINT, &stop, nullptr);
  atspi_event_main();
  g_object_unref(listener);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "listen" && mode != "read") {
    std::fprintf(stderr, "usage: at_client listen|read\n");
    return 2;
  }
  if (atspi_init() < 0) {
    std::fprintf(stderr, "at_client: no accessibility bus\n");
    return 1;
  }
  const int status = mode == "listen" ? listen() : (readAll(true), 0);
  atspi_exit();
  return status;
}
