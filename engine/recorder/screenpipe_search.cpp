// The paged /search: slices, busy retries, the content-length ladder, halving of
// refused slices, page budgets, and the harvest of a detection window.
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/json_io.h"
#include "common/text.h"
#include "common/transport_error.h"
#include "recorder/recorder_wire.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {
namespace {

using std::chrono::milliseconds;

constexpr double kSliceSeconds = 1800;
// Refused slices longer than this are cut in two; shorter ones count as incomplete.
constexpr double kSplitSeconds = 480;
// Counted after the first request, so one page costs at most nine requests.
constexpr int kBusyRetries = 8;

Date plusSeconds(Date d, double seconds) {
  return d + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// The wait a busy answer asks for: its retry_after_ms within 0.3..5 s, else 1 s.
milliseconds busyWait(const std::string& body) {
  const Json reply = RecorderWire::parsed(body);
  if (reply.is_object()) {
    auto after = reply.find("retry_after_ms");
    if (after != reply.end() && after->is_number_integer()) {
      // Parsed whole numbers that are not negative come back unsigned.
      const int64_t ms =
          after->is_number_unsigned()
              ? static_cast<int64_t>(std::min<uint64_t>(after->get<uint64_t>(), 5000))
              : after->get<int64_t>();
      // A hint of 100 waits 300 ms and one of 9000 waits 5000; a negative one is raised to 300
      // too.
      return milliseconds(std::clamp<int64_t>(ms, 300, 5000));
    }
  }
  return milliseconds(1000);
}

std::string utf8OrEmpty(const std::string& body) { return Text::isUtf8(body) ? body : ""; }

// A /search page that was neither read nor refused for size.
EngineError pageRefusal(const ScreenpipeClient::Reply& reply) {
  std::string message =
      "/search " + std::to_string(reply.status) + ": " + Text::prefix(utf8OrEmpty(reply.body), 200);
  // The kind matters to harvest: its audio pass swallows a screenpipeRefused but lets a 401 or 403
  // end the whole harvest.
  if (reply.status == 401 || reply.status == 403) return EngineError::screenpipe(message);
  return EngineError::screenpipeRefused(message);
}

// The items of a page that are read: all a page is asked for. A page that holds more
// is read on from there by the next one.
size_t taken(const Json& items) {
  return std::min<size_t>(items.size(), Bound::kRecorderPageItems);
}

// Appends the rows of a page's items that are read, their texts cut to `maxChars`
// characters; returns what they hold.
size_t appendRows(std::vector<RawRow>& rows, const Json& items, int64_t maxChars) {
  size_t bytes = 0;
  for (size_t i = 0; i < taken(items); ++i) {
    auto row =
        ScreenpipeClient::normalize(items[i], static_cast<size_t>(std::max<int64_t>(maxChars, 0)));
    // An item that makes no row is dropped here, yet callers still move their offset past it,
    // since they count with taken() and not with the rows.
    if (!row) continue;
    bytes += row->bytes();
    rows.push_back(std::move(*row));
  }
  return bytes;
}

// Moves the rows that pass `keep` to the end of `to`, and lets `from` go.
template <class Keep>
void moveRows(std::vector<RawRow>& from, std::vector<RawRow>& to, Keep keep) {
  for (RawRow& row : from) {
    if (keep(row)) to.push_back(std::move(row));
  }
  // The swap frees the buffer at once, where clear() would keep its capacity; harvest empties its
  // three lists this way while the merged one fills.
  std::vector<RawRow>().swap(from);
}

// Halves a slice's page quota when the slice is cut in two, never below 2: 30 goes to 15, 7, 3 and
// then 2. No quota stays no quota.
std::optional<int64_t> halfQuota(std::optional<int64_t> quota) {
  if (!quota) return std::nullopt;
  return *quota > 3 ? *quota / 2 : 2;
}

// Pages a slice of the audio pass may use, from the number of slices.
int64_t audioPagesPerSlice(int64_t slices) {
  // Up to 66 slices the total stays within 400 pages: 13 slices get 30 each (390), 14 get 28
  // (392), 66 get 6 (396). Beyond that each slice still gets 6, so 100 slices may use 600.
  if (slices <= 13) return 30;
  if (slices <= 66) return 400 / slices;
  return 6;
}

bool keptUiEvent(const RawRow& row) {
  return row.eventType == "window_focus" || row.eventType == "app_switch" ||
         row.eventType == "text";
}

}  // namespace

// Cuts the window from its end backwards, so the newest slice comes first and the oldest may be
// short: 0..4000 s at 1800 gives 2200..4000, 400..2200 and 0..400. An empty window still gives one
// pair. The length must be above zero, or the cursor never moves back.
std::vector<std::pair<Date, Date>> ScreenpipeClient::slices(Date from, Date to, double length) {
  std::vector<std::pair<Date, Date>> out;
  Date cursor = to;
  while (cursor > from) {
    Date start = std::max(plusSeconds(cursor, -length), from);
    out.emplace_back(start, cursor);
    cursor = start;
  }
  if (out.empty()) out.emplace_back(from, to);
  return out;
}

// The text lengths to try in turn: 5000 gives 5000, 2000, 400; 1000 gives 1000, 400; 300 stays
// alone. The first entry is there for any n, which readSlice relies on.
std::vector<int64_t> ScreenpipeClient::ladder(int64_t n) {
  std::vector<int64_t> out{n};
  if (n > 2000) out.push_back(2000);
  if (n > 400) out.push_back(400);
  return out;
}

bool ScreenpipeClient::isBudgetRefusal(long status, std::string_view body) {
  if (status != 500 || !Text::isUtf8(body)) return false;
  return Text::lower(body).find("payload budget") != std::string::npos;
}

// Repeats a busy request after the wait its answer asks for, checking for a stop before each wait.
// When the retries run out the busy reply itself is returned, and callers handle it like any other
// status that is not 200.
ScreenpipeClient::Reply ScreenpipeClient::page(const Query& query) {
  Reply reply = get("/search", query);
  for (int retries = 0; RecorderWire::isBusy(reply.status); ++retries) {
    if (retries == kBusyRetries) break;
    checkStop();
    sleep(busyWait(reply.body), stop_);
    reply = get("/search", query);
  }
  return reply;
}

// Reads one slice page by page until an empty page, a refusal, the page limit or the byte limit.
// It counts pagesLeft down for the caller, and the flags in the result say which limit ended it;
// rows read before that stay in the result unless they were handed on.
ScreenpipeClient::SliceRead ScreenpipeClient::readSlice(const std::string& contentType, Date a,
                                                        Date b, int64_t& pagesLeft,
                                                        const std::vector<int64_t>& ladder,
                                                        const Holding& holding, size_t bytesLeft) {
  SliceRead out;
  if (pagesLeft < 1) return out;
  int64_t offset = 0;
  size_t step = 0;
  size_t held = 0;  // what the rows not yet handed on cost
  for (;;) {
    checkStop();
    Reply reply = page(RecorderWire::searchKeys(contentType, a, b, offset, ladder[step]));
    // A page refused for size is asked again at the same offset with shorter texts. The step never
    // goes back, so later pages of this slice start at the shorter length.
    while (isBudgetRefusal(reply.status, reply.body) && step + 1 < ladder.size()) {
      ++lastHarvest.shrunk;
      ++step;
      reply = page(RecorderWire::searchKeys(contentType, a, b, offset, ladder[step]));
    }
    if (isBudgetRefusal(reply.status, reply.body)) {
      out.refused = true;
      return out;
    }
    if (reply.status != 200) throw pageRefusal(reply);
    std::string why;
    const Json body = RecorderWire::parsed(reply.body, &why);
    // Measured before the reply is emptied, as the cost below needs it.
    const size_t sent = reply.body.size();
    reply = {};  // read: only its tree is held while its rows are made
    const Json* items = RecorderWire::items(body);
    if (!items)
      throw EngineError::screenpipe("bad /search payload" + (why.empty() ? "" : ": " + why));
    if (items->empty()) return out;
    --pagesLeft;
    // A page costs the larger of what was sent and what its rows hold, so items that made no row
    // still count against the limits.
    const size_t cost = std::max(sent, appendRows(out.rows, *items, ladder[step]));
    out.bytes += cost;
    held += cost;
    offset += static_cast<int64_t>(taken(*items));
    // Checked before the byte limit, so a slice that meets both on one page ends as capped or
    // plain, not as over budget. Only a full last page counts as capped.
    if (pagesLeft <= 0) {
      out.capped = static_cast<int64_t>(items->size()) >= Bound::kRecorderPageItems;
      return out;
    }
    // Whichever is smaller stops the slice: its own limit or what is left for the whole search.
    // The check follows the page, so the last page may overshoot.
    if (out.bytes >= std::min(holding.sliceBytes, bytesLeft)) {
      out.overBudget = true;
      return out;
    }
    if (holding.take && held >= holding.pieceBytes) {
      (*holding.take)(std::exchange(out.rows, {}));
      out.handedOn = true;
      held = 0;
    }
  }
}

// Collects the rows of all slices in one list. With pieceBytes at SIZE_MAX no slice is handed on
// early, so a refused one can still be cut and read again without its rows turning up twice.
std::vector<RawRow> ScreenpipeClient::search(const std::string& contentType, Date from, Date to,
                                             int64_t maxPages, int64_t maxContentLength,
                                             std::optional<int64_t> perSlice, size_t maxBytes) {
  std::vector<RawRow> rows;
  const RowSink keep = [&rows](std::vector<RawRow>&& slice) {
    rows.insert(rows.end(), std::make_move_iterator(slice.begin()),
                std::make_move_iterator(slice.end()));
  };
  readSlices(contentType, from, to, maxPages, maxContentLength, perSlice, maxBytes,
             {sliceBytes, SIZE_MAX, &keep});
  return rows;
}

// Passes rows on as they are read, so only about pieceBytes of them wait here. A slice has no
// limit of its own, only maxBytes for the whole search. The sink also gets what remains at the end
// of a slice, which may be an empty list.
void ScreenpipeClient::searchInPieces(const std::string& contentType, Date from, Date to,
                                      int64_t maxPages, int64_t maxContentLength, size_t maxBytes,
                                      size_t pieceBytes, const RowSink& take) {
  readSlices(contentType, from, to, maxPages, maxContentLength, std::nullopt, maxBytes,
             {SIZE_MAX, pieceBytes, &take});
}

// Works through the slices newest first while pages and bytes last, hands the rows to the sink and
// records in lastHarvest what was cut short. The counters are added to, not reset.
void ScreenpipeClient::readSlices(const std::string& contentType, Date from, Date to,
                                  int64_t maxPages, int64_t maxContentLength,
                                  std::optional<int64_t> perSlice, size_t maxBytes,
                                  const Holding& holding) {
  struct Slice {
    Date a, b;
    std::optional<int64_t> quota;
  };
  std::deque<Slice> queue;
  for (const auto& [a, b] : slices(from, to, kSliceSeconds)) queue.push_back({a, b, perSlice});
  const std::vector<int64_t> lengths = ladder(maxContentLength);
  int64_t budget = maxPages;
  size_t bytesLeft = maxBytes;

  while (!queue.empty() && budget > 0 && bytesLeft > 0) {
    const Slice slice = queue.front();
    queue.pop_front();
    ++lastHarvest.slices;
    int64_t pages = slice.quota ? std::min(*slice.quota, budget) : budget;
    const int64_t before = pages;
    SliceRead read = readSlice(contentType, slice.a, slice.b, pages, lengths, holding, bytesLeft);
    const int64_t used = before - pages;

    // A slice that handed rows on is not read again in halves: the rest of it is left.
    if (read.refused && !read.handedOn && Clock::seconds(slice.b, slice.a) > kSplitSeconds) {
      // The rows read so far are dropped, as both halves are read afresh. A slice of 1800 s
      // becomes 900 and then 450, which is under the split limit and counts as incomplete if
      // refused again.
      const Date mid = slice.a + (slice.b - slice.a) / 2;
      const auto quota = halfQuota(slice.quota);
      // The older half goes in first, so the newer one ends up in front and the newest-first order
      // holds.
      queue.push_front({slice.a, mid, quota});
      queue.push_front({mid, slice.b, quota});
      ++lastHarvest.splits;
      continue;
    }
    if (read.refused || read.overBudget)
      ++lastHarvest.incomplete;
    else if (slice.quota && read.capped)
      ++lastHarvest.sampled;
    if (read.overBudget) ++lastHarvest.overBudget;
    budget -= used;
    // The last page can overshoot, and without the min the unsigned remainder would wrap to a huge
    // budget.
    bytesLeft -= std::min(bytesLeft, read.bytes);
    lastHarvest.bytes += static_cast<int64_t>(read.bytes);
    (*holding.take)(std::move(read.rows));
  }
  // Each slice never reached counts as incomplete. If the pages ran out just as the queue emptied,
  // the last slice may have more, so one is added, but not for a search with quotas.
  if (!queue.empty())
    lastHarvest.incomplete += static_cast<int64_t>(queue.size());
  else if (!perSlice && budget <= 0)
    ++lastHarvest.incomplete;
}

// Runs the screen, audio and input passes in turn and merges them by time. The reset comes first
// because all three passes add to the same counters.
std::vector<RawRow> ScreenpipeClient::harvest(Date from, Date to) {
  lastHarvest = {};
  std::vector<RawRow> screen = search("all", from, to, Bound::kHarvestScreenPages,
                                      Bound::kCapturedTextChars, std::nullopt, harvestBytes.screen);
  // No rows is an error only when something was left unread; a window read to its end may be
  // empty.
  if (screen.empty() && lastHarvest.incomplete >= 1)
    throw EngineError::screenpipeRefused("/search kept refusing the pages (response too large)");

  const auto slicesInWindow = static_cast<int64_t>(slices(from, to, kSliceSeconds).size());
  const int64_t perSlice = audioPagesPerSlice(slicesInWindow);
  std::vector<RawRow> audio;
  const auto audioStart = std::chrono::steady_clock::now();
  try {
    audio = search("audio", from, to, perSlice * slicesInWindow, Bound::kCapturedTextChars,
                   perSlice, harvestBytes.audio);
  } catch (const EngineError& e) {
    // A refusal or a timeout costs only the audio: the list stays empty and the harvest counts one
    // more incomplete. Other errors end the harvest, as do errors in the screen and input passes.
    if (e.kind() != EngineError::Kind::screenpipeRefused) throw;
    ++lastHarvest.incomplete;
  } catch (const TransportError& e) {
    if (!e.timedOut()) throw;
    ++lastHarvest.incomplete;
  }
  lastHarvest.audioRows = static_cast<int64_t>(audio.size());
  lastHarvest.audioSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - audioStart).count();

