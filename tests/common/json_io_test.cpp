/*
 * Checks JsonIO in both directions: strict conversion of JSON into C++ values, the form of written
 * text, and the bounds on text from outside. Sample stands for a caller's type; decode<Sample>
 * parses within the bounds and builds it through fromJson, and toJson gives the value that pretty
 * and compact write. Failures surface as JsonShapeError, or as JsonTooLarge when a text exceeds
 * its bytes or values.
 */
#include "common/json_io.h"

#include <gtest/gtest.h>

#include "common/bounds.h"

namespace tidewell {
namespace {

// Bytes first, then values: at most 1024 bytes of text holding 64 values.
constexpr JsonIO::Bounds kSampleBounds{1024, 64};

struct Sample {
  int64_t count;
  std::optional<std::string> note;
  std::optional<bool> flag;
  static Sample fromJson(const Json& j) {
    // Comes before the lookups, which make sense only on an object; a list such as [1] is refused.
    JsonIO::object(j, "sample");
    return {JsonIO::required<int64_t>(j, "count"), JsonIO::optional<std::string>(j, "note"),
            JsonIO::optional<bool>(j, "flag")};
  }
  Json toJson() const {
    Json j = Json::object();
    JsonIO::put(j, "count", count);
    // An absent optional leaves its key out instead of writing null.
    JsonIO::put(j, "note", note);
    JsonIO::put(j, "flag", flag);
    return j;
  }
};

// A number counts as whole by its value, so 2.0 passes and 2.5 does not, and 1e300 fails as beyond
// int64_t. Null means absent for an optional key but is refused for a required one. Unknown keys
// are ignored, and 1 is not taken for a bool.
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
      EXPECT_NO_THROW(JsonIO::decode<Sample>(c.text, kSampleBounds)) << c.text;
    else
      EXPECT_THROW(JsonIO::decode<Sample>(c.text, kSampleBounds), JsonShapeError) << c.text;
  }
}

TEST(JsonIO, WritesWithoutAbsentOptionalsSortedAndPlainSlashes) {
  // The two bytes after the slash are é in UTF-8 and must come out as they are, not as an escape.
  Sample s{3, "a/b \xC3\xA9", std::nullopt};
  EXPECT_EQ(JsonIO::pretty(s.toJson()), "{\n  \"count\": 3,\n  \"note\": \"a/b \xC3\xA9\"\n}");
  EXPECT_EQ(JsonIO::compact(Json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

TEST(JsonIO, NamesTheKeyThatFailed) {
  try {
    JsonIO::decode<Sample>(R"({"count": 1, "note": 3})", kSampleBounds);
    FAIL();
  } catch (const JsonShapeError& e) {
    EXPECT_EQ(std::string(e.what()), "note: expected a text");
  }
}

// Depth 3 gives [[[1]]]: the innermost value adds no level.
std::string nested(size_t depth, const std::string& inside = "1") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// `n` empty objects in a list: three bytes of text each, many times that in memory.
std::string emptyObjects(size_t n) {
  // The first object is written here, so n must be at least 1; the text is 3n + 1 bytes long.
  std::string text = "[{}";
  for (size_t i = 1; i < n; ++i) text += ",{}";
  return text + "]";
}

TEST(JsonIO, OutsideTextsAreBoundedInSizeValuesAndNesting) {
  // The escaped quote in the middle catches a scanner that takes it for the end of the text and
  // then counts the 500 braces after it as levels.
  const std::string quoted = "\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"";
  struct Case {
    const char* name;
    std::string text;
    JsonIO::Bounds bounds;
    const char* error;  // nullptr when it parses
    // Set where bytes or values are exceeded, for which parse must throw JsonTooLarge; too deep or
    // malformed texts are checked for JsonShapeError.
    bool tooLarge = false;
  } cases[] = {
      {"as deep as allowed", nested(Bound::kJsonDepth), {1024, 200}, nullptr},
      {"one level deeper",
       nested(Bound::kJsonDepth + 1),
       {1024, 200},
       "nested deeper than 128 levels"},
      {"objects count as levels",
       R"({"a":)" + nested(Bound::kJsonDepth) + "}",
       {1024, 200},
       "nested deeper than 128 levels"},
      {"brackets inside texts do not count", nested(3, quoted), {4096, 10}, nullptr},
      {"a million levels", nested(1000000), {4000000, 4000000}, "nested deeper than 128 levels"},
      {"exactly the size and values allowed: the list and its two numbers",
       "[1,2]",
       {5, 3},
       nullptr},
      {"a byte over", "[1,2] ", {5, 3}, "too large (more than 5 bytes)", true},
      {"a value over", "[1,2]", {5, 2}, "too large (more than 2 values)", true},
      {"keys are no values", R"({"a":"b","c":null})", {100, 3}, nullptr},
      {"every kind of value counts",
       R"([{},[],"",0,1.5,-1,true,false,null])",
       {100, 9},
       "too large (more than 9 values)",
       true},
      {"a short text of many values",
       emptyObjects(1000000),
       {4000000, 100000},
       "too large (more than 100000 values)",
       true},
      {"not JSON", "[1,", {100, 10}, "not JSON"},
      {"not JSON within its values", "[1,2,", {100, 3}, "not JSON"},
  };
  // Each text goes through accepts, tryParse and parse, which must agree. A container counts as a
  // value itself: [1,2] has three, and the list of nine kinds has ten, one over its bound. The
  // million levels take 2,000,001 bytes, under their limit, so depth alone refuses them.
  for (const Case& c : cases) {
    std::string why;
    const std::optional<Json> parsed = JsonIO::tryParse(c.text, c.bounds, &why);
    EXPECT_EQ(JsonIO::accepts(c.text, c.bounds), !c.error) << c.name;
    if (!c.error) {
      EXPECT_TRUE(parsed) << c.name << ": " << why;
      continue;
    }
    EXPECT_FALSE(parsed) << c.name;
    EXPECT_EQ(why, c.error) << c.name;
    if (c.tooLarge)
      EXPECT_THROW(JsonIO::parse(c.text, c.bounds), JsonTooLarge) << c.name;
    else
      EXPECT_THROW(JsonIO::parse(c.text, c.bounds), JsonShapeError) << c.name;
  }
}

// 12345678901234567890 is above the int64_t maximum but fits uint64_t, so it must not be rounded
// or refused. Blanks around a value are allowed.
TEST(JsonIO, ParsesAsTheLibraryDoes) {
  for (const char* text : {R"({"b":[1,2.5,"x",null,true],"a":{"c":-3}})", "[]", R"("text")",
                           "12345678901234567890", " [1] "}) {
    EXPECT_EQ(JsonIO::parse(text, {100, 100}), Json::parse(text)) << text;
  }
}

TEST(JsonIO, NonFiniteNumbersNeverBecomeNull) {
  // JSON has no notation for NaN; writing 0.0 keeps the value a number for whoever reads it back.
  EXPECT_EQ(JsonIO::compact(JsonIO::Codec<double>::write(std::nan(""))), "0.0");
}

}  // namespace
}  // namespace tidewell
