#include "common/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "common/engine_error.h"

namespace tidewell {
namespace {

TEST(Shell, ReturnsOutputWhateverTheStatus) {
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo hi; exit 1"}), "hi\n");
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "echo only-errors >&2"}), "");
  EXPECT_EQ(Shell::run("/bin/sh", {"-c", "printf '\\377\\376'"}), "");
  EXPECT_EQ(Shell::run("/bin/cat", {}, std::string("piped")), "piped");
}

TEST(Shell, ATimeOutNamesTheTool) {
  auto start = std::chrono::steady_clock::now();
  try {
    Shell::run("/bin/sleep", {"30"}, std::nullopt, std::nullopt, 0.2);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.description(), "/bin/sleep timed out");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_THROW(Shell::run("/no/such/tool", {}), std::system_error);
}

TEST(Shell, WhichFindsToolsOnThePath) {
  std::optional<std::string> sh = Shell::which("sh");
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->ends_with("/sh") && ::access(sh->c_str(), X_OK) == 0) << *sh;
  EXPECT_FALSE(Shell::which("no-such-tool-tidewell"));
}

}  // namespace
}  // namespace tidewell
