/*
 * Copies part of an X display into a cairo image and compares or counts its pixels. A ScreenReader
 * holds the connection and, where the server accepts it, a shared memory segment; its read fills
 * the surface that a ScreenPicture owns. The picture keeps the screen position of its first pixel,
 * so its queries take screen coordinates and subtract that offset. A failed load or read leaves a
 * size of 0 x 0, which the queries treat as having no pixels, so callers can ask without checking
 * first.
 */
#include "testkit/screen_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tidewell::testkit {

namespace {

// The largest difference in a single channel, not the sum: 0x102030 against 0x112830 differs by 1,
// 8 and 0, so the gap is 8.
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
  // cairo hands back an error surface rather than null, so the destructor can still destroy it;
  // the size stays 0 x 0.
  if (cairo_surface_status(image_) != CAIRO_STATUS_SUCCESS) return;
  width_ = cairo_image_surface_get_width(image_);
  height_ = cairo_image_surface_get_height(image_);
}

// Tries to set up shared memory and falls back in steps: whatever fails, shared_ ends up null and
// read() goes through XGetImage. An empty box or a display that does not open returns early, and
// read() then reports false.
ScreenReader::ScreenReader(const std::string& display, const ScreenBox& box)
    : box_(box), x_(XOpenDisplay(display.c_str())) {
  if (x_ == nullptr || box.w < 1 || box.h < 1 || !XShmQueryExtension(x_)) return;
  auto* info = new XShmSegmentInfo{};
  const int screen = DefaultScreen(x_);
  // Creates just the image's description, without pixel memory. It comes before shmget because the
  // segment's size depends on the bytes_per_line chosen here.
  shared_ = XShmCreateImage(x_, DefaultVisual(x_, screen), unsigned(DefaultDepth(x_, screen)),
                            ZPixmap, nullptr, info, unsigned(box.w), unsigned(box.h));
  info->shmid =
      shared_ != nullptr
          ? shmget(IPC_PRIVATE, size_t(shared_->bytes_per_line) * size_t(box.h), IPC_CREAT | 0600)
          : -1;
  // shmat reports failure as -1, not null, so -1 serves below as the mark for "no usable segment",
  // whichever step failed.
  void* at = info->shmid >= 0 ? shmat(info->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
  if (at != reinterpret_cast<void*>(-1)) {
    info->shmaddr = shared_->data = static_cast<char*>(at);
    info->readOnly = False;
    // A server that cannot attach the segment (another machine's, another namespace's)
    // answers with an error, which must not end the test: the socket is used instead.
    static bool refused;
    // Static because a lambda passed to Xlib as a plain function pointer cannot capture. It is
    // reset here since an earlier reader may have left it true.
    refused = false;
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
      refused = true;
      return 0;
    });
    XShmAttach(x_, info);
    // X errors arrive asynchronously. The round trip brings in the answer to XShmAttach while the
    // temporary handler is still installed; without it, a refusal would reach the handler restored
    // on the next line.
    XSync(x_, False);
    XSetErrorHandler(before);
    if (refused) {
      shmdt(at);
      at = reinterpret_cast<void*>(-1);
    }
  }
  // Gone with the last of the two attachments.
  if (info->shmid >= 0) shmctl(info->shmid, IPC_RMID, nullptr);
  segment_ = info;
  if (at == reinterpret_cast<void*>(-1) && shared_ != nullptr) {
    XDestroyImage(shared_);
    shared_ = nullptr;
  }
}

ScreenReader::~ScreenReader() {
  auto* info = static_cast<XShmSegmentInfo*>(segment_);
  if (shared_ != nullptr) {
    // The server lets go first, and XSync waits until it has, before this process unmaps the
    // segment.
    XShmDetach(x_, info);
    XSync(x_, False);
    shmdt(info->shmaddr);
    // These pixels lay in the segment, not on the heap, so XDestroyImage must not be left a
    // pointer to free.
    shared_->data = nullptr;
    XDestroyImage(shared_);
  }
  delete info;
  if (x_ != nullptr) XCloseDisplay(x_);
}

