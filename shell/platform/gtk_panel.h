// GtkPanelWindow: a floating panel on X11 around a page's web view: undecorated,
// above other windows, on every workspace, out of the task bar, on an RGBA visual
// (transparent where the page is, when a compositor runs). It paints the glass
// (translucent rounded fills) behind the page, takes clicks only where asked (its
// input shape), and hears button presses anywhere through XInput2 raw events.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "shell/command_bar.h"
#include "shell/glass_backdrop.h"

namespace tidewell {

class GtkPanelWindow : public CommandBarWindow {
 public:
  // `window` is the toplevel that holds the page's web view.
  explicit GtkPanelWindow(GtkWidget* window);
  ~GtkPanelWindow() override;

  void setFrame(const Rect& frame) override;
  Rect frame() const override { return frame_; }
  bool visible() const override;
  bool focused() const override;
  void show(bool focus) override;
  void hide() override;
  void setInputArea(const std::optional<Rect>& area) override;
  void watchPresses(std::function<void(Point)> onPress) override;
  void stopPresses() override;
  void animateFrame(const Rect& frame) override;
  void layoutIslands(const Islands& islands) override;

  GlassSurface& glass() override;

 private:
  struct Fill {
    Rect frame;
    double alpha = 1;
    double radius = 18;
  };
  class Glass : public GlassSurface {
   public:
    explicit Glass(GtkPanelWindow& owner) : owner_(owner) {}
    void setVisible(bool visible) override;
    void setFrame(const Rect& frame) override;
    void setAlpha(double alpha) override;

   private:
    GtkPanelWindow& owner_;
  };
  static gboolean draw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean focusIn(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean focusOut(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean keyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void applyInputShape();

  GtkWidget* window_;
  Rect frame_;
  std::optional<Rect> inputArea_;
  bool glassVisible_ = false;
  Fill glassFill_;
  Glass glass_{*this};
  std::vector<Fill> islands_;
  std::function<void(Point)> onPress_;
  int xiOpcode_ = -1;
  bool focusOnMap_ = false;
  guint focusCheck_ = 0;
};

}  // namespace tidewell
