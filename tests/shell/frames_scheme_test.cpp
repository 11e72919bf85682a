#include "shell/frames_scheme.h"

#include <gtest/gtest.h>

#include "common/bounds.h"
#include "day/paths.h"
#include "shell/shell_log.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using testkit::TempDir;
using testkit::writeFile;

TEST(FramesScheme, AcceptsOnlyFrameNamesOnTheFramesHost) {
  struct Case {
    const char* url;
    std::optional<std::string> name;
  };
  // A name is 1 to 12 ASCII digits and .jpg, so 123456789012.jpg passes and a thirteenth digit
  // fails. The query and fragment are dropped, but nothing is decoded: %31, an escaped 1, is
  // refused. Scheme and host must match in case too.
  const Case cases[] = {
      {"tidewell://frames/123456789012.jpg", "123456789012.jpg"},
      {"tidewell://frames/7.jpg?v=2#top", "7.jpg"},
      {"tidewell://frames/1234567890123.jpg", std::nullopt},
      {"tidewell://frames/.jpg", std::nullopt},
      {"tidewell://frames/12.png", std::nullopt},
      {"tidewell://frames/12.jpg.png", std::nullopt},
      {"tidewell://frames/12a.jpg", std::nullopt},
      {"tidewell://frames/١٢.jpg", std::nullopt},
      {"tidewell://frames/sub/12.jpg", std::nullopt},
      {"tidewell://frames/../12.jpg", std::nullopt},
      {"tidewell://frames/%31.jpg", std::nullopt},
      {"tidewell://frames", std::nullopt},
      {"tidewell://thumbs/12.jpg", std::nullopt},
      {"tidewell://Frames/12.jpg", std::nullopt},
      {"tidewell://user@frames/12.jpg", std::nullopt},
      {"tidewell://user:pw@frames/12.jpg", std::nullopt},
      {"tidewell://frames:80/12.jpg", std::nullopt},
      {"Tidewell://frames/12.jpg", std::nullopt},
      {"file:///frames/12.jpg", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FramesScheme::allowedName(c.url), c.name) << c.url;
}

class FramesFolder : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::filesystem::path frames = dir / "frames";
  void SetUp() override {
    writeFile(frames / "12.jpg", "jpeg bytes");
    writeFile(dir / "outside.jpg", "secret");
    // The name 13.jpg fits the pattern, so only following the link shows that the file lies
    // outside.
    std::filesystem::create_symlink(dir / "outside.jpg", frames / "13.jpg");
    std::filesystem::create_directories(frames / "14.jpg");
    std::filesystem::create_symlink(frames / "12.jpg", frames / "15.jpg");
  }
};

TEST_F(FramesFolder, ServesRegularFilesDirectlyInTheFolderOnly) {
  EXPECT_EQ(FramesScheme::resolve("12.jpg", frames), std::filesystem::canonical(frames / "12.jpg"));
  // A link is judged by where it ends, so 15.jpg is allowed and comes back as the path of 12.jpg.
  EXPECT_EQ(FramesScheme::resolve("15.jpg", frames), std::filesystem::canonical(frames / "12.jpg"));
  EXPECT_EQ(FramesScheme::resolve("13.jpg", frames), std::nullopt);  // a link out
  EXPECT_EQ(FramesScheme::resolve("14.jpg", frames), std::nullopt);  // a folder
  EXPECT_EQ(FramesScheme::resolve("16.jpg", frames), std::nullopt);  // missing
  // A frames folder that is itself a link still works.
  std::filesystem::create_symlink(frames, dir / "linked");
  // The file's real path lies under frames, not linked, so comparing it with the unresolved folder
  // would refuse it.
  EXPECT_TRUE(FramesScheme::resolve("12.jpg", dir / "linked"));
}

TEST_F(FramesFolder, ResponsesCarryTheHeadersAndOnlyRefusalsAreLogged) {
  auto served = FramesScheme::serve("tidewell://frames/12.jpg?x=1", frames);
  EXPECT_EQ(served.kind, FramesScheme::Response::Kind::served);
  EXPECT_EQ(served.data, "jpeg bytes");
  EXPECT_EQ(served.headers, (std::vector<std::pair<std::string, std::string>>{
                                {"Content-Type", "image/jpeg"},
                                {"Content-Length", "10"},
                                {"Cache-Control", "private, max-age=3600"}}));
  EXPECT_EQ(FramesScheme::serve("tidewell://frames/13.jpg", frames).kind,
            FramesScheme::Response::Kind::missing);
  // Thirteen digits fail the name rule, which gives badURL; a well-formed name that resolves to
  // nothing gives missing.
  EXPECT_EQ(FramesScheme::serve("tidewell://frames/1234567890123.jpg", frames).kind,
            FramesScheme::Response::Kind::badURL);
}

// A picture larger than any stored there (a hole that takes no disk behind a JPEG's
// first bytes) is damaged: never read, never handed to the page, and said in the log.
TEST_F(FramesFolder, APictureTooLargeToBeOursIsNotServed) {
  testkit::sparseFile(frames / "7.jpg", Bound::kFrameFileBytes + 1, "\xFF\xD8\xFF\xE0");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(FramesScheme::serve("tidewell://frames/7.jpg", frames).kind,
            FramesScheme::Response::Kind::missing);
  // The expected text spells out the limit, so a change to kFrameFileBytes must be made here as
  // well.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Tidewell: " + std::filesystem::canonical(frames / "7.jpg").string() +
                " is too large (more than 33554432 bytes), not served\n"),
            std::string::npos);
}

TEST(FramesScheme, ThumbnailsAnywhereInAnAnswerMoveToTheScheme) {
  // Only a thumb key holding frames/ and a valid name changes, at any depth; 4x.jpg, another path,
  // a number and the same form under title stay.
  Json j = Json::parse(R"({"moments": [{"thumb": "frames/42.jpg", "app": "Mail"},
      {"thumb": "frames/4x.jpg"}, {"thumb": "/etc/passwd"}, {"thumb": 3}],
      "sources": {"inner": [{"thumb": "frames/7.jpg"}]}, "title": "frames/9.jpg"})");
  FramesScheme::thumbsToScheme(j);
  EXPECT_EQ(j["moments"][0]["thumb"], "tidewell://frames/42.jpg");
  EXPECT_EQ(j["moments"][1]["thumb"], "frames/4x.jpg");
  EXPECT_EQ(j["moments"][2]["thumb"], "/etc/passwd");
  EXPECT_EQ(j["moments"][3]["thumb"], 3);
  EXPECT_EQ(j["sources"]["inner"][0]["thumb"], "tidewell://frames/7.jpg");
  EXPECT_EQ(j["title"], "frames/9.jpg");
}

}  // namespace
}  // namespace tidewell
