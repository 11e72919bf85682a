// ScreenpipeClient: the engine's only door to the local recorder (screenpipe). It
// finds the recorder's API token, sends authenticated requests to its local HTTP
// API, pages through its search into normalised rows, and reads its health,
// activity summaries and frames. A client is made from the configuration for one
// operation and serves one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounds.h"
#include "common/http.h"
#include "common/json_fwd.h"
#include "common/sleep.h"
#include "common/subprocess.h"
#include "day/clock.h"
#include "day/config.h"
#include "recorder/harvest_report.h"
#include "recorder/health.h"
#include "recorder/raw_row.h"

namespace tidewell {

struct MeetingInfo;
namespace FirstMinute {
struct Probe;
}

class ScreenpipeClient {
 public:
  // Query keys and values; a map, so they go out sorted by key.
  using Query = std::map<std::string, std::string>;
  struct Reply {
    std::string body;
    long status = 0;  // 0 when the answer was not HTTP
  };
  using FetchFn = std::function<Reply(const std::string& path, const Query& query)>;
  // Takes the rows of a search read in pieces, one piece at a time.
  using RowSink = std::function<void(std::vector<RawRow>&& rows)>;
  // What a filtered search read: its rows in the recorder's order, and whether it
  // stopped before the recorder's last match (its last page full, an unreadable page, or
  // a refusal for size after its first rows).
  struct QueryRows {
    std::vector<RawRow> rows;
    bool cut = false;
  };
  using FrameTextFn = std::function<std::optional<std::string>(int64_t frameID, Date about)>;

  // The bounds of an answer as JSON.
  static constexpr JsonIO::Bounds kReplyBounds{Bound::kRecorderReplyBytes, Bound::kReplyJsonValues};

  // `stop` ends every request, wait and tool run of the client with Cancelled.
  explicit ScreenpipeClient(const Config& config, std::stop_token stop = {});

  // The recorder's API address; paths are appended to it as they are.
  const std::string& base() const { return base_; }

  // Polled by the paged search; true ends it with EngineError::screenpipe("stopped").
  std::function<bool()> shouldStop;
  // When set, answers `get` and every search page in place of the network.
  FetchFn fetchOverride;
  // When set, answers `frameText` without a request.
  FrameTextFn frameTextOverride;
  // How the client waits between retries.
  SleepFn sleep = Sleep::wait;
  // Seconds without a byte before a request is abandoned.
  double requestTimeout = Bound::kRecorderIdleSeconds;
  // Seconds a whole request may take, and the bytes of an answer read at most; a
  // request past either fails with EngineError::screenpipe.
  double requestLimit = Bound::kRecorderRequestSeconds;
  size_t maxReplyBytes = Bound::kRecorderReplyBytes;
  // Seconds each command-line tool gets to print the token, on this clock.
  double toolTimeout = 20;
  SteadyNowFn toolClock = std::chrono::steady_clock::now;
  // What the reads of the recorder may cost, in bytes. A page costs the larger of
  // its own size and what the rows it gave hold; a slice of a search, which holds its
  // rows until it returns, stops once it has cost `sliceBytes`, each pass of a harvest
  // once it has cost its share. A read stopped so keeps its rows and counts as
  // incomplete and over budget. A search in pieces holds no slice whole and has no
  // slice budget, only its own total.
  struct HarvestBytes {
    size_t screen = Bound::kHarvestScreenBytes;
    size_t audio = Bound::kHarvestAudioBytes;
    size_t input = Bound::kHarvestUiEventBytes;
  };
  size_t sliceBytes = Bound::kHarvestSliceBytes;
  HarvestBytes harvestBytes;
  // Counters of the last harvest, and of every search since.
  HarvestReport lastHarvest;

  // --- Connection, token and requests ---

  // The recorder's token: the configured one, else the first its command-line tool
  // prints, else $SCREENPIPE_LOCAL_API_KEY; EngineError::noScreenpipeToken otherwise.
  // Blocks while candidate tools run.
  std::string token();
  // One authenticated GET; any status is returned, not raised.
  Reply get(const std::string& path, const Query& query);
  // One authenticated GET (retried once after 800 ms when busy) whose answer must be
  // a JSON object.
  Json json(const std::string& path, const Query& query);

  // --- Search paging and harvest ---

