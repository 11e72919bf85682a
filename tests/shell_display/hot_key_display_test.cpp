// The global shortcut's key grabs on the program's virtual display, with a second X
// connection standing for another application.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "common/subprocess.h"
#include "shell/hot_key.h"
#include "shell/platform/desktop_shortcuts.h"
#include "shell/platform/glib_main_loop.h"
#include "shell/platform/x11_key_grabber.h"
#include "testkit/patience.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tidewell {
namespace {

using testkit::patience;

// Another X client on the same display.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() { XCloseDisplay(display_); }
  // Grabs Ctrl+Alt+P: true when the server agreed.
  bool grab() {
    static bool refused;
    refused = false;
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) {
      refused = true;
      return 0;
    });
    XGrabKey(display_, XKeysymToKeycode(display_, XK_p), ControlMask | Mod1Mask,
             DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(old);
    return !refused;
  }
  void ungrab() {
    XUngrabKey(display_, AnyKey, AnyModifier, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  Display* display_;
};

void press(const std::string& keys) {
  SubprocessOptions options;
  options.timeout = testkit::patienceSeconds;
  Subprocess::run("/usr/bin/xdotool", {"key", keys}, options);
}

TEST(HotKeyDisplay, GrabsTheKeysAndTellsWhyWhenAnotherClientHasThem) {
  GlibMainLoop loop;
  X11KeyGrabber grabber(loop);
  OtherClient other;
  ASSERT_TRUE(other.grab());

  int presses = 0, otherPresses = 0;
  // Numbers are the process's: other tests may have registered before this one.
  std::unique_ptr<HotKey> probe =
      HotKey::make(grabber, {4, Shortcut::kCommand | Shortcut::kShift}, [] {});
  ASSERT_TRUE(probe) << HotKey::lastError().value_or("");
  const uint32_t before = probe->id();
  probe.reset();
  std::unique_ptr<HotKey> first =
      HotKey::make(grabber, Shortcut::defaultShortcut(), [&] { ++presses; });
  EXPECT_FALSE(first);
  EXPECT_EQ(HotKey::lastError(), "Another app already uses Ctrl+Alt+P.");

  // A key with no place on the keyboard is refused by the server's rules.
  EXPECT_FALSE(HotKey::make(grabber, {200, Shortcut::kOption}, [] {}));
  EXPECT_EQ(HotKey::lastError(), "The X server refused Alt+#200 (2).");

  other.ungrab();
  std::unique_ptr<HotKey> second =
      HotKey::make(grabber, Shortcut::defaultShortcut(), [&] { ++presses; });
  ASSERT_TRUE(second);
  EXPECT_FALSE(HotKey::lastError());
  // Numbers grow by one per attempt, failed or not.
  EXPECT_EQ(second->id(), before + 3);
  std::unique_ptr<HotKey> third =
      HotKey::make(grabber, {3, Shortcut::kCommand | Shortcut::kShift}, [&] { ++otherPresses; });
  ASSERT_TRUE(third);
  EXPECT_EQ(third->id(), second->id() + 1);

  // With Caps Lock and Num Lock on, the press still counts.
  press("ctrl+alt+p");
  EXPECT_TRUE(GlibMainLoop::runUntil([&] { return presses >= 1; }, patience));
  press("Caps_Lock");
  press("Num_Lock");
  press("ctrl+alt+p");
  EXPECT_TRUE(GlibMainLoop::runUntil([&] { return presses >= 2; }, patience));
  press("Caps_Lock");
  press("Num_Lock");
  press("ctrl+shift+f");
  EXPECT_TRUE(GlibMainLoop::runUntil([&] { return otherPresses >= 1; }, patience));
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(otherPresses, 1);

  // Releasing the registration frees the keys for others.
  EXPECT_FALSE(other.grab());
  second.reset();
  EXPECT_TRUE(other.grab());
}

TEST(HotKeyDisplay, TheDesktopsOwnShortcutsAreReadFromItsSettings) {
  g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
  // The window manager's defaults: Super+H hides a window, Alt+F10 maximises it.
  EXPECT_TRUE(DesktopShortcuts::taken({4, Shortcut::kControl}));
  EXPECT_TRUE(DesktopShortcuts::taken({109, Shortcut::kOption}));
  EXPECT_FALSE(DesktopShortcuts::taken(Shortcut::defaultShortcut()));
  EXPECT_FALSE(DesktopShortcuts::taken({4, Shortcut::kControl | Shortcut::kShift}));

  // A shortcut the user turned off no longer counts.
  GSettings* wm = g_settings_new("org.gnome.desktop.wm.keybindings");
  const gchar* none[] = {nullptr};
  g_settings_set_strv(wm, "minimize", none);
  EXPECT_FALSE(DesktopShortcuts::taken({4, Shortcut::kControl}));
  g_settings_reset(wm, "minimize");
  g_object_unref(wm);
}

}  // namespace
}  // namespace tidewell
