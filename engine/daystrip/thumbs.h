// Thumbs: checked JPEG pictures of recorder frames at <support>/frames/<id>.jpg, so
// the pages can show the screen behind an item's evidence. After each refresh it
// attaches pictures to the first evidences of every item of the day file, deletes
// pictures of withheld frames and removes old pictures nobody cites any more. Its
// file, completeness and single-download helpers serve the day strip as well.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "common/bounds.h"
#include "common/sleep.h"
#include "day/clock.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {

class TodayStore;

class Thumbs {
 public:
  // Evidences looked at per item.
  static constexpr size_t perItem = 3;
  // Seconds after which an uncited picture is deleted.
  static constexpr double maxAge = 172800;
  // JPEG quality of re-encoded pictures.
  static constexpr int quality = 80;

  // Counters of one attach() run.
  struct Report {
    int64_t items = 0;
    int64_t wanted = 0;
    int64_t ready = 0;
    int64_t removed = 0;
    int64_t withheld = 0;
    bool operator==(const Report&) const = default;
  };

  // The outcome of one download.
  enum class Fetch {
    saved,        // a picture is stored
    unavailable,  // the recorder answered without a usable picture
    failed,       // the download or the storing failed
  };

  // Time-outs of the picture downloads.
  struct Session {
    double requestTimeout = Bound::kFrameIdleSeconds;       // without a byte
    double resourceTimeout = Bound::kFrameDownloadSeconds;  // for the whole download
  };

  explicit Thumbs(ScreenpipeClient& client, std::stop_token stop = {})
      : client(client), stop(std::move(stop)) {}

  // Where the summary line of a run goes.
  std::function<void(const std::string&)> log = [](const std::string&) {};
  // The recorder's address and token.
  ScreenpipeClient& client;
  Session session;
  NowFn now = Clock::now;
  // How a download waits before its one retry.
  SleepFn sleep = Sleep::wait;
  // Ends downloads and waits.
  std::stop_token stop;

  // <support>/frames/<id>.jpg
  static std::filesystem::path fileURL(int64_t frameID);
  // "frames/<id>.jpg"
  static std::string relativePath(int64_t frameID);

  // Attaches pictures to the first evidences of every item of the store's day file
  // (those on disk first, then downloads within 45 s), deletes withheld and old
  // pictures. Never throws.
  Report attach(TodayStore& store);
  // Downloads one frame's picture into fileURL(). Never throws.
  Fetch fetch(int64_t frameID);

  // The picture as JPEG bytes at most Bound::kFrameSide pixels on the longer side: a complete
  // JPEG small enough comes back unchanged, anything else that decodes is
  // re-encoded. Nothing when the bytes are no decodable picture.
  static std::optional<std::string> jpegData(std::string_view bytes);
  // A cheap test that bytes are a whole JPEG: FF D8 FF first, FF D9 among the last 64.
  static bool looksComplete(std::string_view bytes);
  // The file holds a whole, decodable JPEG.
  static bool isValidJPEG(const std::filesystem::path& file);
  // Deletes the pictures the store's day file does not cite that are older than
  // maxAge; returns how many it deleted. Deletes nothing without a day file.
  static int64_t cleanUp(const TodayStore& store, Date now);

 private:
  std::optional<Fetch> fetchOnce(int64_t frameID, bool firstAttempt);
};

}  // namespace tidewell
