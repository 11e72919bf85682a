// FakePanelWindow, FakeGlass: platform windows that record what the panels do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "shell/command_bar.h"
#include "shell/floating_panel.h"
#include "shell/glass_backdrop.h"

namespace tidewell::testing {

struct FakeGlass : GlassSurface {
  void setVisible(bool v) override {
    visible = v;
    changes.push_back(v ? "show" : "hide");
  }
  void setFrame(const Rect& f) override {
    frame = f;
    changes.push_back("frame");
  }
  void setAlpha(double a) override {
    alpha = a;
    changes.push_back("alpha");
  }
  bool visible = false;
  Rect frame;
  double alpha = -1;
  std::vector<std::string> changes;
};

struct FakePanelWindow : CommandBarWindow {
  void setFrame(const Rect& f) override { frame_ = f; }
  Rect frame() const override { return frame_; }
  bool visible() const override { return visible_; }
  bool focused() const override { return focused_; }
  void show(bool focus) override {
    visible_ = true;
    focused_ = focused_ || (focus && grantsFocus);
  }
  void hide() override { visible_ = focused_ = false; }
  void setInputArea(const std::optional<Rect>& area) override { inputArea = area; }
  void watchPresses(std::function<void(Point)> f) override { presses = std::move(f); }
  void stopPresses() override { presses = nullptr; }
  void holdPage(std::optional<uint64_t> until) override { heldUntil = until; }
  // The page's frame marked with the hold reaches the window.
  void markedFrame() {
    if (!heldUntil) return;
    heldUntil.reset();
    if (onPageShown) onPageShown();
  }
  bool pageHeld() const override { return heldUntil.has_value(); }
  void animateFrame(const Rect& f) override {
    frame_ = f;
    animated.push_back(f);
  }
  void layoutIslands(const Islands& i, bool animated) override {
    layouts.push_back(i);
    layoutsAnimated.push_back(animated);
  }
  GlassSurface& glass() override { return glassSurface; }

  Rect frame_;
  bool visible_ = false;
  bool focused_ = false;
  bool grantsFocus = true;  // false: the desktop leaves the keyboard where it is on show()
  std::optional<Rect> inputArea;
  std::function<void(Point)> presses;
  // The mark of the page's frame the hold waits for; reset when that frame is drawn.
  std::optional<uint64_t> heldUntil;
  std::vector<Rect> animated;
  std::vector<Islands> layouts;
  std::vector<bool> layoutsAnimated;
  FakeGlass glassSurface;
};

}  // namespace tidewell::testing
