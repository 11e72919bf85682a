/*
 * Answers frame requests in two stages: allowedName checks the URL as text, then resolve checks
 * the file on disk, and serve reads it only when both agree. A refused URL and an absent file give
 * different kinds of response. thumbsToScheme works the other way round, rewriting relative thumb
 * paths in JSON into URLs of this scheme.
 */
#include "shell/frames_scheme.h"

#include <sys/stat.h>

#include "common/bounds.h"
#include "common/files.h"
#include "day/paths.h"
#include "shell/shell_log.h"

namespace tidewell::FramesScheme {
namespace {

// "<digits>.jpg" with 1 to `maxDigits` ASCII digits.
bool isFrameName(std::string_view name, size_t maxDigits) {
  constexpr std::string_view kExt = ".jpg";
  // The size test also refuses a bare ".jpg", so at least one digit is left.
  if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) return false;
  std::string_view digits = name.substr(0, name.size() - kExt.size());
  if (digits.size() > maxDigits) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> allowedName(std::string_view url) {
  constexpr std::string_view kPrefix = "tidewell://";
  if (url.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = url.substr(kPrefix.size());
  // Cut before the slash is looked for, so "frames?x/1.jpg" shrinks to "frames" and is refused.
  rest = rest.substr(0, rest.find_first_of("?#"));
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The authority must be exactly the host: no user, password or port.
  if (rest.substr(0, slash) != "frames") return std::nullopt;
  // Further slashes stay in the name and fail the digit test, as in "1/2.jpg".
  std::string_view name = rest.substr(slash + 1);
  if (!isFrameName(name, 12)) return std::nullopt;
  return std::string(name);
}

std::optional<std::filesystem::path> resolve(const std::string& name,
                                             const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::canonical(dir, ec);
  if (ec) return std::nullopt;
  std::filesystem::path file = std::filesystem::canonical(dir / name, ec);
  // Both paths are canonical here, so a link in the folder that points outside it has another
  // parent and is refused.
  if (ec || file.parent_path() != folder) return std::nullopt;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

Response serve(std::string_view url, const std::filesystem::path& dir) {
  Response out;
  std::optional<std::string> name = allowedName(url);
  if (!name) {
    plog("Tidewell: tidewell:// request refused (not an allowed frame URL)");
    out.kind = Response::Kind::badURL;
    return out;
  }
  std::optional<std::filesystem::path> file = resolve(*name, dir);
  const auto damaged = [](const std::string& why) { plog("Tidewell: " + why + ", not served"); };
  std::optional<std::string> bytes =
      file ? Files::read(*file, Bound::kFrameFileBytes, damaged) : std::nullopt;
  // The kind is still missing, whether no file was resolved or the read gave nothing.
  if (!bytes) return out;
  out.kind = Response::Kind::served;
  out.data = std::move(*bytes);
  out.headers = {{"Content-Type", "image/jpeg"},
                 {"Content-Length", std::to_string(out.data.size())},
                 {"Cache-Control", "private, max-age=3600"}};
  return out;
}

void thumbsToScheme(Json& value) {
  if (value.is_array()) {
    for (Json& v : value) thumbsToScheme(v);
    return;
  }
  if (!value.is_object()) return;
  for (auto& [key, v] : value.items()) {
    if (key == "thumb" && v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      if (s.rfind("frames/", 0) == 0 && isFrameName(s.substr(7), std::string::npos))
        v = "tidewell://" + s;
    } else {
      thumbsToScheme(v);
    }
  }
}

}  // namespace tidewell::FramesScheme
