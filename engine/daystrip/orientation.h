// Orientation: the EXIF orientation a JPEG carries, and turning a decoded picture
// upright by it, so a shrunk copy shows the way the camera or screen meant it.
#pragma once

#include <string_view>

#include "common/jpeg.h"

namespace tidewell::Orientation {

// The EXIF orientation (1 to 8) of a JPEG; 1 when it carries none or an odd one.
int read(std::string_view jpeg);

// The picture turned upright for `orientation`; unchanged for 1 or an odd value.
Image apply(const Image& image, int orientation);

}  // namespace tidewell::Orientation
