// One /search item to a RawRow.
#include <gtest/gtest.h>

#include "common/bounds.h"
#include "common/text.h"
#include "fakes/fake_recorder.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// A whole second, while item stamps its rows 123456 microseconds later, so tests that compare
// dates must add the part that is kept.
const Date kNormT = *Clock::parse("2026-03-04T12:00:00Z");

Json item(const std::string& type, Json content) {
  // Set last, so it replaces any timestamp passed in; cases about bad times have to build their
  // JSON themselves.
  content["timestamp"] = "2026-03-04T12:00:00.123456Z";
  return {{"type", type}, {"content", content}};
}

// ASSERT_TRUE cannot be used in a function that returns a value. The check is therefore an EXPECT,
// and value_or keeps a failed row from being read through an empty optional.
RawRow row(const Json& j) {
  std::optional<RawRow> r = ScreenpipeClient::normalize(j);
  EXPECT_TRUE(r) << j.dump();
  return r.value_or(RawRow{});
}

// The window comes from "window_name" and a "window_title" beside it is ignored. The text source
// is lower-cased and the time is cut to milliseconds, 123 of the 123456 microseconds.
TEST(RecorderRows, ScreenItemsFillTheirFields) {
  RawRow r = row(item("OCR", {{"app_name", "Firefox"},
                              {"window_name", "Inbox"},
                              {"browser_url", "https://mail.test"},
                              {"text", "hello"},
                              {"frame_id", 7},
                              {"text_source", "Accessibility"},
                              {"window_title", "ignored"}}));
  EXPECT_EQ(r.kind, RawRow::Kind::screen);
  EXPECT_EQ(r.date, kNormT + std::chrono::milliseconds(123));
  EXPECT_EQ(std::tie(r.app, r.window, r.url, r.text, r.textSource),
            std::make_tuple("Firefox", "Inbox", "https://mail.test", "hello", "accessibility"));
  EXPECT_EQ(r.frameID, 7);
  EXPECT_EQ(r.device + r.eventType + r.speaker, "");
  // Type names are compared exactly: anything else reads as screen text.
  EXPECT_EQ(row(item("audio", {{"transcription", "x"}, {"text", "y"}})).kind, RawRow::Kind::screen);
  EXPECT_EQ(row(item("Memory", {{"text", "y"}})).text, "y");
}

// A name that is not empty wins. Without one the device decides: "input" in any case is "Mic" and
// everything else, even null, is "System audio". The application is "Conversation" whatever the
// item says, an empty transcription falls back to "text", and the frame id is dropped.
TEST(RecorderRows, AudioItemsNameTheirSpeaker) {
  struct Case {
    Json speaker;
    const char* device;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{{"name", ""}}, "Input", "Mic"},
      {{{"name", ""}}, "output", "System audio"},
      {nullptr, "INPUT", "Mic"},
      {{{"name", "None"}}, "Input", "None"},  // a name is taken as it is
      {{{"name", "Alice"}}, "Output", "Alice"},
      {{{"id", 3}}, nullptr, "System audio"},
  };
  for (const Case& c : cases) {
    RawRow r = row(item("Audio", {{"speaker", c.speaker},
                                  {"device_type", c.device ? Json(c.device) : Json()},
                                  {"transcription", ""},
                                  {"text", "fallback"},
                                  {"frame_id", 9},
                                  {"app_name", "Zoom"}}));
    EXPECT_EQ(r.speaker, c.expected) << c.speaker.dump();
    EXPECT_EQ(r.kind, RawRow::Kind::audio);
    EXPECT_EQ(r.app, "Conversation");
    EXPECT_EQ(r.text, "fallback");
    EXPECT_FALSE(r.frameID);
  }
  EXPECT_EQ(row(item("Audio", {{"device_type", "Input"}})).device, "input");
}

