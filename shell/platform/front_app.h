// The name of the application whose window is active, as the window manager reports
// it (libwnck); empty when no window is active or the window is one of ours.
#pragma once

#include <string>

namespace tidewell {

std::string frontApplication();

}  // namespace tidewell
