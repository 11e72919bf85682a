// Small readers shared by the day strip's handling of recorder rows and windows.
#pragma once

#include <string>
#include <string_view>

#include "common/json_fwd.h"
#include "common/text.h"

namespace tidewell::RowFields {

// An application name lower-cased with every ".app" removed.
inline std::string bareApp(std::string_view app) {
  std::string name = Text::lower(app);
  for (size_t at; (at = name.find(".app")) != std::string::npos;) name.erase(at, 4);
  return name;
}

}  // namespace tidewell::RowFields
