#include "common/json_io.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

constexpr size_t kSampleBytes = 1024;

struct Sample {
  int64_t count;
  std::optional<std::string> note;
  std::optional<bool> flag;
  static Sample fromJson(const Json& j) {
    JsonIO::object(j, "sample");
    return {JsonIO::required<int64_t>(j, "count"), JsonIO::optional<std::string>(j, "note"),
            JsonIO::optional<bool>(j, "flag")};
  }
  Json toJson() const {
    Json j = Json::object();
    JsonIO::put(j, "count", count);
    JsonIO::put(j, "note", note);
    JsonIO::put(j, "flag", flag);
    return j;
  }
};

TEST(JsonIO, ReadsStrictly) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"count": 2})", true},
      {R"({"count": 2.0})", true},
      {R"({"count": 2, "note": null, "other": [1]})", true},
      {R"({"count": 2.5})", false},
      {R"({"count": "2"})", false},
      {R"({"count": null})", false},
      {R"({})", false},
      {R"({"count": 2, "note": 3})", false},
      {R"({"count": 2, "flag": 1})", false},
      {R"({"count": 1e300})", false},
      {R"([1])", false},
      {R"(not json)", false},
  };
  for (const Case& c : cases) {
    if (c.ok)
      EXPECT_NO_THROW(JsonIO::decode<Sample>(c.text, kSampleBytes)) << c.text;
    else
      EXPECT_THROW(JsonIO::decode<Sample>(c.text, kSampleBytes), JsonShapeError) << c.text;
  }
}

TEST(JsonIO, WritesWithoutAbsentOptionalsSortedAndPlainSlashes) {
  Sample s{3, "a/b \xC3\xA9", std::nullopt};
  EXPECT_EQ(JsonIO::pretty(s.toJson()), "{\n  \"count\": 3,\n  \"note\": \"a/b \xC3\xA9\"\n}");
  EXPECT_EQ(JsonIO::compact(Json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

TEST(JsonIO, NamesTheKeyThatFailed) {
  try {
    JsonIO::decode<Sample>(R"({"count": 1, "note": 3})", kSampleBytes);
    FAIL();
  } catch (const JsonShapeError& e) {
    EXPECT_EQ(std::string(e.what()), "note: expected a text");
  }
}

std::string nested(size_t depth, const std::string& inside = "1") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(JsonIO, OutsideTextsAreBoundedInSizeAndNesting) {
  const std::string quoted = "\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"";
  struct Case {
    const char* name;
    std::string text;
    size_t maxBytes;
    const char* error;  // nullptr when it parses
  } cases[] = {
      {"as deep as allowed", nested(JsonIO::kMaxDepth), 1024, nullptr},
      {"one level deeper", nested(JsonIO::kMaxDepth + 1), 1024, "nested deeper than 128 levels"},
      {"objects count as levels", R"({"a":)" + nested(JsonIO::kMaxDepth) + "}", 1024,
       "nested deeper than 128 levels"},
      {"brackets inside texts do not count", nested(3, quoted), 4096, nullptr},
      {"a million levels", nested(1000000), 4000000, "nested deeper than 128 levels"},
      {"exactly the size allowed", "[1,2]", 5, nullptr},
      {"a byte over", "[1,2] ", 5, "too large (more than 5 bytes)"},
      {"not JSON", "[1,", 100, "not JSON"},
  };
  for (const Case& c : cases) {
    std::string why;
    const std::optional<Json> parsed = JsonIO::tryParse(c.text, c.maxBytes, &why);
    EXPECT_EQ(JsonIO::accepts(c.text, c.maxBytes), !c.error) << c.name;
    if (!c.error) {
      EXPECT_TRUE(parsed) << c.name << ": " << why;
      continue;
    }
    EXPECT_FALSE(parsed) << c.name;
    EXPECT_EQ(why, c.error) << c.name;
    EXPECT_THROW(JsonIO::parse(c.text, c.maxBytes), JsonShapeError) << c.name;
  }
}

TEST(JsonIO, NonFiniteNumbersNeverBecomeNull) {
  EXPECT_EQ(JsonIO::compact(JsonIO::Codec<double>::write(std::nan(""))), "0.0");
}

}  // namespace
}  // namespace tidewell
