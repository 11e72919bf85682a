// The drag panel's window on a screen without a compositor, kept to what it draws. The X
// server keeps the pixels of a window with an alpha channel (drawn apart from the screen)
// where the window's shape leaves them, draws nothing there meanwhile, and shows them again
// as they were when the shape takes them back, until a frame drawn there reaches it. So
// what leaves the shape leaves before the frame that no longer draws it, and comes back
// only with a frame that draws it: what the window keeps outside its shape (the pull's
// prompt below the sheet) never shows again.
// Held, the window shows the page again from the frame that carries the mark it waits
// for, and never the mark's pixels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "shell/page_mark.h"
#include "shell/platform/gtk_panel.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"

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

  // The page: red where it draws its prompt, below the glass, nothing elsewhere but the
  // mark of hold `mark_`, when it has one.
  static gboolean drawPage(GtkWidget*, cairo_t* cr, gpointer self) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, prompt.x, prompt.y, prompt.w, prompt.h);
    cairo_fill(cr);
    const std::optional<uint64_t> mark = static_cast<PanelShape*>(self)->mark_;
    if (!mark) return TRUE;
    const uint32_t first = PageMark::of(*mark);
    for (const uint32_t colour : {first, 0xffffff - first}) {
      cairo_set_source_rgb(cr, (colour >> 16) / 255.0, ((colour >> 8) & 255) / 255.0,
                           (colour & 255) / 255.0);
      cairo_rectangle(cr, colour == first ? 0 : 1, 0, 1, 1);
      cairo_fill(cr);
    }
    return TRUE;
  }
  // Draws the page's next frame with the mark of hold `mark`.
  void pageMarked(uint64_t mark) {
    mark_ = mark;
    gtk_widget_queue_draw(page_);
    testkit::drawnFrame(top_);
  }
  // The screen's pixel (0xRRGGBB) at `at` in the window.
  uint32_t onScreen(Point at) const {
    GdkWindow* g = gtk_widget_get_window(top_);
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    GdkPixbuf* p = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + int(at.x),
                                              y + int(at.y), 1, 1);
    const guchar* rgb = gdk_pixbuf_get_pixels(p);
    const uint32_t pixel = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    g_object_unref(p);
    return pixel;
  }
  // The red channel of the screen at the middle of the prompt.
  int redAtPrompt() const { return int(onScreen(prompt.centre()) >> 16); }
  static constexpr Rect prompt{60, 200, 160, 40};
  RawInput rawInput_;
  GtkWidget* top_;
  GtkWidget* page_;
  std::unique_ptr<GtkPanelWindow> panel_;
  std::optional<uint64_t> mark_;
};

TEST_F(PanelShape, WhatLeftTheShapeShowsAgainOnlyAsAFrameDrawsIt) {
  panel_->show(false);
  testkit::drawnFrame(top_);
  ASSERT_GT(redAtPrompt(), 200) << "the page's prompt is not on the screen";
  // Held, the window shows the glass alone: the prompt leaves the screen and the shape.
  panel_->holdPage(1);
  testkit::drawnFrame(top_);
  ASSERT_LT(redAtPrompt(), 100);
  // The glass grows over where the prompt was: the glass shows there (light grey), not the
  // prompt (red).
  panel_->glass().setFrame({20, 20, 300, 260});
  testkit::drawnFrame(top_);
  EXPECT_GT(int(onScreen(prompt.centre()) >> 8 & 255), 200)
      << "the window showed the prompt it kept outside its shape";
}

TEST_F(PanelShape, HeldItShowsThePageFromItsFrameMarkedWithTheHoldAndNeverTheMark) {
  panel_->show(false);
  panel_->holdPage(5);
  testkit::drawnFrame(top_);
  ASSERT_LT(redAtPrompt(), 100) << "a page not marked yet shows";
  // A hold before, and the same number's colours in the wrong order: no mark of this one.
  for (const uint64_t earlier : {uint64_t(4), uint64_t(0xffffff - 5)}) {
    pageMarked(earlier);
    EXPECT_LT(redAtPrompt(), 100) << "a frame marked " << earlier << " shows";
  }
  pageMarked(5 + 0x1000000);  // the hold's number as far as a mark tells it
  EXPECT_GT(redAtPrompt(), 200) << "the frame marked with the hold does not show";
  // The hold ended, the page shows as it draws; the mark's pixels never.
  pageMarked(4);
  EXPECT_GT(redAtPrompt(), 200);
  const uint32_t mark = PageMark::of(4);
  EXPECT_NE(onScreen({0, 0}), mark) << "the mark shows";
  EXPECT_NE(onScreen({1, 0}), 0xffffff - mark) << "the mark shows";
}

}  // namespace
}  // namespace tidewell