// Here the window comes from "window_title", the reverse of screen items, and the text from
// "text_content". A frame id sent as a string of digits is read as a number.
TEST(RecorderRows, InputAndUiItemsAreUiRows) {
  for (const char* type : {"Input", "UI"}) {
    RawRow r = row(item(type, {{"app_name", "Slack"},
                               {"window_title", "general"},
                               {"window_name", "not this"},
                               {"text_content", "typed"},
                               {"event_type", "text"},
                               {"frame_id", "12"}}));
    EXPECT_EQ(r.kind, RawRow::Kind::ui);
    EXPECT_EQ(std::tie(r.app, r.window, r.text, r.eventType),
              std::make_tuple("Slack", "general", "typed", "text"));
    EXPECT_EQ(r.frameID, 12);
  }
}

// Every text of a row that a rule reads is cut to its bound where the row is built, and
// wherever else such a text is read from the recorder: whole characters only (here "e"
// and a combining accent, three bytes, "é" once normalised), so that no rule ever reads
// megabytes of a field.
TEST(RecorderRows, EveryTextIsCutToItsBoundWhereItIsRead) {
  // The single byte in front shifts every three-byte character by one, so a cut at a plain
  // multiple of three bytes would land inside a character.
  std::string huge = "x";
  for (int i = 0; i < 500'000; ++i) huge += "e\u0301";  // 1.5 MB
  // Builds the expected text after normalising: "x" and chars - 1 composed letters, which makes
  // exactly chars characters.
  const auto kept = [](size_t chars) {
    std::string out = "x";
    for (size_t i = 1; i < chars; ++i) out += "\u00e9";
    return out;
  };
  const size_t textChars = Bound::kCapturedTextChars;
  struct Case {
    const char* type;
    const char* key;  // "speaker" holds the speaker's name under "name"
    // A pointer to member lets one loop check whichever field a case names.
    std::string RawRow::*field;
    size_t bound;
  };
  const Case cases[] = {
      {"OCR", "window_name", &RawRow::window, Bound::kWindowTitleChars},
      {"OCR", "app_name", &RawRow::app, Bound::kAppNameChars},
      {"OCR", "browser_url", &RawRow::url, Bound::kUrlChars},
      {"OCR", "text", &RawRow::text, textChars},
      {"OCR", "text_source", &RawRow::textSource, Bound::kRecorderWordChars},
      {"Input", "window_title", &RawRow::window, Bound::kWindowTitleChars},
      {"UI", "window_title", &RawRow::window, Bound::kWindowTitleChars},
      {"UI", "app_name", &RawRow::app, Bound::kAppNameChars},
      {"UI", "text_content", &RawRow::text, textChars},
      {"UI", "event_type", &RawRow::eventType, Bound::kRecorderWordChars},
      {"Audio", "transcription", &RawRow::text, textChars},
      {"Audio", "text", &RawRow::text, textChars},
      {"Audio", "device_type", &RawRow::device, Bound::kRecorderWordChars},
      {"Audio", "speaker", &RawRow::speaker, Bound::kSpeakerNameChars},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.key);
    const Json value = std::string_view(c.key) == "speaker" ? Json{{"name", huge}} : Json(huge);
    const std::optional<RawRow> r =
        ScreenpipeClient::normalize(item(c.type, {{c.key, value}}), textChars);
    ASSERT_TRUE(r);
    // The bound is in characters of the normalised text, not bytes. The comparison below is
    // wrapped in EXPECT_TRUE so that a failure does not print both long texts.
    EXPECT_EQ(Text::count((*r).*c.field), c.bound);
    EXPECT_TRUE((*r).*c.field == kept(c.bound));
  }

  // The recorder's other answers (the activity summary's windows and entries, a page read
  // whole) are read through the same cuts: "x" and whole characters of three bytes.
  const Json window = {
      {"window_name", huge}, {"app_name", huge}, {"browser_url", huge}, {"name", huge}};
  const std::pair<std::string, size_t> read[] = {
      {RecorderWire::title(window), Bound::kWindowTitleChars},
      {RecorderWire::app(window), Bound::kAppNameChars},
      {RecorderWire::app(window, "name"), Bound::kAppNameChars},
      {RecorderWire::url(window), Bound::kUrlChars}};
  for (const auto& [text, bound] : read) {
    // One byte for "x" and three for each further character: a bound of 3 would give 1 + 3 * 2 = 7
    // bytes. These readers cut without composing the accents, which is why the result is still a
    // prefix of huge.
    EXPECT_EQ(text.size(), 1 + 3 * (bound - 1));
    EXPECT_TRUE(huge.starts_with(text));
  }
  EXPECT_EQ(RecorderWire::title({{"window_name", "Inbox"}}), "Inbox");
  EXPECT_EQ(RecorderWire::url({{"browser_url", "https://mail.test"}}), "https://mail.test");
  // A number in place of a text, or a list in place of the object, reads as empty and does not
  // throw.
  EXPECT_EQ(RecorderWire::title({{"window_name", 7}}), "");
  EXPECT_EQ(RecorderWire::app(Json::array()), "");
}

