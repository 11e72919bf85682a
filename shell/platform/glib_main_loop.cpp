/*
 * Runs tasks as GLib sources: post() as an idle source, timers as timeout sources. A Timer belongs
 * to its source, which frees it through release() when removed, while sources_ maps our ids to
 * GLib's so that cancel() can find them. The mutex guards that map and is not held while a task
 * runs, so a task may add or cancel timers.
 */
#include "shell/platform/glib_main_loop.h"

#include <glib.h>

namespace tidewell {

struct GlibMainLoop::Timer {
  GlibMainLoop* loop;
  TimerId id;
  Task task;
  bool repeat;
};

GlibMainLoop::~GlibMainLoop() {
  std::lock_guard lock(mutex_);
  for (const auto& [id, source] : sources_) g_source_remove(source);
}

void GlibMainLoop::post(Task task) {
  auto* heap = new Task(std::move(task));
  // Default priority, above the usual idle one, so posted tasks do not wait behind redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<Task*>(data); });
}

MainLoop::TimerId GlibMainLoop::after(std::chrono::milliseconds delay, Task task) {
  return add(delay, std::move(task), false);
}

MainLoop::TimerId GlibMainLoop::every(std::chrono::milliseconds interval, Task task) {
  return add(interval, std::move(task), true);
}

MainLoop::TimerId GlibMainLoop::add(std::chrono::milliseconds delay, Task task, bool repeat) {
  std::lock_guard lock(mutex_);
  TimerId id = next_++;
  auto* timer = new Timer{this, id, std::move(task), repeat};
  guint ms = static_cast<guint>(delay.count() < 0 ? 0 : delay.count());
  sources_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &GlibMainLoop::fire, timer,
                                    &GlibMainLoop::release);
  return id;
}

int GlibMainLoop::fire(void* data) {
  auto* timer = static_cast<Timer*>(data);
  if (!timer->repeat) {
    std::lock_guard lock(timer->loop->mutex_);
    // Removed before the task runs: GLib drops this source by itself, and a cancel() from the task
    // then finds nothing to remove.
    timer->loop->sources_.erase(timer->id);
  }
  // A copy: the task may cancel its own timer, which frees `timer`.
  Task task = timer->task;
  bool repeat = timer->repeat;
  task();
  return repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void GlibMainLoop::release(void* data) { delete static_cast<Timer*>(data); }

void GlibMainLoop::cancel(TimerId id) {
  guint source = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    source = it->second;
    sources_.erase(it);
  }
  // Called outside the lock, because it destroys the task and whatever that captured.
  g_source_remove(source);
}

bool GlibMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Monotonic time is in microseconds: a limit of 250 ms adds 250000.
  gint64 end = g_get_monotonic_time() + limit.count() * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

}  // namespace tidewell
