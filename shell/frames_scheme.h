// FramesScheme: serves "tidewell://frames/<digits>.jpg" to the pages from the frames
// folder of the support folder, and nothing else: a name of 1-12 ASCII digits and
// ".jpg", a regular file lying directly in that folder once links are resolved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json_io.h"

namespace tidewell::FramesScheme {

// The file name ("<digits>.jpg") of an accepted frame URL: scheme "tidewell", host
// "frames", no user, password or port, one path component; query and fragment ignored.
std::optional<std::string> allowedName(std::string_view url);

// The file for `name` in `dir`, links resolved, when it lies directly in the resolved
// `dir` and is a regular file.
std::optional<std::filesystem::path> resolve(const std::string& name,
                                             const std::filesystem::path& dir);

struct Response {
  enum class Kind { served, badURL, missing };
  Kind kind = Kind::missing;
  std::string data;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a request for `url` from `dir`; a refused URL is logged.
Response serve(std::string_view url, const std::filesystem::path& dir);

// Every "thumb" string of the form "frames/<digits>.jpg" anywhere in `value` becomes
// its frames-scheme URL; other values are left alone.
void thumbsToScheme(Json& value);

}  // namespace tidewell::FramesScheme
