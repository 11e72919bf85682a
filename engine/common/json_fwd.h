// Json without the JSON library's full header: enough for a record header that only
// declares its codecs (`static T fromJson(const Json&)`, `Json toJson() const`).
// Code that reads or writes JSON includes common/json_io.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tidewell {

using Json = nlohmann::json;

}  // namespace tidewell
