/*
 * Wraps a GFileMonitor as a FileWatch: the factory makes the monitor and hands its reference to a
 * Monitor, which calls onEvent for as long as it lives.
 */
#include "shell/platform/gio_watch.h"

#include <gio/gio.h>

namespace tidewell::GioWatch {
namespace {

class Monitor : public FileWatch {
 public:
  Monitor(GFileMonitor* monitor, std::function<void()> onEvent)
      : monitor_(monitor), onEvent_(std::move(onEvent)) {
    handler_ = g_signal_connect(monitor_, "changed", G_CALLBACK(&Monitor::changed), this);
  }
  ~Monitor() override {
    // The handler holds a bare pointer to this object, so it must be gone before the object is.
    g_signal_handler_disconnect(monitor_, handler_);
    g_file_monitor_cancel(monitor_);
    g_object_unref(monitor_);
  }

 private:
  static void changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer self) {
    // A change of attributes alone, such as permissions, leaves the contents as they were.
    if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
    static_cast<Monitor*>(self)->onEvent_();
  }

  GFileMonitor* monitor_;
  std::function<void()> onEvent_;
  gulong handler_ = 0;
};

}  // namespace

WatchFactory factory() {
  return [](const std::filesystem::path& path,
            std::function<void()> onEvent) -> std::unique_ptr<FileWatch> {
    GFile* file = g_file_new_for_path(path.c_str());
    GFileMonitor* monitor = g_file_monitor(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(file);
    // GIO could not watch the path; the caller gets null and must check for it.
    if (!monitor) return nullptr;
    return std::make_unique<Monitor>(monitor, std::move(onEvent));
  };
}

}  // namespace tidewell::GioWatch
