// GtkPanelWindow: a floating panel on X11 around a page's web view: undecorated,
// above other windows, on every workspace, out of the task bar, on an RGBA visual
// (transparent where the page is, when a compositor runs). It paints the glass
// (translucent rounded fills, dark or light as the desktop asks) behind the page,
// animates its resizes and its islands' moves, takes clicks only where asked (its
// input shape), and hears button presses anywhere through the process's raw input.
// The page is drawn whole into a picture of its own on every frame and laid over the
// glass: WebKit's shared-memory path (no GPU) fills a partial clip rectangle upside
// down, which left the rows of a clip that does not mirror itself undrawn.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/command_bar.h"
#include "shell/glass_backdrop.h"
#include "shell/platform/gtk_look.h"
#include "shell/platform/raw_input.h"

namespace tidewell {

class GtkPanelWindow : public CommandBarWindow {
 public:
  // `window` is the toplevel that holds the page's web view.
  GtkPanelWindow(GtkWidget* window, RawInput& rawInput);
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
  void layoutIslands(const Islands& islands, bool animated) override;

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
  // Draws the page's view whole into page_, then onto `cr` (clipped as GTK asks).
  void drawPage(cairo_t* cr);
  void dropPage();
  static gboolean focusIn(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean focusOut(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean keyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  void applyInputShape();
  // Moves and sizes the window to `frame` now.
  void place(const Rect& frame);
  // The islands as drawn now in a window of `w` x `h`.
  std::vector<Fill> islandFills(double w, double h) const;

  GtkWidget* window_;
  Rect frame_;   // where the window is, or goes when it is animated there
  Rect placed_;  // where it is now
  std::optional<Rect> inputArea_;
  bool glassVisible_ = false;
  Fill glassFill_;
  Glass glass_{*this};
  std::optional<Islands> islands_;
  Islands islandsFrom_;
  double islandsProgress_ = 1;
  FrameTicks frameTicks_{window_};
  FrameTicks islandTicks_{window_};
  RawInput& rawInput_;
  RawInput::Subscription presses_;
  cairo_surface_t* page_ = nullptr;  // the view's last frame; kept while shown
  bool focusOnMap_ = false;
  guint focusCheck_ = 0;
};

}  // namespace tidewell
