// X11KeyGrabber: global shortcuts as key grabs on the X root window (GDK's display),
// one per lock-key combination so Caps Lock and Num Lock do not matter. Presses arrive
// through a filter on the root window and are passed on from the main loop.
// KeyboardLayout: what the keys type in the keyboard's current layout, and a watch on
// its changes.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "shell/hot_key.h"
#include "shell/main_loop.h"

namespace tidewell {

namespace KeyboardLayout {
// What the key of `xKeyCode` types with no modifier in the current layout (group),
// upper-cased; nothing for a key that types no character (a dead key, a modifier).
std::optional<std::string> typed(uint32_t xKeyCode);

// Calls `changed` whenever the layout may have changed (a new keymap, the state of the
// keyboard, which holds its group), for as long as the watch lives.
class Watch {
 public:
  explicit Watch(std::function<void()> changed);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  static void heard(GdkKeymap*, gpointer self) { static_cast<Watch*>(self)->changed_(); }
  std::function<void()> changed_;
  GdkKeymap* keymap_;
};
}  // namespace KeyboardLayout

class X11KeyGrabber : public KeyGrabber {
 public:
  explicit X11KeyGrabber(MainLoop& loop);
  ~X11KeyGrabber() override;

  int grab(uint32_t id, const Shortcut& shortcut) override;
  void release(uint32_t id) override;

 private:
  struct Keys {
    unsigned keyCode;
    unsigned modifiers;
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void ungrab(const Keys& keys);

  MainLoop& loop_;
  std::map<uint32_t, Keys> grabs_;
};

}  // namespace tidewell