// A frame id is an integer or a string that is one from end to end, with an optional sign. Spaces,
// trailing characters, fractions and booleans are refused and not converted, and twenty nines do
// not fit in 64 bits. A bad id leaves only frameID empty; the row itself is still built.
TEST(RecorderRows, NumbersAndTextsAreReadStrictly) {
  const std::vector<std::pair<Json, std::optional<int64_t>>> frames = {
      {42, 42},
      {"42", 42},
      {"+42", 42},
      {"-3", -3},
      {"4x2", std::nullopt},
      {"", std::nullopt},
      {" 42", std::nullopt},
      {4.5, std::nullopt},
      {true, std::nullopt},
      {"99999999999999999999", std::nullopt},
      {nullptr, std::nullopt}};
  for (const auto& [value, expected] : frames)
    EXPECT_EQ(row(item("OCR", {{"frame_id", value}})).frameID, expected) << value.dump();

  // "None" as an application name means no name, unlike for a speaker, where it is kept. A number
  // is not turned into text, so the window is empty and not "5".
  RawRow r = row(item("OCR", {{"app_name", "None"}, {"window_name", 5}, {"text", nullptr}}));
  EXPECT_EQ(r.app + r.window + r.text, "");
  // Captured text is normalised to NFC once, here.
  EXPECT_EQ(row(item("OCR", {{"text", "cafe\u0301"}, {"app_name", "A\u030a"}})).text, "caf\u00e9");
}

// The type must be a string, though an unknown one is accepted as screen text. A row also needs a
// content object with a usable time; well-formed dates in the years 2263 and 1012 are refused like
// "yesterday".
TEST(RecorderRows, ItemsWithoutTypeContentOrTimeGiveNoRow) {
  for (const Json& bad : {
           Json{{"type", "OCR"}},
           Json{{"type", 1}, {"content", {{"timestamp", "2026-03-04T12:00:00Z"}}}},
           Json{{"type", "OCR"}, {"content", nullptr}},
           Json{{"type", "OCR"}, {"content", {{"timestamp", "yesterday"}}}},
           Json{{"type", "OCR"}, {"content", {{"timestamp", "2263-03-04T12:00:00Z"}}}},
           Json{{"type", "OCR"}, {"content", {{"timestamp", "1012-03-04T12:00:00Z"}}}},
           Json{{"type", "OCR"}, {"content", {{"timestamp", nullptr}}}},
           Json::array(),
       }) {
    EXPECT_FALSE(ScreenpipeClient::normalize(bad)) << bad.dump();
  }
}

// Ties the fake to the real reader: fields left unset in its items must come out as an empty
// window, no frame id, and a speaker taken from the default device.
TEST(RecorderRows, TheFakeRecordersItemsNormaliseWithTheirNulls) {
  using fakes::OcrItem;
  EXPECT_EQ(row(OcrItem{kNormT, "Code", "", ""}.item()).window, "");
  EXPECT_FALSE(row(OcrItem{kNormT, "Code", "w", "t"}.item()).frameID);
  EXPECT_EQ(row(fakes::AudioItem{kNormT, ""}.item()).speaker, "Mic");
}

}  // namespace
}  // namespace tidewell
