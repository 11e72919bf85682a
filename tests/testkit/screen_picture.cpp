#include "testkit/screen_picture.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tidewell::testkit {

namespace {

int channelGap(uint32_t a, uint32_t b) {
  int gap = 0;
  for (int shift : {0, 8, 16})
    gap = std::max(
        gap, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
  return gap;
}

}  // namespace

ScreenPicture::ScreenPicture(const std::string& png)
    : image_(cairo_image_surface_create_from_png(png.c_str())) {
  if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) return;
  width_ = cairo_image_surface_get_width(image_);
  height_ = cairo_image_surface_get_height(image_);
}

ScreenPicture::ScreenPicture(const std::string& display, const Box& box)
    : image_(
          cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(box.w, 0), std::max(box.h, 0))),
      left_(box.x),
      top_(box.y) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  XImage* pixels = box.w > 0 && box.h > 0
                       ? XGetImage(x, DefaultRootWindow(x), box.x, box.y, unsigned(box.w),
                                   unsigned(box.h), AllPlanes, ZPixmap)
                       : nullptr;
  if (pixels != nullptr) {
    unsigned char* data = cairo_image_surface_get_data(image_);
    const int stride = cairo_image_surface_get_stride(image_);
    for (int row = 0; row < box.h; ++row) {
      auto* out = reinterpret_cast<uint32_t*>(data + row * stride);
      for (int col = 0; col < box.w; ++col) out[col] = uint32_t(XGetPixel(pixels, col, row));
    }
    cairo_surface_mark_dirty(image_);
    XDestroyImage(pixels);
    width_ = box.w;
    height_ = box.h;
  }
  XCloseDisplay(x);
}

ScreenPicture::~ScreenPicture() { cairo_surface_destroy(image_); }

uint32_t ScreenPicture::at(int x, int y) const {
  x -= left_;
  y -= top_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const unsigned char* row =
      cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
}

ScreenPicture::Box ScreenPicture::lit(const Box& within) const {
  int left = left_ + width_, top = top_ + height_, right = -1, bottom = -1;
  for (int y = std::max(top_, within.y); y < std::min(top_ + height_, within.y + within.h); ++y) {
    for (int x = std::max(left_, within.x); x < std::min(left_ + width_, within.x + within.w);
         ++x) {
      if (at(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

int ScreenPicture::unlike(const Box& box, int tolerance) const {
  std::unordered_map<uint32_t, int> counts;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x) ++counts[at(x, y)];
  if (counts.empty()) return 0;
  const uint32_t common =
      std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      })->first;
  int n = 0;
  for (const auto& [colour, count] : counts)
    if (channelGap(colour, common) > tolerance) n += count;
  return n;
}

int ScreenPicture::count(const Box& box, uint32_t colour) const {
  int n = 0;
  for (int y = std::max(top_, box.y); y < std::min(top_ + height_, box.y + box.h); ++y)
    for (int x = std::max(left_, box.x); x < std::min(left_ + width_, box.x + box.w); ++x)
      n += at(x, y) == colour ? 1 : 0;
  return n;
}

}  // namespace tidewell::testkit
