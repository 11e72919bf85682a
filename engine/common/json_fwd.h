// Json without the JSON library's full header: enough for a record header that only
// declares its codecs (`static T fromJson(const Json&)`, `Json toJson() const`) or the
// bounds of the JSON its source sends. Code that reads or writes JSON includes
// common/json_io.h.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace tidewell {

using Json = nlohmann::json;

namespace JsonIO {

// What a JSON text from outside may hold: its size in bytes, and its values once
// parsed (each object, array, text, number, true, false and null counts one). A text
// of many small values ("[{},{},...]") takes tens of times its size in memory, which
// its count of values bounds. Each source gives both, to fit what it may send.
struct Bounds {
  size_t bytes;
  size_t values;
};

}  // namespace JsonIO
}  // namespace tidewell
