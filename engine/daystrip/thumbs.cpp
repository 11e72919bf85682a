/*
 * Downloads frame pictures from the recorder, stores them as JPEG files named by frame number, and
 * links them to the evidences of the day's items. attach() drives a run: it deletes pictures of
 * withheld frames, links what is already on disk, downloads what is missing within limits of time
 * and failures, and finally clears out old files. fetch() makes up to two attempts, and jpegData()
 * decides whether a body is stored as received or encoded anew. The picture stage of the day strip
 * uses the same folder, fetch() and isValidJPEG().
 */
#include "daystrip/thumbs.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "common/bounds.h"
#include "common/files.h"
#include "common/http.h"
#include "common/jpeg.h"
#include "day/paths.h"
#include "day/today_store.h"
#include "daystrip/orientation.h"
#include "detector/withheld.h"
#include "privacy/privacy.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

// Seconds after the start of a run past which no download is started.
constexpr double kRunSeconds = 45;
// Failed downloads in a row after which a run starts no more.
constexpr int kMaxFailures = 3;

// The evidences' frames an item shows pictures of: among its first perItem
// evidences, those with a frame, in an open place and not withheld, each once.
std::vector<int64_t> chosenFrames(const Item& item, const std::set<int64_t>& withheld,
                                  std::set<int64_t>* withheldSeen) {
  std::vector<int64_t> chosen;
  // The limit counts evidences, not pictures: one that is skipped below still uses up a place.
  const size_t n = std::min(item.evidence.size(), Thumbs::perItem);
  for (size_t i = 0; i < n; ++i) {
    const Evidence& e = item.evidence[i];
    if (!e.frame_id || *e.frame_id < 1) continue;
    if (Privacy::classify(e.app, "", "").kind != Privacy::Verdict::Kind::open) continue;
    if (withheld.count(*e.frame_id)) {
      // A set, so a frame cited by several items is counted once in the report.
      if (withheldSeen) withheldSeen->insert(*e.frame_id);
      continue;
    }
    // Drops duplicates while keeping the order of the evidences.
    if (std::find(chosen.begin(), chosen.end(), *e.frame_id) == chosen.end())
      chosen.push_back(*e.frame_id);
  }
  return chosen;
}

// The thumb of every evidence of the item: its picture when its frame is chosen and
// ready, else none.
std::vector<std::optional<std::string>> thumbsFor(const Item& item,
                                                  const std::vector<int64_t>& chosen,
                                                  const std::map<int64_t, bool>& ready) {
  // Holds one entry per evidence, matched by position in applyThumbs. An evidence past perItem
  // still gets a picture if it cites a chosen frame. A frame now withheld gets none, which clears
  // a thumb stored earlier.
  std::vector<std::optional<std::string>> out;
  for (const Evidence& e : item.evidence) {
    const bool shown = e.frame_id &&
                       std::find(chosen.begin(), chosen.end(), *e.frame_id) != chosen.end() &&
                       ready.count(*e.frame_id) && ready.at(*e.frame_id);
    out.push_back(shown ? std::optional(Thumbs::relativePath(*e.frame_id)) : std::nullopt);
  }
  return out;
}

std::vector<std::optional<std::string>> currentThumbs(const Item& item) {
  std::vector<std::optional<std::string>> out;
  for (const Evidence& e : item.evidence) out.push_back(e.thumb);
  return out;
}

void applyThumbs(TodayStore& store, const std::string& id,
                 const std::vector<std::optional<std::string>>& thumbs) {
  try {
    store.update(id, [&](Item& item) {
      // Stops at the shorter of the two lists, as the stored item may no longer have the evidences
      // it had when the thumbs were worked out.
      for (size_t i = 0; i < item.evidence.size() && i < thumbs.size(); ++i)
        item.evidence[i].thumb = thumbs[i];
    });
  } catch (const std::exception&) {
    // The item has gone, or the write failed: the next refresh tries again.
  }
}

std::optional<Date> modified(const std::filesystem::path& file) {
  // stat() reports failure by its return value, so a file that has vanished gives nothing instead
  // of throwing.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Clock::fromTimespec(st.st_mtim);
}

}  // namespace