bool ScreenReader::read(cairo_surface_t* image) {
  if (x_ == nullptr || box_.w < 1 || box_.h < 1) return false;
  XImage* pixels = shared_;
  if (pixels != nullptr) {
    if (!XShmGetImage(x_, DefaultRootWindow(x_), pixels, box_.x, box_.y, AllPlanes)) return false;
  } else {
    pixels = XGetImage(x_, DefaultRootWindow(x_), box_.x, box_.y, unsigned(box_.w),
                       unsigned(box_.h), AllPlanes, ZPixmap);
    if (pixels == nullptr) return false;
  }
  // Pixels are written behind cairo's back: the flush ends its pending drawing before that, and
  // mark_dirty afterwards makes it drop whatever it cached of the old content.
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  // The server's usual 32-bit pixels are the picture's own, copied a row at a time;
  // any other layout is read pixel by pixel.
  const bool same =
      pixels->bits_per_pixel == 32 && pixels->red_mask == 0xff0000 &&
      pixels->green_mask == 0xff00 && pixels->blue_mask == 0xff &&
      pixels->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst);
  for (int row = 0; row < box_.h; ++row) {
    auto* out = reinterpret_cast<uint32_t*>(data + size_t(row) * size_t(stride));
    if (same) {
      // Copied by rows, since the X image and the cairo surface may pad their rows to different
      // lengths; the width times 4 leaves the padding out.
      std::memcpy(out, pixels->data + size_t(row) * size_t(pixels->bytes_per_line),
                  size_t(box_.w) * 4);
      continue;
    }
    for (int col = 0; col < box_.w; ++col) out[col] = uint32_t(XGetPixel(pixels, col, row));
  }
  cairo_surface_mark_dirty(image);
  // An image from XGetImage belongs to this call, while the shared one is kept for the next read.
  if (pixels != shared_) XDestroyImage(pixels);
  return true;
}

std::optional<ScreenBox> ScreenReader::pointer() {
  if (x_ == nullptr) return std::nullopt;
  ::Window root = 0, child = 0;
  int x = 0, y = 0, inX = 0, inY = 0;
  unsigned int buttons = 0;
  // Also false when the pointer is on another screen of the display.
  if (!XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &x, &y, &inX, &inY, &buttons))
    return std::nullopt;
  return ScreenBox{x, y, 0, 0};
}

// The reader lives for this constructor alone, so the connection is closed again once the pixels
// are copied.
ScreenPicture::ScreenPicture(const std::string& display, const Box& box)
    : image_(blank(box)), left_(box.x), top_(box.y) {
  ScreenReader reader(display, box);
  readAgain(reader);
}

ScreenPicture::ScreenPicture(ScreenReader& reader)
    : image_(blank(reader.box())), left_(reader.box().x), top_(reader.box().y) {
  readAgain(reader);
}

cairo_surface_t* ScreenPicture::blank(const Box& box) {
  // RGB24 takes 32 bits a pixel with the top byte unused, the layout that read() writes. Negative
  // sizes are raised to 0, as cairo would answer them with an error surface.
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(box.w, 0), std::max(box.h, 0));
}

// A failed read sets the size to 0, which hides the pixels of the read before; the next successful
// one brings the size back. The surface is not reallocated, so the reader's box must have the size
// the picture was made with.
bool ScreenPicture::readAgain(ScreenReader& reader) {
  const bool read = reader.read(image_);
  width_ = read ? reader.box().w : 0;
  height_ = read ? reader.box().h : 0;
  return read;
}

ScreenPicture::~ScreenPicture() { cairo_surface_destroy(image_); }

// Takes screen coordinates: with left_ at 100, x = 103 is column 3. Outside the picture the answer
// is 0, the same as for a black pixel. The mask removes the unused top byte, whose content is
// undefined.
uint32_t ScreenPicture::at(int x, int y) const {
  x -= left_;
  y -= top_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const unsigned char* row =
      cairo_image_surface_get_data(image_) + y * cairo_image_surface_get_stride(image_);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffff;
}

ScreenPicture::Box ScreenPicture::lit(const Box& within) const {
  // Starts with the edges inside out, so the first lit pixel sets all four. A `right` still at -1
  // means that none was found.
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
  // Both edges are inclusive, hence the + 1: lit columns 10 to 14 make a width of 5.
  return {left, top, right - left + 1, bottom - top + 1};
}

