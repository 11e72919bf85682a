#include "shell/platform/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <csignal>
#include <memory>

#include "common/subprocess.h"
#include "shell/app_delegate.h"
#include "shell/app_paths.h"
#include "shell/platform/accessible_states.h"
#include "shell/platform/desktop_shortcuts.h"
#include "shell/platform/front_app.h"
#include "shell/platform/gio_watch.h"
#include "shell/platform/glib_main_loop.h"
#include "shell/platform/gtk_desktop.h"
#include "shell/platform/gtk_panel.h"
#include "shell/platform/gtk_tray.h"
#include "shell/platform/indicator_dot.h"
#include "shell/platform/key_file_defaults.h"
#include "shell/platform/raw_input.h"
#include "shell/platform/session_bus.h"
#include "shell/platform/setup_windows.h"
#include "shell/platform/webkit_view.h"
#include "shell/platform/x11_key_grabber.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// The application id: also the name of its desktop entry and of its icon.
constexpr const char* kAppId = "dev.tidewell.Tidewell";

// A Wayland session, where the application runs through XWayland.
bool waylandSession() {
  return g_getenv("WAYLAND_DISPLAY") != nullptr ||
         g_strcmp0(g_getenv("XDG_SESSION_TYPE"), "wayland") == 0;
}

struct Process {
  AccessibleStates accessibleStates;
  GlibMainLoop loop;
  KeyFileDefaults defaults;
  GtkDesktop gtkDesktop;
  RawInput rawInput;
  AppDesktop desktop{gtkDesktop};
  std::unique_ptr<X11KeyGrabber> keys;
  SetupWindows windows{loop};
  std::unique_ptr<AppDelegate> delegate;
};

void activate(GtkApplication* app, gpointer data) {
  auto* process = static_cast<Process*>(data);
  if (process->delegate) return;  // a second activation of the running process
  g_application_hold(G_APPLICATION(app));
  AppPlatform platform{
      process->loop,       process->defaults,
      GioWatch::factory(), WebKitViews::factory(AppPaths::support() / "frames"),
      process->desktop,    [process] { return process->desktop.markdownAppName(); }};
  platform.icons = [process](const std::vector<Json>& items) {
    return process->desktop.dayIcons(items);
  };
  platform.panelWindow = [app, process](WebHost& host) -> std::unique_ptr<CommandBarWindow> {
    GtkWidget* window = WebKitViews::window(host);
    gtk_window_set_application(GTK_WINDOW(window), app);  // the application's keys
    return std::make_unique<GtkPanelWindow>(window, process->rawInput);
  };
  platform.dot = [process](
                     DotPresses::Callbacks on,
                     std::function<std::vector<MenuEntry>()> menu) -> std::unique_ptr<TrayDot> {
    // An XEmbed tray gives the pull; a StatusNotifier host only a menu; with neither
    // the dot is hidden and the hint explains where it went.
    if (!TrayHosts::xembedTray() && TrayHosts::notifierWatcher())
      return std::make_unique<IndicatorDot>(std::move(menu));
    return std::make_unique<GtkTrayDot>(process->loop, std::move(on), std::move(menu));
  };
  platform.hintNote = [process] { return std::make_unique<GtkHintNote>(process->rawInput); };
  platform.monitors = &GdkScreens::monitors;
  platform.pointer = &GdkScreens::pointer;
  platform.quit = [app] { g_application_quit(G_APPLICATION(app)); };
  process->keys = std::make_unique<X11KeyGrabber>(process->loop);
  platform.keys = process->keys.get();
  platform.keysEverywhere = !waylandSession();
  platform.trayHost = [] { return TrayHosts::xembedTray() || TrayHosts::notifierWatcher(); };
  platform.keyLayout = &KeyboardLayout::typed;
  platform.frontApp = &frontApplication;
  platform.appearance = [](bool dark) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  };
  platform.listenDebug = &SessionBus::ownDebug;
  platform.settingsWindow = [process](const SettingsModel::Services& s) {
    process->windows.showSettings(s);
  };
  platform.welcomeWindow = [process](const SettingsModel::Services& s, std::function<void()> done) {
    process->windows.showWelcome(s, std::move(done));
  };
  platform.closeWelcome = [process] { process->windows.closeWelcome(); };
  platform.closeWindow = [process] { process->windows.closeFocused(); };
  platform.desktopTaken = &DesktopShortcuts::taken;
  platform.runInTerminal = [process](const std::string& line, const std::string& folder,
                                     const std::string& title) {
    return process->desktop.runInTerminal(line, folder, title);
  };
  platform.openLink = [process](const std::string& uri) {
    return process->gtkDesktop.openUri(uri);
  };
  process->windows.shortcutRecording = [process](bool on) {
    if (process->delegate) process->delegate->shortcutRecording(on);
  };
  process->delegate = std::make_unique<AppDelegate>(std::move(platform));
  GtkMenus::bindKeys(app, process->delegate->commands());
  SessionBus::ownApplication([process] { process->delegate->toggleCommandBar(); });
  process->delegate->start();
}

gboolean quitOnSignal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

// The options --help lists besides GTK's. --toggle-command-bar is what a desktop
// shortcut runs where no key grab exists: it asks the running copy and ends.
constexpr GOptionEntry kOptions[] = {
    {"toggle-command-bar", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, nullptr,
     "Open or close the command bar of the running Tidewell", nullptr},
    {}};

gint localOptions(GApplication*, GVariantDict* options, gpointer) {
  if (g_variant_dict_contains(options, "toggle-command-bar"))
    return SessionBus::toggleRunningCopy();
  return -1;  // start the application
}

}  // namespace

int runApplication(int argc, char** argv) {
  Subprocess::ignoreSigpipe();
  // A buffer of a megabyte or more (a day file, its payload for the pages) has a mapping
  // of its own, given back as it is freed: made on the engine's threads, such buffers
  // would otherwise stay in the heap of every thread that once held one.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  gdk_set_allowed_backends("x11");
  // The process lives until Quit.
  static Process* process = new Process();
  GtkApplication* app = gtk_application_new(kAppId, G_APPLICATION_NON_UNIQUE);
  gtk_window_set_default_icon_name(kAppId);
  g_application_add_main_option_entries(G_APPLICATION(app), kOptions);
  g_signal_connect(app, "handle-local-options", G_CALLBACK(localOptions), nullptr);
  g_signal_connect(app, "activate", G_CALLBACK(activate), process);
  // A session's end (SIGTERM) or ^C quits the same way as the menu's Quit.
  for (int signal : {SIGTERM, SIGINT}) g_unix_signal_add(signal, &quitOnSignal, app);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  if (process->delegate) {
    // Quit: the engine stops its work and joins its threads, the pages go.
    process->delegate.reset();
    plog("Tidewell: quit");
    plogFlush();
  }
  g_object_unref(app);
  return status;
}

}  // namespace tidewell
