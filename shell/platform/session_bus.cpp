/*
 * Puts the application's two D-Bus objects on the session bus and, from a second process, calls
 * the running copy. Each owned name has one heap-allocated Export, which GLib passes back to every
 * callback: the object is registered when the bus is reached, and later method calls run the
 * stored command. Callbacks arrive on the main loop, so nothing is served until it runs.
 */
#include "shell/platform/session_bus.h"

#include <cstdio>

#include "shell/shell_log.h"

namespace tidewell {
namespace {

const char* kAppXml =
    "<node><interface name='dev.tidewell.Tidewell'>"
    "<method name='ToggleCommandBar'/>"
    "</interface></node>";
const char* kDebugXml =
    "<node><interface name='dev.tidewell.Debug'>"
    "<method name='Command'><arg type='s' name='command' direction='in'/></method>"
    "</interface></node>";

// One exported object: its method calls go to `call` with the first string argument
// (empty when there is none).
struct Export {
  // Kept for the life of the process, as the name is: GLib holds the pointer with no function to
  // free it.
  std::string path;
  GDBusNodeInfo* info;
  SessionBus::Command call;
};

void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // The method's name is not looked at, because each interface declares just one method. GLib has
  // already checked the call against the XML.
  auto* e = static_cast<Export*>(data);
  std::string argument;
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    const gchar* text = nullptr;
    // The & borrows the text from parameters, so it is copied into argument and not freed.
    g_variant_get(parameters, "(&s)", &text);
    argument = text;
  }
  // Answered before the command runs, so the caller does not wait for it. This call also uses up
  // the invocation, which must not be touched afterwards.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  e->call(argument);
}

const GDBusInterfaceVTable kVTable = {&methodCall, nullptr, nullptr, {}};

// Runs once the bus is connected but before the name is requested, so whoever sees the name finds
// the object already there.
void acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto* e = static_cast<Export*>(data);
  GError* error = nullptr;
  g_dbus_connection_register_object(connection, e->path.c_str(), e->info->interfaces[0], &kVTable,
                                    e, nullptr, &error);
  if (error) {
    plog(std::string("Tidewell: session bus: ") + error->message);
    g_error_free(error);
  }
}

void lost(GDBusConnection* connection, const gchar* name, gpointer) {
  plog(std::string("Tidewell: session bus: ") +
       (connection ? "another copy owns " : "no session bus for ") + name);
}

// Owns `name` for the life of the process.
void own(const std::string& name, const char* xml, const char* path, SessionBus::Command call) {
  auto* e = new Export{path, g_dbus_node_info_new_for_xml(xml, nullptr), std::move(call)};
  // Without queueing, a second copy is told at once that the name is taken, through lost(), and
  // does not inherit it when the first copy quits.
  g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &acquired,
                 nullptr, &lost, e, nullptr);
}

}  // namespace

void SessionBus::ownApplication(std::function<void()> toggle) {
  const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  const gchar* runtime = g_getenv("XDG_RUNTIME_DIR");
  gchar* socket = runtime ? g_build_filename(runtime, "bus", nullptr) : nullptr;
  // Either sign is enough: a non-empty address in the environment, or the bus socket in the
  // runtime folder.
  bool configured = (address && *address) || (socket && g_file_test(socket, G_FILE_TEST_EXISTS));
  g_free(socket);
  if (!configured) return;
  own(kName, kAppXml, kPath, [toggle = std::move(toggle)](const std::string&) { toggle(); });
}

void SessionBus::ownDebug(const std::string& busName, Command command) {
  own(busName, kDebugXml, kDebugPath, std::move(command));
}

int SessionBus::toggleRunningCopy() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GVariant* reply = nullptr;
  if (bus) {
    reply =
        g_dbus_connection_call_sync(bus, kName, kPath, kName, "ToggleCommandBar", nullptr, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    g_object_unref(bus);
  }
  if (reply) {
    g_variant_unref(reply);
    return 0;
  }
  std::fprintf(stderr, "tidewell: no running Tidewell answered (%s)\n",
               error ? error->message : "no session bus");
  if (error) g_error_free(error);
  return 1;
}

}  // namespace tidewell
