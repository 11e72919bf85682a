// Withheld: the frames whose pictures must never be shown or sent: frames on whose
// screen text a credential was seen, and frames whose text could not be read. Two
// layers: withheld-frames.json in the support folder (written by the detection pass,
// read by everyone who shows or sends frames) and a verdict per frame kept in memory
// for the life of the process, so a frame is examined at most once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json_fwd.h"
#include "day/clock.h"

namespace tidewell {

class ScreenpipeClient;

class Withheld {
 public:
  using LogFn = std::function<void(const std::string& line)>;

  // The content of withheld-frames.json; both lists sorted ascending.
  struct Record {
    std::vector<int64_t> secret;
    std::vector<int64_t> unknown;

    static Record fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Record&) const = default;
  };

  // Guards looked() and the frames not written (see record) and nothing else; never
  // held across a file read or a lookup.
  static std::mutex& lock();
  // Verdict per frame id (true: its text holds a credential); only grows.
  static std::map<int64_t, bool>& looked();

  // <support>/withheld-frames.json
  static std::filesystem::path path();
  // The stored record: empty when the file is missing (and a list when its key is),
  // nothing when it exists but cannot be read or decoded.
  static std::optional<Record> load();
  // What can be read of the stored record, each list on its own: a list that is
  // missing or damaged is empty, and so are both when the file cannot be read.
  static Record stored();
  // Every frame never to show or send: both stored lists, the saved timeline's secret
  // frames and the frames this process could not write into the file.
  static std::set<int64_t> known();
  // The remembered verdict for a frame, if any.
  static std::optional<bool> remembered(int64_t frameID);
  // The verdict for one frame: remembered, else its screen text (read within 2 s of
  // `about`) scanned for credentials and remembered. Nothing, and nothing stored,
  // when no text could be read.
  static std::optional<bool> check(int64_t frameID, Date about, ScreenpipeClient& client);
  // Rewrites the file: secret = (stored secret ∪ `secret`) ∩ `keeping`; unknown =
  // (`unknown` ∩ `keeping`) minus `secret`. Removes it when both are empty. A file
  // that cannot be read or decoded is moved aside to withheld-frames.json.bad (what
  // can still be read of its secret list is kept) and replaced. A failure goes to `log`,
  // and the frames it could not write (`secret` and `unknown`) stay withheld by known()
  // for the life of the process.
  static void record(const std::vector<int64_t>& secret, const std::vector<int64_t>& unknown,
                     const std::set<int64_t>& keeping, const LogFn& log = {});
};

}  // namespace tidewell
