#include "shell/platform/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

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
#include "shell/platform/webkit_view.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

struct Process {
  GlibMainLoop loop;
  KeyFileDefaults defaults;
  GtkDesktop desktop;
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
  process->delegate = std::make_unique<AppDelegate>(std::move(platform));
  process->delegate->start();
}

gboolean quitOnSignal(gpointer app) {
  g_application_quit(G_APPLICATION(app));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int runApplication(int argc, char** argv) {
  Subprocess::ignoreSigpipe();
  gdk_set_allowed_backends("x11");
  // The process lives until Quit.
  static Process* process = new Process();
  GtkApplication* app = gtk_application_new("dev.tidewell.Tidewell", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), process);
  // A session's end (SIGTERM) or ^C quits the same way as the menu's Quit.
  for (int signal : {SIGTERM, SIGINT}) g_unix_signal_add(signal, &quitOnSignal, app);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  // Quit: the engine stops its work and joins its threads, the pages go.
  process->delegate.reset();
  plog("Tidewell: quit");
  plogFlush();
  g_object_unref(app);
  return status;
}

}  // namespace tidewell
