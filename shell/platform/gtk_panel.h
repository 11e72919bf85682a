// GtkPanelWindow: a floating panel on X11 around a page's web view: undecorated,
// above other windows, on every workspace, out of the task bar, on an RGBA visual. It
// paints the glass (translucent rounded fills, dark or light as the desktop asks)
// beneath the page, animates its resizes and its islands' moves, takes clicks only
// where asked (its input shape), and hears button presses anywhere through the
// process's raw input.
// Where a compositor runs and WebKit composites the page (drawn clear), page and glass
// go straight into the window, and the desktop shows where they leave it clear.
// Elsewhere a clear pixel would show black (no compositor) or the page is opaque (drawn
// without WebKit's compositor, on the glass's colour, which shows until the page has
// drawn): the window is kept to its glass and to what is drawn in it (DrawnShape).
// Held, it reads the mark (PageMark) of the page's frame on every tick of its frame clock
// and before each repaint, and shows no frame of the page until one carries the mark it
// waits for; the mark's pixels never show.
// WebKit hands each composited frame to GTK 3 on X11 as an image it fills upside down,
// mirroring the fill's rectangle as well: of a repaint whose clip does not mirror itself
// about the page's middle it would leave rows undrawn. Wherever the page is composited,
// each area to repaint is united with its mirror.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "shell/command_bar.h"
#include "shell/glass_backdrop.h"
#include "shell/platform/drawn_shape.h"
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
  void holdPage(std::optional<uint64_t> until) override;
  bool pageHeld() const override { return pageHeld_.has_value(); }
  void animateFrame(const Rect& frame) override;
  void layoutIslands(const Islands& islands, bool animated) override;

  GlassSurface& glass() override;

 private:
  struct Fill {
    Rect frame;
    double alpha = 1;
    double radius = 18;
    // The whole pixels inside it beyond its corners and its edge.
    cairo_rectangle_int_t middle() const;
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
  // Gives a page WebKit draws opaque the glass's colour as its background, in the
  // desktop's look.
  static void matchViewBackground(GtkPanelWindow* panel);
  // Paints the page (unless it is held) over the glass, of opacity `glassAlpha`, onto `cr`.
  void paint(cairo_t* cr, double glassAlpha);
  // The mark of the frame `view` has now (PageMark), read off screen.
  std::optional<uint32_t> markOf(GtkWidget* view) const;
  // Ends the hold when the page's frame now carries the mark it waits for.
  void takeMarkedFrame();
  static gboolean lookForMark(GtkWidget*, GdkFrameClock*, gpointer self);
  // Unites an area of the window to repaint with its mirror (see above).
  static void invalidated(GdkWindow* window, cairo_region_t* region);
  static gboolean focusIn(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean focusOut(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean keyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  void applyInputShape();
  // Moves and sizes the window to `frame` now.
  void place(const Rect& frame);
  // The glass as drawn now: the islands, then the drag panel's sheet.
  std::vector<Fill> fills() const;
  // Makes `change` to the glass and repaints what it changed.
  void changeGlass(const std::function<void()>& change);

  GtkWidget* window_;
  Rect frame_;   // where the window is, or goes when it is animated there
  Rect placed_;  // where it is now
  std::optional<Rect> inputArea_;
  bool glassVisible_ = false;
  std::optional<uint32_t> pageHeld_;  // the mark of the frame that ends the hold
  guint markTicks_ = 0;               // the tick callback that looks for it
  Fill glassFill_;
  Glass glass_{*this};
  std::optional<Islands> islands_;
  Islands islandsFrom_;
  double islandsProgress_ = 1;
  FrameTicks frameTicks_{window_};
  FrameTicks islandTicks_{window_};
  RawInput& rawInput_;
  RawInput::Subscription presses_;
  DrawnShape shape_{window_};
  bool focusOnMap_ = false;
  guint focusCheck_ = 0;
};

}  // namespace tidewell