  // The rows of a period read slice by slice (newest first), within `maxPages` pages
  // and `maxBytes` overall and `perSlice` pages a slice when given. Updates lastHarvest.
  std::vector<RawRow> search(const std::string& contentType, Date from, Date to, int64_t maxPages,
                             int64_t maxContentLength,
                             std::optional<int64_t> perSlice = std::nullopt,
                             size_t maxBytes = SIZE_MAX);
  // The rows of a period as search() reads them, without `perSlice` and the slice
  // budget: each slice is read within the pages and `maxBytes` left, and its rows are
  // handed to `take` once those held cost `pieceBytes`, and at the slice's end. So at
  // most a piece and a page are held at once. A slice refused for size after handing
  // rows on is not read again in halves: the rest of it counts as incomplete. Updates
  // lastHarvest.
  void searchInPieces(const std::string& contentType, Date from, Date to, int64_t maxPages,
                      int64_t maxContentLength, size_t maxBytes, size_t pieceBytes,
                      const RowSink& take);
  // Screen text, audio and UI events of a period sorted by time; resets lastHarvest.
  std::vector<RawRow> harvest(Date from, Date to);
  // One unsliced paged search with extra query keys. A negative page count is refused
  // with std::invalid_argument.
  QueryRows searchQuery(const std::string& contentType, Date from, Date to, int64_t maxPages,
                        int64_t maxContentLength, const Query& filters = {});

  // Contiguous (start, end) slices of `length` seconds, newest first.
  static std::vector<std::pair<Date, Date>> slices(Date from, Date to, double length);
  // The content lengths tried for a requested one: n, then 2000 and 400 when smaller.
  static std::vector<int64_t> ladder(int64_t n);
  // A 500 whose body mentions the payload budget.
  static bool isBudgetRefusal(long status, std::string_view body);
  // One /search item as a row, or nothing when it has no type, content or time; its
  // captured text is cut to `maxChars` characters.
  static std::optional<RawRow> normalize(const Json& item, size_t maxChars = SIZE_MAX);

  // --- Health, activity summary and frames ---

  // Never throws: "unreachable" when the recorder does not answer.
  Health health();
  // The recorder's summary of a period, or nothing.
  std::optional<Json> activitySummary(Date from, Date to,
                                      const std::optional<std::string>& q = std::nullopt);
  // The active minutes of a period, or nothing.
  std::optional<double> activeMinutes(Date from, Date to);
  // The frame's picture as <support>/frames/<id>.jpg, fetched once.
  std::filesystem::path frameJPG(int64_t frameID);
  // The screen text of one frame, looked up within `seconds` of `about`, or nothing.
  std::optional<std::string> frameText(int64_t frameID, Date about, double seconds);

  // --- Recent history ---

  // The newest screen rows between two moments as the recorder lists them (newest
  // first), at most `limit` clamped to 1..20, each with at most one character of
  // text; an empty list when the answer holds no rows, nothing when the request fails.
  std::optional<std::vector<Json>> newestScreenRows(Date since, Date before, int64_t limit);
  // The planner's questions answered by this client, which must outlive the probe.
  FirstMinute::Probe historyProbe();

  // --- Calls ---

  // The recorder's call list (at most `limit` calls); empty when it cannot be read.
  std::vector<MeetingInfo> meetings(int64_t limit);
  // Whether the recorder holds audio transcript from about `since` on (10 s before
  // it up to a minute after `now`). Never throws.
  bool transcriptReaches(Date since, Date now);

 private:
  struct SliceRead {
    std::vector<RawRow> rows;
    bool refused = false;
    bool capped = false;
    bool overBudget = false;
    bool handedOn = false;  // some of its rows went to the search's sink already
    size_t bytes = 0;       // what its pages cost
  };
  // How a search holds what it reads: a slice stops once it has cost `sliceBytes`; its
  // rows go to `take` at its end, and before whenever those held cost `pieceBytes`.
  struct Holding {
    size_t sliceBytes = SIZE_MAX;
    size_t pieceBytes = SIZE_MAX;
    const RowSink* take = nullptr;
  };

  HttpRequest request(const std::string& path, const Query& query, bool auth);
  // One request; an answer past the client's bounds is EngineError::screenpipe.
  Reply send(const std::string& path, const Query& query, bool auth);
  std::optional<std::string> toolToken();
  void checkStop() const;
  Reply page(const Query& query);
  SliceRead readSlice(const std::string& contentType, Date a, Date b, int64_t& pagesLeft,
                      const std::vector<int64_t>& ladder, const Holding& holding, size_t bytesLeft);
  // The slices of a period in turn, within `maxPages` pages and `maxBytes` overall.
  void readSlices(const std::string& contentType, Date from, Date to, int64_t maxPages,
                  int64_t maxContentLength, std::optional<int64_t> perSlice, size_t maxBytes,
                  const Holding& holding);

  std::string base_;
  std::optional<std::string> cachedToken_;
  std::stop_token stop_;
};

}  // namespace tidewell
