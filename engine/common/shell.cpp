#include "common/shell.h"

#include <unicode/utf8.h>

#include "common/engine_error.h"
#include "common/subprocess.h"
#include "common/text.h"

namespace tidewell::Shell {
namespace {

bool isUtf8(const std::string& s) {
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::string run(const std::string& path, const std::vector<std::string>& args,
                const std::optional<std::string>& input,
                const std::optional<std::filesystem::path>& cwd, double timeout) {
  SubprocessOptions options;
  options.cwd = cwd ? *cwd : std::filesystem::temp_directory_path();
  options.input = input;
  options.timeout = timeout;
  SubprocessResult r = Subprocess::run(path, args, options);
  if (r.timedOut) throw EngineError::llm(path + " timed out");
  return isUtf8(r.output) ? r.output : std::string();
}

std::optional<std::string> which(const std::string& name) {
  try {
    std::string path =
        Text::trim(run("/usr/bin/env", {"which", name}, std::nullopt, std::nullopt, 5));
    if (path.empty()) return std::nullopt;
    return path;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tidewell::Shell
