/* An X server slow to take a window's pixels after its shape, as a busy machine's may be,
 * for the application under test: preloaded (LD_PRELOAD), each change of a window's shape
 * is sent and done, then the application's next requests wait 40 ms, so that the screen
 * shows, long enough to be read, what lies between a shape and the frame that follows it. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <dlfcn.h>
#include <time.h>

static void held(Display* display, int kind) {
  if (kind != ShapeBounding) return;
  XSync(display, False);
  const struct timespec wait = {0, 40 * 1000 * 1000};
  nanosleep(&wait, NULL);
}

void XShapeCombineRectangles(Display* display, Window window, int kind, int x, int y,
                             XRectangle* rectangles, int count, int op, int ordering) {
  typedef void (*Real)(Display*, Window, int, int, int, XRectangle*, int, int, int);
  static Real real;
  if (!real) real = (Real)dlsym(RTLD_NEXT, "XShapeCombineRectangles");
  real(display, window, kind, x, y, rectangles, count, op, ordering);
  held(display, kind);
}

void XShapeCombineMask(Display* display, Window window, int kind, int x, int y, Pixmap mask,
                       int op) {
  typedef void (*Real)(Display*, Window, int, int, int, Pixmap, int);
  static Real real;
  if (!real) real = (Real)dlsym(RTLD_NEXT, "XShapeCombineMask");
  real(display, window, kind, x, y, mask, op);
  held(display, kind);
}
