// scripts/run: how many compilers it runs, and what it starts, with cmake and the
// program stood in for by scripts that log their arguments.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/subprocess.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::readFile;
using testkit::writeFile;

class RunScript : public ::testing::Test {
 protected:
  RunScript() {
    script("bin/cmake", "echo \"cmake $*\" >> \"$LOG\"\n");
    script("bin/nproc", "echo 6\n");
    script("build/bin/tidewell", "echo \"tidewell $* stub=${TIDEWELL_STUB-unset}\" >> \"$LOG\"\n");
  }
  void script(const std::string& name, const std::string& body) {
    writeFile(dir / name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
  }
  SubprocessResult run(std::vector<std::string> args, std::optional<std::string> jobs) {
    std::map<std::string, std::string> env{{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                                           {"BUILD_DIR", (dir / "build").string()},
                                           {"LOG", (dir / "log.txt").string()},
                                           {"HOME", dir.path().string()}};
    if (jobs) env["JOBS"] = *jobs;
    SubprocessOptions options;
    options.env = env;
    options.timeout = 30;
    std::filesystem::path source = std::filesystem::path(TIDEWELL_SOURCE_WEB).parent_path();
    return Subprocess::run((source / "scripts/run").string(), args, options);
  }
  std::string log() { return readFile(dir / "log.txt"); }

  testkit::TempDir dir;
};

TEST_F(RunScript, BuildsWithTheJobsAskedForThenStartsTheProgram) {
  struct Case {
    std::optional<std::string> jobs;
    std::vector<std::string> args;
    std::string build, started;
  };
  const Case cases[] = {
      {std::nullopt, {}, "--target tidewell -j6\n", "tidewell  stub=unset\n"},
      {"", {}, "--target tidewell -j6\n", "tidewell  stub=unset\n"},  // empty: the default
      {"2", {"--sample"}, "--target tidewell -j2\n", "tidewell  stub=1\n"},
      {"1", {"--sample", "--verbose"}, "--target tidewell -j1\n", "tidewell --verbose stub=1\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "log.txt");
    SubprocessResult result = run(c.args, c.jobs);
    EXPECT_EQ(result.exitCode, 0) << result.error;
    std::string text = log();
    EXPECT_NE(text.find(c.build), std::string::npos) << text;
    EXPECT_NE(text.find(c.started), std::string::npos) << text;
  }
}

TEST_F(RunScript, RefusesJobsThatAreNotAWholeNumber) {
  for (std::string jobs : {"0", "two", "-1", "2 "}) {
    SubprocessResult result = run({}, jobs);
    EXPECT_EQ(result.exitCode, 2) << jobs;
    EXPECT_NE(result.error.find("JOBS must be a whole number"), std::string::npos) << result.error;
    EXPECT_FALSE(std::filesystem::exists(dir / "log.txt")) << jobs;
  }
}

}  // namespace
}  // namespace tidewell
