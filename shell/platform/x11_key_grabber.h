// X11KeyGrabber: global shortcuts as key grabs on the X root window (GDK's display),
// one per lock-key combination so Caps Lock and Num Lock do not matter. Presses arrive
// through a filter on the root window and are passed on from the main loop.
// KeyboardLayout: what the keys type in the keyboard's current layout.
#pragma once

#include <gdk/gdk.h>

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
