// HotKey: one system-wide registration of the global shortcut. The grab itself is the
// platform's (KeyGrabber); HotKey numbers the registrations, keeps the handler of each
// live one, turns a refused grab into the text the user sees and releases the grab
// when it goes away.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shortcut.h"

namespace tidewell {

// The system's side of global shortcuts. A press of a grabbed shortcut is reported on
// the main loop through HotKey::pressed(id).
class KeyGrabber {
 public:
  // The grab failed because another program holds these keys (X's BadAccess).
  static constexpr int kTaken = 10;

  virtual ~KeyGrabber() = default;
  // Grabs `shortcut` for registration `id`: 0, or the reason it was refused.
  virtual int grab(uint32_t id, const Shortcut& shortcut) = 0;
  virtual void release(uint32_t id) = 0;
};

class HotKey {
 public:
  using Handler = std::function<void()>;

  // Registers `shortcut`; nothing when the grab is refused (the reason, naming the keys
  // in `layout`, is in lastError()).
  static std::unique_ptr<HotKey> make(KeyGrabber& grabber, const Shortcut& shortcut,
                                      Handler handler, const Shortcut::Layout& layout = {});
  ~HotKey();
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  uint32_t id() const { return id_; }
  const Shortcut& shortcut() const { return shortcut_; }

  // A press of registration `id`: its handler when it is live.
  static void pressed(uint32_t id);
  // Why the latest registration failed; nothing after a success.
  static const std::optional<std::string>& lastError();
  // The text for a grab refused with `status`.
  static std::string failure(const Shortcut& shortcut, int status,
                             const Shortcut::Layout& layout = {});
  // The other running processes named "tidewell" that can catch this display's
  // shortcut: this user's, on the X display of $DISPLAY.
  static std::vector<pid_t> otherInstances();

 private:
  HotKey(KeyGrabber& grabber, uint32_t id, const Shortcut& shortcut)
      : grabber_(grabber), id_(id), shortcut_(shortcut) {}

  KeyGrabber& grabber_;
  uint32_t id_;
  Shortcut shortcut_;
};

}  // namespace tidewell
