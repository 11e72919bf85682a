/*
 * Loads a PNG screenshot into a cairo surface and answers questions about its pixels, so that a
 * test can tell whether something was drawn. Both measurements read through at(), which gives
 * black for a position outside the picture, so a box may run past an edge.
 */
#include "e2e/screen_picture.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace tidewell::e2e {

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
  // A failed load still gives a surface object, in an error state, so the destructor can destroy
  // it; the size keeps its initial values.
  if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) return;
  width_ = cairo_image_surface_get_width(image_);
  height_ = cairo_image_surface_get_height(image_);
}

ScreenPicture::~ScreenPicture() { cairo_surface_destroy(image_); }

uint32_t ScreenPicture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const unsigned char* row =
      cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
}

ScreenPicture::Box ScreenPicture::lit(const Box& within) const {
  int left = width_, top = height_, right = -1, bottom = -1;
  for (int y = std::max(0, within.y); y < std::min(height_, within.y + within.h); ++y) {
    for (int x = std::max(0, within.x); x < std::min(width_, within.x + within.w); ++x) {
      if (at(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // right is still -1 when no pixel was lit. Otherwise both ends count: lit columns 3 to 7 give a
  // width of 5.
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
  // The widest channel gap decides: 0x102030 against 0x102838 is 8, so it counts at tolerance 7
  // but not at 8.
  for (const auto& [colour, count] : counts)
    if (channelGap(colour, common) > tolerance) n += count;
  return n;
}

}  // namespace tidewell::e2e
