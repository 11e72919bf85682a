// The dot on a desktop with no XEmbed tray but a StatusNotifier host: the application
// registers an indicator with the host, whose icon and menu the host reads over the
// session bus, and the menu's unroll item stands in for the pull.
#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "shell_display/app_environment.h"
#include "testkit/background_process.h"
#include "testkit/gtk_complaints.h"
#include "testkit/patience.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::BackgroundProcess;
using testkit::eventually;
using testkit::readFile;
using testkit::TempDir;
using testkit::VirtualDisplay;

// Starts the application on a private session bus where the test process itself answers as the
// StatusNotifier watcher, then checks from outside what the application exports there. The
// application's registration arrives in a callback of FakeHost that fills `sender` and `item`, and
// later property reads, menu reads and clicks are blocking calls addressed with those two.
// Callbacks run only while the default main context is iterated, so the test polls through pump()
// and reads the item only once that has returned true. It goes from the registration to the icon's
// pixels, then to the menu and a click whose effect appears in a log file.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// The host's side: a StatusNotifier watcher on the test's bus that notes who registers,
// and calls to read the registered item as a panel would. Its messages are handled
// while the test waits (`pump`).
class FakeHost {
 public:
  explicit FakeHost(const std::string& address) {
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // No setter is needed: the XML declares each property read-only.
    static const GDBusInterfaceVTable table{&FakeHost::method, &FakeHost::property, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &table,
                                      this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is requested after the object is registered, so a client that sees the name appear
    // finds the object already there to answer.
    GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u));
    if (r) g_variant_unref(r);
  }
  ~FakeHost() { g_object_unref(bus_); }

  // Handles what is waiting without blocking and tells whether an item has registered. `item` is
  // never cleared, so the answer stays true from then on.
  bool pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return !item.empty();
  }

  // Returns a reply the caller must unref, or null on an error or timeout. A floating `args` is
  // consumed. The main context is not iterated during the wait, so calls coming in to the watcher
  // stay queued until the next pump().
  GVariant* call(const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& method, GVariant* args) {
    return g_dbus_connection_call_sync(bus_, dest.c_str(), path.c_str(), iface.c_str(),
                                       method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       int(testkit::patienceSeconds * 1000), nullptr, nullptr);
  }

  // The registered item's property, as a string ("" when absent).
  std::string itemProperty(const std::string& name) {
    GVariant* r = call(sender, item, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (r == nullptr) return "";
    GVariant* boxed = nullptr;
    g_variant_get(r, "(v)", &boxed);
    // g_variant_get_string accepts only string-like types, hence the check: IconName is read as a
    // string, Menu may come as an object path, and a value of another type gives "".
    std::string out = g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(boxed, nullptr)
                          : "";
    g_variant_unref(boxed);
    g_variant_unref(r);
    return out;
  }

  // The top level of the item's menu: label → (id, enabled).
  std::map<std::string, std::pair<int, bool>> menu() {
    std::map<std::string, std::pair<int, bool>> out;
    // Asks for the children of the root item 0, one level deep; the empty name list requests all
    // their properties. In the reply, child 1 is the root's layout and child 2 of that is the
    // array of its children, each boxed in a variant.
    GVariant* r = call(sender, itemProperty("Menu"), "com.canonical.dbusmenu", "GetLayout",
                       g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
    if (r == nullptr) return out;
    GVariant* layout = g_variant_get_child_value(r, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* props = nullptr;
      g_variant_get_child(child, 0, "i", &id);
      g_variant_get_child(child, 1, "@a{sv}", &props);
      const char* label = nullptr;
      // A menu leaves out properties that have their default value, and a failed lookup leaves the
      // variable as it was, so an item that doesn't mention "enabled" counts as enabled.
      gboolean enabled = TRUE;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "enabled", "b", &enabled);
      // Items without a label, such as separators, are skipped. The label points into `props`, so
      // it is copied into the map before `props` is released; of two equal labels the later one
      // wins.
      if (label) out[label] = {id, enabled != FALSE};
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(r);
    return out;
  }

  // `id` comes from an earlier menu(). The reply only acknowledges the event, so a caller has to
  // look for the effect elsewhere.
  void click(int id) {
    GVariant* r = call(sender, itemProperty("Menu"), "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
  }

  // The bus name of the connection that registered and the object path of its item; both stay
  // empty until method() sets them together.
  std::string sender;
  std::string item;

 private:
  static void method(GDBusConnection*, const char* from, const char*, const char*, const char* name,
                     GVariant* args, GDBusMethodInvocation* invocation, gpointer self) {
    auto* host = static_cast<FakeHost*>(self);
    if (std::string(name) == "RegisterStatusNotifierItem") {
      const char* path = nullptr;
      g_variant_get(args, "(&s)", &path);
      host->sender = from;
      // The argument may be an object path or a bus name: "/a/b" is kept as the path, while ":1.7"
      // selects the conventional path. Calls go to the message's sender in both cases.
      host->item = path[0] == '/' ? path : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* property(GDBusConnection*, const char*, const char*, const char*,
                            const char* name, GError**, gpointer self) {
    auto* host = static_cast<FakeHost*>(self);
    std::string n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    // Reached for RegisteredStatusNotifierItems, the one declared property left: an empty list
    // before a registration, one path after it.
    const char* items[] = {host->item.c_str(), nullptr};
    return g_variant_new_strv(items, host->item.empty() ? 0 : 1);
  }

  GDBusConnection* bus_;
};

TEST(Indicator, WithoutATrayTheDotRegistersWithTheNotifierHostAndItsMenuUnrolls) {
  VirtualDisplay display;
  TempDir dir;
  testkit::PrivateBus bus(dir.path());
  // The host owns the watcher name before the application starts, so the application finds a
  // notifier host at its first look.
  FakeHost host(bus.address());
  auto env = testkit::appEnvironment(display, dir.path());
  env["TIDEWELL_STUB"] = "";
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  env["XDG_RUNTIME_DIR"] = (dir.path() / "run").string();
  std::filesystem::create_directories(dir.path() / "run");
  ASSERT_TRUE(display.answering());
  BackgroundProcess app(TIDEWELL_APP_BINARY, {}, env, (dir.path() / "app.txt").string());

  ASSERT_TRUE(eventually([&] { return host.pump(); })) << readFile(dir.path() / "app.txt");
  EXPECT_EQ(host.itemProperty("Status"), "Active");
  // The host finds the dot's picture by name in the folder the item names. No recorder
  // answers here, so once probed the dot is grey, not recording red.
  std::string icon;
  // The icon is read again on each try because it changes once the probe has ended. Only the start
  // of the name is compared; the full name, with whatever follows, gives the file name below.
  ASSERT_TRUE(eventually([&] {
    host.pump();
    icon = host.itemProperty("IconName");
    return icon.rfind("tidewell-dot-idle", 0) == 0;
  })) << icon;
  std::filesystem::path png =
      std::filesystem::path(host.itemProperty("IconThemePath")) / (icon + ".png");
  ASSERT_TRUE(std::filesystem::exists(png)) << png;
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  int w = cairo_image_surface_get_width(image);
  // The stride is in bytes and a pixel takes four, hence the division: with a width of 22 and a
  // stride of 88 the index is 11 * 88 / 4 + 11 = 253. The width serves for the row too, which
  // gives the centre of a square picture.
  const uint32_t centre = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(
      image))[(w / 2) * cairo_image_surface_get_stride(image) / 4 + w / 2];
  const int r = (centre >> 16) & 0xff, g = (centre >> 8) & 0xff, b = centre & 0xff;
  // The alpha check must go with the grey one: a fully transparent pixel is all zeros and would
  // pass as grey.
  EXPECT_GT((centre >> 24) & 0xff, 0x40u) << std::hex << centre;
  // Grey means nearly equal channels: 128, 128, 136 gives 0 + 8 = 8 and passes, while a red of
  // 224, 48, 48 gives 176 and fails.
  EXPECT_LT(std::abs(r - g) + std::abs(g - b), 24) << std::hex << centre;  // grey
  cairo_surface_destroy(image);

  // The menu the host shows is the status menu; its unroll item unrolls the day.
  std::map<std::string, std::pair<int, bool>> menu;
  // menu() is empty when its call fails, so a menu that is not yet exported just leads to another
  // try.
  ASSERT_TRUE(eventually([&] {
    host.pump();
    menu = host.menu();
    return menu.count("Tide Well Your Day") > 0;
  }));
  EXPECT_TRUE(menu.at("Quit Tidewell").second);
  EXPECT_FALSE(menu.at("Showing sample data").second);
  host.click(menu.at("Tide Well Your Day").first);
  EXPECT_TRUE(eventually([&] {
    host.pump();
    return readFile(dir.path() / "support/panels.log").find("pull\tshown") != std::string::npos;
  })) << readFile(dir.path() / "state/Tidewell/tidewell.log");
  std::filesystem::create_directories("indicator-shots");
  EXPECT_TRUE(display.screenshotOnceDrawn("indicator-shots/unrolled-from-the-menu.png"));
  // The output is checked after the stop, so complaints logged during the whole run count.
  app.stop();
  testkit::expectNoGtkComplaints(dir.path() / "app.txt");
}

}  // namespace
}  // namespace tidewell
