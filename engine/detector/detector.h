// Detector: one detection pass, which turns the captured day into checked, merged
// unfinished items and saves them as the day file. The live engine builds a fresh
// one per refresh with the recorder client, the model backend and the day-file
// store; the checks the pass makes live in their own namespaces (ProposalChecks,
// SecondReader, FrameChecks, CarriedItems, DayMerge).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "common/transport_error.h"
#include "day/clock.h"
#include "day/timeline.h"
#include "day/today_file.h"
#include "detector/carried.h"
#include "recorder/raw_row.h"

namespace tidewell {

class LLMBackend;
class ScreenpipeClient;
class TodayStore;

class Detector {
 public:
  using LogFn = std::function<void(const std::string& line)>;
  // Reads the recorder's rows of a period; may throw like ScreenpipeClient::harvest.
  using HarvestFn = std::function<std::vector<RawRow>(Date from, Date to)>;
  // Condenses one stretch of capture for the re-check, keeping or dropping chat echoes.
  using StretchCondenser = std::function<Timeline(const std::vector<RawRow>& rows, Date from,
                                                  Date to, bool keepChatEchoes)>;
  // Receives the pass's progress (0 to 1); never fails.
  using StageFn = std::function<void(double progress)>;

  // The pass reads and writes the day file through `store`; `stop` ends its model
  // calls with Cancelled.
  Detector(std::shared_ptr<ScreenpipeClient> client, std::shared_ptr<const LLMBackend> backend,
           TodayStore& store, std::stop_token stop = {});

  // Receives every log line of the pass; drops them until the owner sets it.
  LogFn log = [](const std::string&) {};
  // The recorder: health, harvest, call list, active minutes and frame texts.
  std::shared_ptr<ScreenpipeClient> client;
  // The model: the detection call and the second reader.
  std::shared_ptr<const LLMBackend> backend;
  // When false the re-check of earlier items does nothing.
  bool recheckStale = true;
  // When set, reads the rows for the re-check of earlier items in place of the client.
  HarvestFn harvester;
  // Observed by every model call of the pass.
  std::stop_token stopToken;
  // How the re-check condenses a stretch.
  StretchCondenser condenseStretch = CarriedItems::condenseForRecheck;
  // Where the pass reads the time (the re-check's budget, the frame check's deadline).
  NowFn clock = Clock::now;

  // A recorder request of the pass that got no answer; its code stays "network",
  // but the day file blames the recorder, not the model.
  class RecorderTransportError : public TransportError {
   public:
    using TransportError::TransportError;
  };

  // One detection pass over `from`–`to` (`to` defaults to now, `from` to `hours`
  // before it): the day file it built. With `write`, the day files of the pass are
  // saved; a failure saves an "error" file that keeps the previous items, then is
  // thrown again.
  TodayFile run(double hours, std::optional<Date> from, std::optional<Date> to, bool write);
  // The pass up to the model call: recorder health, harvest, condensing and the
  // exits for a recorder that does not answer and a day still warming up.
  TodayFile detect(double hours, std::optional<Date> from, std::optional<Date> to, bool write);
  // The model call and everything after it: done claims, checks, second reader,
  // frame checks and, with `write`, the re-check, the merge and the saves.
  TodayFile analyze(const Timeline& timeline, const std::string& text, TodayFile::Stats stats,
                    const std::vector<std::string>& window, Date start, Date end,
                    const std::string& health, Date t0, bool write,
                    const std::map<int64_t, Date>& frameDates, const StageFn& stage);

  // Judges the carried items made under earlier rules against capture read again
  // around their evidence, within `budget` seconds. A failed read only skips its
  // stretch; only a stop request ends it, with Cancelled.
  CarriedItems::Rechecked recheckCarried(const std::vector<Item>& fresh,
                                         const std::set<std::string>& excluding, Date now,
                                         double budget);

 private:
  // Merges `fresh` with the day file as it is now and saves the result, read and
  // written in one step under the store's lock; `finish`, when given, has the last
  // word on the merged file before it is saved.
  TodayFile saveMerged(const TodayFile& fresh, const std::set<std::string>& finished = {},
                       const std::set<std::string>& retired = {},
                       const std::set<std::string>& verified = {},
                       const std::function<void(TodayFile&)>& finish = {}) const;
  // The re-check's judgement of one stretch of capture; nothing when the stretch
  // could not be read or holds no screen text.
  std::optional<CarriedItems::Support> judgeStretch(const Item& item, Date from, Date to);
  std::vector<RawRow> harvestStretch(Date from, Date to);

  TodayStore& store_;
};

}  // namespace tidewell
