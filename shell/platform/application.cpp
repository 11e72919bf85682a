#include "shell/platform/application.h"

#include <gtk/gtk.h>

#include <memory>

#include "common/subprocess.h"
#include "shell/app_delegate.h"
#include "shell/app_paths.h"
#include "shell/platform/gio_watch.h"
#include "shell/platform/glib_main_loop.h"
#include "shell/platform/gtk_desktop.h"
#include "shell/platform/gtk_panel.h"
#include "shell/platform/gtk_tray.h"
#include "shell/platform/key_file_defaults.h"
#include "shell/platform/setup_windows.h"
#include "shell/platform/webkit_view.h"

namespace tidewell {
namespace {

struct Process {
  GlibMainLoop loop;
  KeyFileDefaults defaults;
  GtkDesktop desktop;
  SetupWindows windows{loop};
  std::unique_ptr<AppDelegate> delegate;
};

void activate(GtkApplication* app, gpointer data) {
  auto* process = static_cast<Process*>(data);
  if (process->delegate) return;  // a second activation of the running process
  g_application_hold(G_APPLICATION(app));
  AppPlatform platform{process->loop,       process->defaults,
                       GioWatch::factory(), WebKitViews::factory(AppPaths::support() / "frames"),
                       process->desktop,    &GtkDesktop::markdownApp};
  platform.panelWindow = [](WebHost& host) -> std::unique_ptr<CommandBarWindow> {
    return std::make_unique<GtkPanelWindow>(WebKitViews::window(host));
  };
  platform.dot = [process](
                     DotPresses::Callbacks on,
                     std::function<std::vector<MenuEntry>()> menu) -> std::unique_ptr<TrayDot> {
    return std::make_unique<GtkTrayDot>(process->loop, std::move(on), std::move(menu));
  };
  platform.hintNote = [] { return std::make_unique<GtkHintNote>(); };
  platform.monitors = &GdkScreens::monitors;
  platform.pointer = &GdkScreens::pointer;
  platform.quit = [app] { g_application_quit(G_APPLICATION(app)); };
  platform.settingsWindow = [process](const SettingsModel::Services& s) {
    process->windows.showSettings(s);
  };
  platform.welcomeWindow = [process](const SettingsModel::Services& s, std::function<void()> done) {
    process->windows.showWelcome(s, std::move(done));
  };
  platform.closeWelcome = [process] { process->windows.closeWelcome(); };
  process->delegate = std::make_unique<AppDelegate>(std::move(platform));
  process->delegate->start();
}

}  // namespace

int runApplication(int argc, char** argv) {
  Subprocess::ignoreSigpipe();
  gdk_set_allowed_backends("x11");
  // The process lives until Quit; the delegate is never torn down.
  static Process* process = new Process();
  GtkApplication* app = gtk_application_new("dev.tidewell.Tidewell", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), process);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}

}  // namespace tidewell