std::filesystem::path Thumbs::fileURL(int64_t frameID) {
  return Paths::frames() / (std::to_string(frameID) + ".jpg");
}

std::string Thumbs::relativePath(int64_t frameID) {
  // Must stay in step with fileURL and with cleanUp, which compares "frames/" plus the file name
  // with the stored thumbs.
  return "frames/" + std::to_string(frameID) + ".jpg";
}

bool Thumbs::looksComplete(std::string_view bytes) {
  if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8 || static_cast<unsigned char>(bytes[2]) != 0xFF)
    return false;
  // The end marker FF D9 is looked for in the last 64 bytes instead of at the very end, which
  // allows a little trailing data. For 100 bytes the search starts at index 36.
  const size_t from = bytes.size() > 64 ? bytes.size() - 64 : 0;
  for (size_t i = from; i + 1 < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
        static_cast<unsigned char>(bytes[i + 1]) == 0xD9)
      return true;
  }
  return false;
}

// Gives nothing when the bytes do not decode. A complete picture within the size limit is kept
// byte for byte, with its metadata.
std::optional<std::string> Thumbs::jpegData(std::string_view bytes) {
  const std::optional<Image> image = Jpeg::decode(bytes, Bound::kFrameSide);
  if (!image) return std::nullopt;
  // The new file is built from pixels alone and loses the EXIF orientation, so the pixels are
  // turned upright first. Shrinking before turning leaves fewer pixels to move.
  if (std::max(image->width, image->height) > Bound::kFrameSide)
    return Jpeg::encode(
        Orientation::apply(Jpeg::shrink(*image, Bound::kFrameSide), Orientation::read(bytes)),
        quality);
  if (looksComplete(bytes)) return std::string(bytes);
  return Jpeg::encode(*image, quality);
}

bool Thumbs::isValidJPEG(const std::filesystem::path& file) {
  const auto bytes = Files::read(file, Bound::kFrameFileBytes);
  // Decoded at the smallest scale: every part of the file is still read.
  return bytes && looksComplete(*bytes) && Jpeg::decode(*bytes, 1).has_value();
}

Thumbs::Fetch Thumbs::fetch(int64_t frameID) {
  // An empty outcome means the recorder was busy. All other outcomes are final and are not
  // retried.
  if (auto outcome = fetchOnce(frameID, true)) return *outcome;
  try {
    sleep(std::chrono::seconds(1), stop);
  } catch (const std::exception&) {
    // A wait that throws ends the fetch without a second request.
    return Fetch::failed;
  }
  return fetchOnce(frameID, false).value_or(Fetch::failed);
}

// One attempt; nothing when the recorder was busy on the first attempt.
std::optional<Thumbs::Fetch> Thumbs::fetchOnce(int64_t frameID, bool firstAttempt) {
  // Outcomes steer the callers: `failed` adds to their count of failures in a row, while `saved`
  // and `unavailable` reset it.
  HttpResponse response;
  try {
    HttpRequest request;
    request.url = client.base() + "/frames/" + std::to_string(frameID);
    request.connectTimeout = session.requestTimeout;
    request.idleTimeout = session.requestTimeout;
    request.totalTimeout = session.resourceTimeout;
    request.maxBodyBytes = client.maxReplyBytes;
    request.headers = {{"Authorization", "Bearer " + client.token()},
                       {"X-Screenpipe-Client", "api"},
                       {"X-Screenpipe-Agent", "tidewell"}};
    response = Http::perform(request, stop);
  } catch (const std::exception&) {
    return Fetch::failed;
  }
  switch (response.status) {
    case 200:
      break;
    case 429:
    case 503:
      // Only the first attempt may answer with nothing, so fetch() retries once at most.
      if (firstAttempt) return std::nullopt;
      return Fetch::failed;
    case 401:
    case 403:
      // A refused token would be refused for the next frame too, so it counts towards the limit
      // that stops further downloads.
      return Fetch::failed;
    default:
      // The recorder answered but has no picture to give, as with 404. This says nothing against
      // trying other frames.
      return Fetch::unavailable;
  }
  const auto jpeg = jpegData(response.body);
  // A body that does not decode is a matter of this one frame, not of the connection.
  if (!jpeg) return Fetch::unavailable;
  try {
    Files::ensureDir(Paths::frames());
    // Written atomically, so a reader of the folder does not meet a half-written picture.
    Files::writeAtomic(fileURL(frameID), *jpeg, Bound::kFrameFileBytes);
  } catch (const std::exception&) {
    return Fetch::failed;
  }
  return Fetch::saved;
}