  std::vector<RawRow> ui = search("input", from, to, Bound::kHarvestUiEventPages,
                                  Bound::kUiEventTextChars, std::nullopt, harvestBytes.input);

  std::vector<RawRow> rows;
  rows.reserve(screen.size() + audio.size() + ui.size());
  // The first pass asks for "all", so rows of other kinds are dropped here; audio and input come
  // from their own passes.
  moveRows(screen, rows, [](const RawRow& r) { return r.kind == RawRow::Kind::screen; });
  moveRows(audio, rows, [](const RawRow&) { return true; });
  moveRows(ui, rows, keptUiEvent);
  // Being stable, the sort keeps rows of equal time in the order they were added: screen, audio,
  // input.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const RawRow& x, const RawRow& y) { return x.date < y.date; });
  return rows;
}

// Pages through the whole window as one, without slices or shorter retries. The cut flag tells the
// caller that the rows may not be all there are.
ScreenpipeClient::QueryRows ScreenpipeClient::searchQuery(const std::string& contentType, Date from,
                                                          Date to, int64_t maxPages,
                                                          int64_t maxContentLength,
                                                          const Query& filters) {
  if (maxPages < 0) throw std::invalid_argument("searchQuery needs a page count of 0 or more");
  QueryRows out;
  int64_t offset = 0;
  bool full = false;  // the last page read was full: the recorder may hold more
  for (int64_t n = 0; n < maxPages; ++n) {
    Query query = RecorderWire::searchKeys(contentType, from, to, offset, maxContentLength);
    query.insert(filters.begin(), filters.end());  // the base keys stay where both have one
    const Reply reply = page(query);
    const std::string status = "/search " + std::to_string(reply.status);
    if (reply.status == 401 || reply.status == 403) throw EngineError::screenpipe(status);
    if (reply.status != 200) {
      // A size refusal keeps the rows already read and marks them cut. On the first page, or with
      // any other status, it throws.
      if (!isBudgetRefusal(reply.status, reply.body) || out.rows.empty())
        throw EngineError::screenpipeRefused(status);
      out.cut = true;
      return out;
    }
    const Json body = RecorderWire::parsed(reply.body);
    const Json* items = RecorderWire::items(body);
    out.cut = !items;  // an unreadable page ends the search
    if (!items || items->empty()) return out;
    appendRows(out.rows, *items, maxContentLength);
    offset += static_cast<int64_t>(taken(*items));
    full = items->size() >= static_cast<size_t>(Bound::kRecorderPageItems);
  }
  // Reached only when the page count runs out, so a full last page means more may follow. With
  // maxPages 0 the result is empty and not cut.
  out.cut = full;
  return out;
}

}  // namespace tidewell
