// The application binary as the dynamic loader sees it.
#include <gtest/gtest.h>

#include <sstream>

#include "common/subprocess.h"
#include "testkit/patience.h"

namespace tidewell {
namespace {

// The application exports no function of its own but the sanitizers' hooks. An exported
// copy of a C++ library helper is bound into WebKit's libraries in place of theirs: in
// sanitizer builds its type check then killed the application when JavaScriptCore released
// a context. (Data the linker copies in from the libraries stays exported, as it must.)
TEST(AppBinary, ExportsNoFunctionOfItsOwn) {
  SubprocessOptions options;
  options.timeout = testkit::patienceSeconds;
  const SubprocessResult nm =
      Subprocess::run("/usr/bin/nm", {"-D", "--defined-only", TIDEWELL_APP_BINARY}, options);
  ASSERT_EQ(nm.exitCode, 0) << nm.error;
  std::istringstream lines(nm.output);
  for (std::string address, kind, name; lines >> address >> kind >> name;) {
    const bool function = kind == "T" || kind == "W" || kind == "i";
    const bool hook = name.rfind("__asan_", 0) == 0 || name.rfind("__lsan_", 0) == 0 ||
                      name.rfind("__ubsan_", 0) == 0 || name.rfind("__tsan_", 0) == 0 ||
                      name.rfind("__sanitizer_", 0) == 0;
    EXPECT_FALSE(function && !hook) << "exported: " << kind << " " << name;
  }
}

}  // namespace
}  // namespace tidewell
