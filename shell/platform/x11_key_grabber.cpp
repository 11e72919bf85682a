/*
 * Grabs are made on the root window under each lock-key combination, and an event filter then
 * strips the same lock bits from a press before looking it up, so both sides agree on one stored
 * form. The map from id to keys joins the two halves: an entry is added only once the X server has
 * accepted the whole set, and whatever is still listed at destruction is ungrabbed. The layout
 * functions stand apart from this and ask X and GDK afresh at each call.
 */
#include "shell/platform/x11_key_grabber.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tidewell {
namespace {

// Caps Lock and Num Lock (Mod2) in every combination.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

Display* xDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

}  // namespace

std::optional<std::string> KeyboardLayout::typed(uint32_t xKeyCode) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  XkbStateRec state{};
  XkbGetState(GDK_DISPLAY_XDISPLAY(display), XkbUseCoreKbd, &state);
  guint keyval = 0;
  if (!gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(display), xKeyCode,
                                           GdkModifierType(0), state.group, &keyval, nullptr,
                                           nullptr, nullptr))
    return std::nullopt;
  gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
  if (c == 0 || !g_unichar_isgraph(c)) return std::nullopt;
  // Six bytes is the most g_unichar_to_utf8 writes. It adds no terminator, so the string is built
  // from the length it returns.
  char utf8[6];
  return std::string(utf8, g_unichar_to_utf8(c, utf8));
}

KeyboardLayout::Watch::Watch(std::function<void()> changed)
    : changed_(std::move(changed)), keymap_(gdk_keymap_get_for_display(gdk_display_get_default())) {
  for (const char* signal : {"keys-changed", "state-changed"})
    g_signal_connect(keymap_, signal, G_CALLBACK(&Watch::heard), this);
}

// The keymap belongs to GDK and outlives the watch, so a handler left connected would call into a
// destroyed object.
KeyboardLayout::Watch::~Watch() { g_signal_handlers_disconnect_by_data(keymap_, this); }

X11KeyGrabber::X11KeyGrabber(MainLoop& loop) : loop_(loop) {
  gdk_window_add_filter(gdk_get_default_root_window(), &X11KeyGrabber::filter, this);
}

X11KeyGrabber::~X11KeyGrabber() {
  gdk_window_remove_filter(gdk_get_default_root_window(), &X11KeyGrabber::filter, this);
  for (const auto& [id, keys] : grabs_) ungrab(keys);
}

int X11KeyGrabber::grab(uint32_t id, const Shortcut& shortcut) {
  std::optional<uint32_t> code = shortcut.xKeyCode();
  if (!code) return BadValue;  // a key with no place on the keyboard
  Keys keys{*code, shortcut.xModifiers()};
  GdkDisplay* display = gdk_display_get_default();
  Window root = DefaultRootWindow(xDisplay());
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : kLockVariants)
    XGrabKey(xDisplay(), int(keys.keyCode), keys.modifiers | lock, root, False, GrabModeAsync,
             GrabModeAsync);
  // XGrabKey only queues a request. The sync brings back a refusal, such as BadAccess when another
  // client holds the key, while the error trap is still in place to catch it.
  XSync(xDisplay(), False);
  int error = gdk_x11_display_error_trap_pop(display);
  if (error != 0) {
    ungrab(keys);  // the variants that did succeed
    return error;
  }
  grabs_[id] = keys;
  return 0;
}

void X11KeyGrabber::release(uint32_t id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end()) return;
  ungrab(it->second);
  grabs_.erase(it);
}

void X11KeyGrabber::ungrab(const Keys& keys) {
  GdkDisplay* display = gdk_display_get_default();
  Window root = DefaultRootWindow(xDisplay());
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : kLockVariants)
    XUngrabKey(xDisplay(), int(keys.keyCode), keys.modifiers | lock, root);
  XSync(xDisplay(), False);
  gdk_x11_display_error_trap_pop_ignored(display);
}

GdkFilterReturn X11KeyGrabber::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* grabber = static_cast<X11KeyGrabber*>(self);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  unsigned state = event->xkey.state & ~(LockMask | Mod2Mask);
  for (const auto& [id, keys] : grabber->grabs_) {
    if (keys.keyCode != event->xkey.keycode || keys.modifiers != state) continue;
    // The id is copied and the call posted, so a handler that grabs or releases keys cannot change
    // the map during this loop.
    grabber->loop_.post([id = id] { HotKey::pressed(id); });
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace tidewell