Thumbs::Report Thumbs::attach(TodayStore& store) {
  const Date deadline = now() + std::chrono::seconds(static_cast<int>(kRunSeconds));
  // A missing entry means not settled yet, false means tried in this run without success. The
  // first pass records successes only, which leaves the other frames open for the second.
  std::map<int64_t, bool> ready;
  std::set<int64_t> withheldSeen;
  int failures = 0;
  const std::set<int64_t> withheld = Withheld::known();
  // Done before linking, so a picture saved before its frame became withheld is gone from disk. A
  // file that does not exist is no error here.
  for (int64_t id : withheld) {
    std::error_code ec;
    std::filesystem::remove(fileURL(id), ec);
  }
  Report report;
  // The first pass links pictures already on disk without waiting for the network; the second may
  // download. Totals are taken in the second pass only, or they would be doubled.
  for (const bool downloading : {false, true}) {
    const std::shared_ptr<const TodayFile> file = store.day();
    if (!file) return Report{};
    if (downloading) report.items = static_cast<int64_t>(file->items.size());
    for (const Item& item : file->items) {
      const auto chosen = chosenFrames(item, withheld, downloading ? &withheldSeen : nullptr);
      for (int64_t frame : chosen) {
        // Items can share a frame, and each is checked or downloaded once per run.
        if (ready.count(frame)) continue;
        if (isValidJPEG(fileURL(frame))) {
          ready[frame] = true;
        } else if (downloading && failures < kMaxFailures && now() <= deadline) {
          const Fetch outcome = fetch(frame);
          ready[frame] = outcome == Fetch::saved;
          // Counts failures in a row: failed, failed, saved, failed leaves 1, and downloads go on.
          failures = outcome == Fetch::failed ? failures + 1 : 0;
        }
      }
      if (downloading) {
        report.wanted += static_cast<int64_t>(chosen.size());
        report.ready += std::count_if(chosen.begin(), chosen.end(),
                                      [&](int64_t f) { return ready.count(f) && ready.at(f); });
      }
      const auto thumbs = thumbsFor(item, chosen, ready);
      // Writes to the store only when a thumb has changed.
      if (thumbs != currentThumbs(item)) applyThumbs(store, item.id, thumbs);
    }
  }
  // Runs last, so that the thumbs just linked count as cited.
  report.removed = cleanUp(store, now());
  report.withheld = static_cast<int64_t>(withheldSeen.size());
  log("thumbs: " + std::to_string(report.ready) + "/" + std::to_string(report.wanted) +
      " frames ready, " + std::to_string(report.withheld) + " withheld (secret on screen), " +
      std::to_string(report.removed) + " old removed");
  return report;
}

// Deletes a picture only if no evidence of the day cites it and it is older than maxAge. Without a
// loaded day nothing is known to be cited, so nothing is removed.
int64_t Thumbs::cleanUp(const TodayStore& store, Date now) {
  const std::shared_ptr<const TodayFile> file = store.day();
  if (!file) return 0;
  std::set<std::string> cited;
  for (const Item& item : file->items)
    for (const Evidence& e : item.evidence)
      if (e.thumb) cited.insert(*e.thumb);
  std::error_code ec;
  std::filesystem::directory_iterator it(Paths::frames(), ec);
  if (ec) return 0;
  int64_t removed = 0;
  // On an error, increment(ec) turns the iterator into the end iterator, which ends the loop
  // without an exception.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.ends_with(".jpg") || cited.count("frames/" + name)) continue;
    const auto when = modified(it->path());
    // A file whose age cannot be read is kept. The age limit also spares recent pictures made for
    // the day strip, which no evidence has to cite.
    if (!when || Clock::seconds(now, *when) <= maxAge) continue;
    std::error_code removeError;
    // remove() returns false for a file that is already gone, so the count covers actual
    // deletions.
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

}  // namespace tidewell
