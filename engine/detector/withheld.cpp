#include "detector/withheld.h"

#include <stdexcept>
#include <system_error>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "common/secrets.h"
#include "day/paths.h"
#include "day/timeline.h"
#include "recorder/screenpipe_client.h"

namespace tidewell {

namespace {

// The frame ids under `key`: none when the key is missing.
std::vector<int64_t> ids(const Json& j, const char* key) {
  if (!j.is_object()) throw std::invalid_argument("not an object");
  const auto it = j.find(key);
  if (it == j.end()) return {};
  const Json& list = *it;
  if (!list.is_array()) throw std::invalid_argument("not a list of frame ids");
  std::vector<int64_t> out;
  for (const Json& v : list) {
    const std::optional<int64_t> id = JsonIO::wholeNumber(v);
    if (!id) throw std::invalid_argument("not a frame id");
    out.push_back(*id);
  }
  return out;
}

}  // namespace

Withheld::Record Withheld::Record::fromJson(const Json& j) {
  return {ids(j, "secret"), ids(j, "unknown")};
}

Json Withheld::Record::toJson() const { return Json{{"secret", secret}, {"unknown", unknown}}; }

std::mutex& Withheld::lock() {
  static std::mutex m;
  return m;
}

std::map<int64_t, bool>& Withheld::looked() {
  static std::map<int64_t, bool> verdicts;
  return verdicts;
}

std::filesystem::path Withheld::path() { return Paths::support() / "withheld-frames.json"; }

namespace {

// The file's JSON: an empty object when the file is missing, nothing when it
// cannot be read or parsed.
std::optional<Json> storedJson() {
  try {
    return JsonFile::read(Withheld::path(), Bound::kWithheldBytes).value_or(Json::object());
  } catch (const JsonShapeError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<Withheld::Record> Withheld::load() {
  const auto j = storedJson();
  if (!j) return std::nullopt;
  try {
    return Record::fromJson(*j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Withheld::Record Withheld::stored() {
  const Json j = storedJson().value_or(Json::object());
  // Each list on its own: a damaged one does not void the other.
  auto list = [&j](const char* key) {
    try {
      return ids(j, key);
    } catch (const std::exception&) {
      return std::vector<int64_t>{};
    }
  };
  return {list("secret"), list("unknown")};
}

std::set<int64_t> Withheld::known() {
  const Record r = stored();
  std::set<int64_t> out(r.secret.begin(), r.secret.end());
  out.insert(r.unknown.begin(), r.unknown.end());
  if (auto timeline = Timeline::load(); timeline && timeline->secretFrames)
    out.insert(timeline->secretFrames->begin(), timeline->secretFrames->end());
  return out;
}

std::optional<bool> Withheld::remembered(int64_t frameID) {
  std::lock_guard guard(lock());
  const auto it = looked().find(frameID);
  if (it == looked().end()) return std::nullopt;
  return it->second;
}

std::optional<bool> Withheld::check(int64_t frameID, Date about, ScreenpipeClient& client) {
  if (auto verdict = remembered(frameID)) return verdict;
  const auto text = client.frameText(frameID, about, 2.0);
  if (!text) return std::nullopt;
  const bool secret = Secrets::scan(*text).count > 0;
  std::lock_guard guard(lock());
  looked()[frameID] = secret;
  return secret;
}

namespace {

void say(const Withheld::LogFn& log, const std::string& line) {
  if (log) log(line);
}

// Moves a file that cannot be read or decoded aside, so that replacing it loses nothing.
void keepAside(const Withheld::LogFn& log) {
  try {
    const auto bad = Files::keepAside(Withheld::path());
    say(log, "withheld frames: damaged file kept as " + bad.filename().string());
  } catch (const FileError& e) {
    say(log, std::string("withheld frames: damaged file not moved aside: ") + e.what());
  }
}

}  // namespace

void Withheld::record(const std::vector<int64_t>& secret, const std::vector<int64_t>& unknown,
                      const std::set<int64_t>& keeping, const LogFn& log) {
  const Record before = stored();
  if (!load()) keepAside(log);
  std::set<int64_t> keptSecret, keptUnknown;
  for (const auto* list : {&before.secret, &secret})
    for (int64_t id : *list)
      if (keeping.count(id)) keptSecret.insert(id);
  const std::set<int64_t> given(secret.begin(), secret.end());
  for (int64_t id : unknown)
    if (keeping.count(id) && !given.count(id)) keptUnknown.insert(id);
  std::error_code ec;
  if (keptSecret.empty() && keptUnknown.empty()) {
    std::filesystem::remove(path(), ec);
    return;
  }
  const Record next{{keptSecret.begin(), keptSecret.end()},
                    {keptUnknown.begin(), keptUnknown.end()}};
  try {
    Files::ensureDir(Paths::support());
    Files::writeAtomic(path(), next.toJson().dump());
  } catch (const std::exception& e) {
    say(log, std::string("withheld frames: not written: ") + e.what());
  }
}

}  // namespace tidewell
