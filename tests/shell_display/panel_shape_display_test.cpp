// The drag panel's window on a screen without a compositor, kept to what it draws. The X
// server keeps the pixels of a window with an alpha channel (drawn apart from the screen)
// where the window's shape leaves them, draws nothing there meanwhile, and shows them again
// as they were when the shape takes them back, until a frame drawn there reaches it. So
// what leaves the shape leaves before the frame that no longer draws it, and comes back
// only with a frame that draws it: what the window keeps outside its shape (the pull's
// prompt below the sheet) never shows again.
// The server takes a shape in before the frame's pixels that follow it: what the shape
// takes in shows the glass's colour until they reach it, never what the window kept there.
// Held, the window shows the page again from the frame that carries the mark it waits
// for, and never the mark's pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/page_mark.h"
#include "shell/platform/drawn_shape.h"
#include "shell/platform/gtk_panel.h"
#include "shell_display/display_environment.h"
#include "shell_display/drawn_window.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace tidewell {
namespace {

// Runs, when set, right after the X server has taken a window's shape from this program
// and before the program sends anything else: what the screen shows in that moment.
std::function<void()>& shapeTaken() {
  static std::function<void()> then;
  return then;
}

void taken(Display* display, int kind) {
  if (kind != ShapeBounding || !shapeTaken()) return;
  XSync(display, False);
  shapeTaken()();
}

}  // namespace
}  // namespace tidewell

// This program's shape requests: passed on to Xlib, then shapeTaken().
extern "C" void XShapeCombineRectangles(Display* display, Window window, int kind, int x, int y,
                                        XRectangle* rectangles, int count, int op, int ordering) {
  using Real = void (*)(Display*, Window, int, int, int, XRectangle*, int, int, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XShapeCombineRectangles"));
  real(display, window, kind, x, y, rectangles, count, op, ordering);
  tidewell::taken(display, kind);
}
extern "C" void XShapeCombineMask(Display* display, Window window, int kind, int x, int y,
                                  Pixmap mask, int op) {
  using Real = void (*)(Display*, Window, int, int, int, Pixmap, int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XShapeCombineMask"));
  real(display, window, kind, x, y, mask, op);
  tidewell::taken(display, kind);
}

namespace tidewell {
namespace {

// The screen's pixel (0xRRGGBB) at `at` in the window `top`.
uint32_t onScreen(GtkWidget* top, Point at) {
  GdkWindow* g = gtk_widget_get_window(top);
  int x = 0, y = 0;
  gdk_window_get_origin(g, &x, &y);
  GdkPixbuf* p =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + int(at.x), y + int(at.y), 1, 1);
  const guchar* rgb = gdk_pixbuf_get_pixels(p);
  const uint32_t pixel = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  g_object_unref(p);
  return pixel;
}

// Whether `pixel` (0xRRGGBB) is the prompt's red.
bool promptsRed(uint32_t pixel) { return pixel >> 16 > 200 && (pixel >> 8 & 255) < 100; }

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
  uint32_t onScreen(Point at) const { return tidewell::onScreen(top_, at); }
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
  // prompt (red), from the moment the shape takes it in, before the pixels of the frame
  // that paints the glass there come.
  std::vector<uint32_t> seen;  // at the prompt, as each shape was taken
  shapeTaken() = [&] { seen.push_back(onScreen(prompt.centre())); };
  panel_->glass().setFrame({20, 20, 300, 260});
  testkit::drawnFrame(top_);
  shapeTaken() = nullptr;
  const uint32_t glass = onScreen(prompt.centre());
  EXPECT_GT(int(glass >> 8 & 255), 200) << "the window showed the prompt it kept outside its shape";
  EXPECT_NE(std::find(seen.begin(), seen.end(), glass), seen.end())
      << "no shape took the prompt's place in";
  for (const uint32_t pixel : seen)
    EXPECT_FALSE(promptsRed(pixel)) << "as the shape took it in, the prompt's place showed the "
                                    << "prompt: " << std::hex << pixel;
}

// Shown whole again (as a compositor comes), the window shows clear where its shape had
// left the prompt out, black on this screen, until a frame reaches it: never the prompt.
TEST(DrawnShapeWhole, WhatTheShapeLeftOutShowsClearAsTheWindowIsShownWhole) {
  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_visual(top, gdk_screen_get_rgba_visual(gtk_widget_get_screen(top)));
  gtk_widget_set_app_paintable(top, TRUE);
  gtk_window_set_decorated(GTK_WINDOW(top), FALSE);
  gtk_window_move(GTK_WINDOW(top), 100, 100);
  gtk_window_set_default_size(GTK_WINDOW(top), 300, 300);
  struct Drawn {
    DrawnShape shape;
    bool prompt = true;
  } drawn{DrawnShape(top)};
  const Rect prompt{60, 200, 160, 40};
  g_signal_connect(top, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, Drawn* d) -> gboolean {
                     cairo_region_t* none = cairo_region_create();
                     auto paint = [d](cairo_t* picture) {
                       cairo_set_operator(picture, CAIRO_OPERATOR_SOURCE);
                       cairo_set_source_rgba(picture, 1, 0, 0, d->prompt ? 1 : 0);
                       cairo_paint(picture);
                     };
                     d->shape.paint(cr, paint, none, std::nullopt, 0xf7f7fa);
                     cairo_region_destroy(none);
                     return TRUE;
                   }),
                   &drawn);
  gtk_widget_show(top);
  testkit::drawnFrame(top);
  ASSERT_TRUE(promptsRed(onScreen(top, prompt.centre()))) << "the prompt is not on the screen";
  drawn.prompt = false;
  testkit::drawnFrame(top);
  ASSERT_FALSE(promptsRed(onScreen(top, prompt.centre())));
  std::vector<uint32_t> seen;
  shapeTaken() = [&] { seen.push_back(onScreen(top, prompt.centre())); };
  drawn.shape.unshape();
  shapeTaken() = nullptr;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], 0u) << "shown whole, the prompt's place showed " << std::hex << seen[0];
  gtk_widget_destroy(top);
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
