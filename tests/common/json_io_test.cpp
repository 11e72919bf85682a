#include "common/json_io.h"

#include <gtest/gtest.h>

namespace tidewell {
namespace {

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
      EXPECT_NO_THROW(JsonIO::decode<Sample>(c.text)) << c.text;
    else
      EXPECT_THROW(JsonIO::decode<Sample>(c.text), JsonShapeError) << c.text;
  }
}

TEST(JsonIO, WritesWithoutAbsentOptionalsSortedAndPlainSlashes) {
  Sample s{3, "a/b \xC3\xA9", std::nullopt};
  EXPECT_EQ(JsonIO::pretty(s.toJson()), "{\n  \"count\": 3,\n  \"note\": \"a/b \xC3\xA9\"\n}");
  EXPECT_EQ(JsonIO::compact(Json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

TEST(JsonIO, NamesTheKeyThatFailed) {
  try {
    JsonIO::decode<Sample>(R"({"count": 1, "note": 3})");
    FAIL();
  } catch (const JsonShapeError& e) {
    EXPECT_EQ(std::string(e.what()), "note: expected a text");
  }
}

TEST(JsonIO, NonFiniteNumbersNeverBecomeNull) {
  EXPECT_EQ(JsonIO::compact(JsonIO::Codec<double>::write(std::nan(""))), "0.0");
}

}  // namespace
}  // namespace tidewell
