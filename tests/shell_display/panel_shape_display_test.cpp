// The drag panel's window on a screen without a compositor, kept to what it draws. The X
// server keeps the pixels of a window with an alpha channel (drawn apart from the screen)
// where the window's shape leaves them, draws nothing there meanwhile, and shows them again
// as they were when the shape takes them back, until a frame drawn there reaches it. So
// what leaves the shape must leave with the frame that no longer draws it: what the window
// keeps outside its shape is never an earlier frame's (the pull's prompt below the sheet).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "shell/platform/gtk_panel.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace tidewell {
namespace {

class PanelShape : public ::testing::Test {
 protected:
  PanelShape() : top_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), page_(gtk_drawing_area_new()) {
    gtk_container_add(GTK_CONTAINER(top_), page_);
    gtk_widget_show(page_);
    g_signal_connect(page_, "draw", G_CALLBACK(&PanelShape::drawPage), this);
    panel_ = std::make_unique<GtkPanelWindow>(top_, rawInput_);
    panel_->setFrame({100, 100, 400, 300});
    panel_->glass().setFrame({20, 20, 200, 100});
    panel_->glass().setAlpha(1);
    panel_->glass().setVisible(true);
  }
  ~PanelShape() override {
    panel_.reset();
    gtk_widget_destroy(top_);
  }

  // The page: red where it draws its prompt, below the glass, and nothing elsewhere.
  static gboolean drawPage(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, prompt.x, prompt.y, prompt.w, prompt.h);
    cairo_fill(cr);
    return TRUE;
  }
  // The red channel of the screen at the middle of the prompt.
  int redAtPrompt() const {
    GdkWindow* g = gtk_widget_get_window(top_);
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    GdkPixbuf* p =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + int(prompt.centre().x),
                                   y + int(prompt.centre().y), 1, 1);
    const int red = gdk_pixbuf_get_pixels(p)[0];
    g_object_unref(p);
    return red;
  }
  // Gives the whole window back to the screen at once, as a shape taking pixels back does
  // before the frame that draws them reaches the server.
  void unshapedBeforeAFrame() const {
    GdkWindow* g = gtk_widget_get_window(top_);
    XShapeCombineMask(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), ShapeBounding, 0, 0, None,
                      ShapeSet);
    XSync(GDK_WINDOW_XDISPLAY(g), False);
  }

  static constexpr Rect prompt{60, 200, 160, 40};
  RawInput rawInput_;
  GtkWidget* top_;
  GtkWidget* page_;
  std::unique_ptr<GtkPanelWindow> panel_;
};

TEST_F(PanelShape, WhatLeavesTheShapeKeepsNothingOfTheFrameBefore) {
  panel_->show(false);
  testkit::drawnFrame(top_);
  ASSERT_GT(redAtPrompt(), 200) << "the page's prompt is not on the screen";
  // Held, the window shows the glass alone: the prompt leaves the screen and the shape.
  panel_->holdPage(true);
  testkit::drawnFrame(top_);
  ASSERT_LT(redAtPrompt(), 100);
  unshapedBeforeAFrame();
  EXPECT_LT(redAtPrompt(), 100) << "the window kept the prompt of the frame before the hold";
}

}  // namespace
}  // namespace tidewell
