// FloatingPanel: one of the application's two floating panels (the drag panel
// "pull" and the command bar "cmd") over a platform window. Every time the panel
// comes on screen or leaves it, the fact goes to the panel log, so that the captured
// day can leave the application's own panels out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/glass_backdrop.h"
#include "shell/panel_geometry.h"

namespace tidewell {

// The platform's side of a panel: an undecorated window above the others on every
// workspace.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  // Set by the panel's controller: Escape in the panel that its page leaves unhandled
  // (the page goes back a level with it, or asks to close), the keyboard's arrival, and
  // its loss (whether another of the application's windows has it, and the mouse
  // buttons held at that moment: 1 left, 2 right, 4 middle).
  std::function<void()> onEscape;
  std::function<void()> onFocusIn;
  std::function<void(bool keyWindow, unsigned buttons)> onFocusOut;
  // The window has ended a hold of the page (holdPage): the frame it shows next is the
  // page's marked one, and the page's from then on.
  std::function<void()> onPageShown;

  virtual void setFrame(const Rect& frame) = 0;
  virtual Rect frame() const = 0;
  virtual bool visible() const = 0;
  // Whether the window has the keyboard.
  virtual bool focused() const = 0;
  // Shows the window; with `focus`, it also takes the keyboard.
  virtual void show(bool focus) = 0;
  virtual void hide() = 0;
  // Where the window takes clicks, in window coordinates; elsewhere they pass through
  // to what lies below (an empty area: everywhere). Nothing: the whole window.
  virtual void setInputArea(const std::optional<Rect>& area) = 0;
  // Runs `onPress` with the pointer's place on every button press anywhere on the
  // screen until stopped.
  virtual void watchPresses(std::function<void(Point)> onPress) = 0;
  virtual void stopPresses() = 0;
  // Holds the page until the window has a frame of the page marked with hold `until`
  // (PageMark), looked for in every frame that reaches it: meanwhile the window shows its
  // glass alone and nothing of what the page draws (frames the page has yet to catch up
  // on), then the page from that frame on (onPageShown). None: the page as it draws.
  virtual void holdPage(std::optional<uint64_t> until) = 0;
  // Whether the page is held.
  virtual bool pageHeld() const = 0;
  // The glass behind the page.
  virtual GlassSurface& glass() = 0;
};

class FloatingPanel {
 public:
  FloatingPanel(PanelWindow& window, std::string logName)
      : window_(window), logName_(std::move(logName)) {}

  PanelWindow& window() { return window_; }
  bool visible() const { return window_.visible(); }
  // Shows the panel; logs "shown" when it was hidden.
  void show(bool focus);
  // Hides the panel; logs "hidden" when it was visible.
  void hide();

 private:
  PanelWindow& window_;
  std::string logName_;
};

}  // namespace tidewell
