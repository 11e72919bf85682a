#include "ask/ask_thumbnails.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "day/paths.h"
#include "detector/withheld.h"
#include "fakes/fake_recorder.h"
#include "testkit/manual_timer.h"
#include "testkit/temp_support.h"

namespace tidewell {
namespace {

using fakes::FakeRecorder;
using fakes::FakeReply;
using fakes::LoggedRequest;
using fakes::OcrItem;

const std::string kThumbKey = "sk-ant-api03-EXAMPLEexample0123456789EXAMPLEexample01";

class AskThumbnailsTest : public ::testing::Test {
 protected:
  // A cited moment on a captured frame with this text; `picture` serves its JPEG.
  AskMoment frame(int64_t id, const std::string& text, bool picture = true) {
    const Date at = base_ + std::chrono::minutes(id % 1000);
    recorder_.add(OcrItem{at, "Code", "w", text, id}.item());
    if (picture) recorder_.setFrame(id, FakeRecorder::jpeg());
    AskMoment m{id, Clock::isoFmt(at), "t", "Code", "w", {}, text};
    m.frame_id = id;
    return m;
  }

  // Each check and fetch runs out of time only when the test says (turn_.fire()).
  std::vector<AskMoment> attach(std::vector<AskMoment> moments) {
    AskThumbnails::attach(moments, recorder_.config(), {}, turn_.sleeper());
    return moments;
  }

  static std::vector<bool> thumbs(const std::vector<AskMoment>& moments) {
    std::vector<bool> out;
    for (const auto& m : moments) {
      out.push_back(m.thumb.has_value());
      if (m.thumb) {
        EXPECT_EQ(*m.thumb, "frames/" + std::to_string(*m.frame_id) + ".jpg");
      }
    }
    return out;
  }

  testkit::TempSupport support_;
  testkit::ManualTimer turn_;
  FakeRecorder recorder_;
  const Date base_ = Clock::now() - std::chrono::hours(3);
};

TEST_F(AskThumbnailsTest, AtMostThreeCleanFrames) {
  std::vector<AskMoment> moments;
  for (int64_t id = 1101; id <= 1105; ++id) moments.push_back(frame(id, "clean text"));
  const auto out = attach(moments);
  EXPECT_EQ(thumbs(out), (std::vector<bool>{true, true, true, false, false}));
  EXPECT_TRUE(std::filesystem::exists(Paths::frames() / "1101.jpg"));
  EXPECT_EQ(recorder_.requests("/frames/1104").size(), 0u);
  EXPECT_EQ(Withheld::remembered(1101), false);
}

TEST_F(AskThumbnailsTest, NeverAWithheldSecretOrUnreadFrame) {
  // Withheld, though its picture is already cached.
  auto withheld = frame(1201, "clean");
  testkit::writeFile(support_ / "withheld-frames.json", R"({"secret":[1201],"unknown":[]})");
  testkit::writeFile(Paths::frames() / "1201.jpg", FakeRecorder::jpeg());
  // Remembered as secret in this process: no text request.
  auto remembered = frame(1202, "clean");
  {
    std::lock_guard guard(Withheld::lock());
    Withheld::looked()[1202] = true;
  }
  auto secret = frame(1203, "token " + kThumbKey);
  auto noFrame = frame(1204, "clean");
  noFrame.frame_id.reset();
  auto badTime = frame(1205, "clean");
  badTime.at = "yesterday";
  auto clean = frame(1206, "clean");
  const auto out = attach({withheld, remembered, secret, noFrame, badTime, clean});
  EXPECT_EQ(thumbs(out), (std::vector<bool>{false, false, false, false, false, true}));
  EXPECT_EQ(Withheld::remembered(1203), true);
  // Only the secret and the clean frame were looked up.
  std::set<Date> looked;
  for (const auto& r : recorder_.requests("/search")) {
    for (const auto& m : {withheld, remembered, secret, noFrame, badTime, clean}) {
      const auto at = Clock::parse(m.at).value_or(base_ - std::chrono::hours(1));
      if (*Clock::parse(r.query.at("start_time")) <= at &&
          at <= *Clock::parse(r.query.at("end_time"))) {
        looked.insert(at);
      }
    }
  }
  EXPECT_EQ(looked, (std::set<Date>{*Clock::parse(secret.at), *Clock::parse(clean.at)}));
  EXPECT_EQ(recorder_.requests("/frames/1201").size(), 0u);
}

TEST_F(AskThumbnailsTest, SlowChecksAndFailedFetchesPassTheTurn) {
  auto missing = frame(1301, "clean", false);  // the recorder has no picture for it
  auto slow = frame(1302, "clean");
  const Date slowAt = *Clock::parse(slow.at);
  // The check of the slow frame runs out of time while its reply is held, which comes
  // only once the moments are done.
  std::promise<void> replied;
  recorder_.addRule([this, slowAt, held = replied.get_future().share()](
                        const LoggedRequest& r) -> std::optional<FakeReply> {
    if (r.path != "/search") return std::nullopt;
    const auto from = Clock::parse(r.query.at("start_time"));
    const auto to = Clock::parse(r.query.at("end_time"));
    if (from && to && *from <= slowAt && slowAt <= *to) {
      turn_.fire();
      return FakeReply::json({{"data", Json::array()}}).heldUntil(held);
    }
    return std::nullopt;
  });
  std::vector<AskMoment> moments = {missing, slow};
  for (int64_t id = 1303; id <= 1306; ++id) moments.push_back(frame(id, "clean"));
  const auto out = attach(moments);
  replied.set_value();
  EXPECT_EQ(thumbs(out), (std::vector<bool>{false, false, true, true, true, false}));
  EXPECT_FALSE(Withheld::remembered(1302));
}

}  // namespace
}  // namespace tidewell
