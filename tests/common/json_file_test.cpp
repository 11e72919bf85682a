/*
 * Puts one file of each kind into a temporary directory and reads it in three ways under the same
 * limit of 8192 bytes. read throws JsonShapeError with the reason, while tryRead and load turn the
 * same failures into an empty optional. A missing file is no failure: read returns nothing and
 * does not throw.
 */
#include "common/json_file.h"

#include <gtest/gtest.h>

#include "testkit/fifo_trap.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

// What JsonFile::read makes of each kind of file: its value, nothing, or its reason.
TEST(JsonFile, ReadsAValueOrSaysWhyNot) {
  testkit::TempDir dir;
  testkit::writeFile(dir / "list.json", "[1, 2]");
  testkit::writeFile(dir / "broken.json", "[1, ");
  testkit::writeFile(dir / "large.json", "[" + std::string(2 * 1024 * 1024, ' ') + "]");
  // Just 400 bytes, so the nesting and not the size must be what refuses it.
  testkit::writeFile(dir / "deep.json", std::string(200, '[') + std::string(200, ']'));
  // 300 zeros and their list make 301 values in 601 bytes: within the byte limit, over the 256
  // values derived from it.
  std::string many = "[0";
  for (int i = 1; i < 300; ++i) many += ",0";
  testkit::writeFile(dir / "many.json", many + "]");
  std::filesystem::create_directory(dir / "folder.json");
  testkit::FifoTrap trap({dir / "pipe.json"});
  struct Case {
    const char* name;
    std::optional<Json> value;
    std::string error;
  } cases[] = {
      {"list.json", Json::parse("[1, 2]"), ""},
      {"missing.json", std::nullopt, ""},
      {"broken.json", std::nullopt, "not JSON"},
      {"large.json", std::nullopt, "too large (more than 8192 bytes)"},
      {"deep.json", std::nullopt, "nested deeper than 128 levels"},
      // One value for each 32 bytes: 256 of them.
      {"many.json", std::nullopt, "too large (more than 256 values)"},
      {"folder.json", std::nullopt, "not a regular file"},
      {"pipe.json", std::nullopt, "not a regular file"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<Json> value;
    try {
      value = JsonFile::read(dir / c.name, 8192);
    } catch (const JsonShapeError& e) {
      error = e.what();
    }
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(JsonFile::tryRead(dir / c.name, 8192), c.value) << c.name;
    // Agrees with read for each row because the one readable file holds whole numbers.
    EXPECT_EQ(JsonFile::load<std::vector<int64_t>>(dir / c.name, 8192).has_value(),
              c.value.has_value())
        << c.name;
  }
  // Valid JSON of the wrong element type also gives nothing, without an exception.
  EXPECT_EQ(JsonFile::load<std::vector<std::string>>(dir / "list.json", 8192), std::nullopt);
  EXPECT_EQ(JsonFile::load<std::vector<int64_t>>(dir / "list.json", 8192),
            (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(trap.caught(), 0);
}

}  // namespace
}  // namespace tidewell
