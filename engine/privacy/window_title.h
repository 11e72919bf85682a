// WindowTitle: the form in which captured window titles are shown, stored and compared.
#pragma once

#include <string>
#include <string_view>

namespace tidewell::WindowTitle {

// A window title trimmed of leading symbols, unread counters and a trailing browser
// name, masked of personal data, at most 110 characters.
std::string clean(std::string_view title);

}  // namespace tidewell::WindowTitle