// Counts each colour, takes the most frequent as the background and adds up the colours far from
// it. With 90 pixels of 0x202020, 6 of 0x212121 and 4 of 0xffffff, a tolerance of 3 gives 4.
// Pixels outside the picture count as black here.
int ScreenPicture::unlike(const Box& box, int tolerance) const {
  std::unordered_map<uint32_t, int> counts;
  for (int y = box.y; y < box.y + box.h; ++y)
    for (int x = box.x; x < box.x + box.w; ++x) ++counts[at(x, y)];
  // An empty box has no most common colour, and max_element would return end(), which must not be
  // dereferenced.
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

// Walks the box itself rather than its overlap with the pictures, so that a place covered by one
// picture alone is compared with black.
long ScreenPicture::differing(const ScreenPicture& other, const Box& box, int tolerance) const {
  long n = 0;
  for (int y = box.y; y < box.y + box.h; ++y) {
    const uint32_t* mine = row(y);
    const uint32_t* theirs = other.row(y);
    auto pixel = [](const uint32_t* row, int x, int left, int width) -> uint32_t {
      return row != nullptr && x >= left && x < left + width ? row[x - left] & 0xffffff : 0;
    };
    // Rows alike in both, as most are, are passed over at once.
    const int from = std::max({box.x, left_, other.left_});
    const int to = std::min({box.x + box.w, left_ + width_, other.left_ + other.width_});
    // The quick comparison is valid only where both pictures cover the box's full width. Otherwise
    // the uncovered columns, which count as black, would be skipped without being compared. The
    // bytes compared include the unused top ones; a difference there merely sends the row to the
    // slower loop.
    const bool whole = from == box.x && to == box.x + box.w;
    if (whole && mine && theirs && to > from &&
        std::memcmp(mine + (from - left_), theirs + (from - other.left_), size_t(to - from) * 4) ==
            0)
      continue;
    for (int x = box.x; x < box.x + box.w; ++x) {
      const uint32_t a = pixel(mine, x, left_, width_),
                     b = pixel(theirs, x, other.left_, other.width_);
      n += a != b && channelGap(a, b) > tolerance ? 1 : 0;
    }
  }
  return n;
}

// Unlike differing(), this passes over places outside this picture. Places outside `before` read
// as black through at(), so they add nothing either.
long ScreenPicture::blackened(const ScreenPicture& before, const Box& box) const {
  auto black = [](uint32_t rgb) {
    return (rgb >> 16 & 255) < 10 && (rgb >> 8 & 255) < 10 && (rgb & 255) < 10;
  };
  long n = 0;
  // Clamped to this picture's columns, so that `mine` can be indexed below without a check for
  // each pixel.
  const int from = std::max(box.x, left_), to = std::min(box.x + box.w, left_ + width_);
  for (int y = box.y; y < box.y + box.h && to > from; ++y) {
    const uint32_t* mine = row(y);
    if (mine == nullptr) continue;
    // Rows alike in both, as most are, are passed over at once.
    const uint32_t* theirs = before.row(y);
    // With equal left edges and widths the same offset is the same screen column in both rows, and
    // the clamped range lies inside both.
    if (theirs != nullptr && before.left_ == left_ && before.width_ == width_ &&
        std::memcmp(mine + (from - left_), theirs + (from - left_), size_t(to - from) * 4) == 0)
      continue;
    for (int x = from; x < to; ++x)
      n += black(mine[x - left_] & 0xffffff) && !black(before.at(x, y)) ? 1 : 0;
  }
  return n;
}

// The pixels still carry their unused top byte, so callers mask with 0xffffff before they use a
// colour.
const uint32_t* ScreenPicture::row(int y) const {
  y -= top_;
  if (y < 0 || y >= height_) return nullptr;
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image_) +
                                           size_t(y) *
                                               size_t(cairo_image_surface_get_stride(image_)));
}

void ScreenPicture::write(const std::string& png) const {
  cairo_surface_write_to_png(image_, png.c_str());
}

}  // namespace tidewell::testkit
