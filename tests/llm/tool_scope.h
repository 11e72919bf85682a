// ToolScope: a test's view of where the claude tool is: a fresh home folder and
// runtime folder, and a search path holding only the given folder (or none) before
// the system's.
#pragma once

#include <filesystem>
#include <string>

#include "testkit/scoped_env.h"
#include "testkit/temp_support.h"

namespace tidewell {

class ToolScope {
 public:
  explicit ToolScope(const std::filesystem::path& toolFolder = {})
      : homeEnv_("HOME", home_.path().string()),
        runtimeEnv_("XDG_RUNTIME_DIR", runtime_.path().string()),
        pathEnv_("PATH",
                 (toolFolder.empty() ? home_.path() : toolFolder).string() + ":/usr/bin:/bin") {}

  const std::filesystem::path& home() const { return home_.path(); }
  const std::filesystem::path& runtime() const { return runtime_.path(); }

  // True when a real claude sits where the tool is looked for outside the search path
  // given here, so a test of "no tool" cannot hold on this machine.
  static bool systemHasTool() {
    for (const char* p :
         {"/usr/bin/claude", "/bin/claude", "/opt/homebrew/bin/claude", "/usr/local/bin/claude"}) {
      if (std::filesystem::exists(p)) return true;
    }
    return false;
  }

 private:
  testkit::TempDir home_, runtime_;
  testkit::ScopedEnv homeEnv_, runtimeEnv_, pathEnv_;
};

}  // namespace tidewell
