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

// The frames record() could not write, by the file they were for: withheld all the same
// for the life of the process. Guarded by Withheld::lock().
std::map<std::filesystem::path, std::set<int64_t>>& unwritten() {
  static std::map<std::filesystem::path, std::set<int64_t>> frames;
  return frames;
}

// The file's JSON as one read finds it (`found`): an empty object when the file is
// missing, nothing when it cannot be read or parsed.
std::optional<Json> storedJson(Files::Version& found) {
  try {
    return JsonFile::read(Withheld::path(), Bound::kWithheldBytes, found).value_or(Json::object());
  } catch (const JsonShapeError&) {
    return std::nullopt;
  }
}

// The record `j` holds, nothing when it holds none.
std::optional<Withheld::Record> decoded(const std::optional<Json>& j) {
  if (!j) return std::nullopt;
  try {
    return Withheld::Record::fromJson(*j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// What can be read of `j`, each list on its own: a damaged one does not void the other.
Withheld::Record readable(const std::optional<Json>& j) {
  const Json object = j.value_or(Json::object());
  auto list = [&object](const char* key) {
    try {
      return ids(object, key);
    } catch (const std::exception&) {
      return std::vector<int64_t>{};
    }
  };
  return {list("secret"), list("unknown")};
}

}  // namespace

std::optional<Withheld::Record> Withheld::load() {
  Files::Version found;
  return decoded(storedJson(found));
}

Withheld::Record Withheld::stored() {
  Files::Version found;
  return readable(storedJson(found));
}

std::set<int64_t> Withheld::known() {
  const Record r = stored();
  std::set<int64_t> out(r.secret.begin(), r.secret.end());
  out.insert(r.unknown.begin(), r.unknown.end());
  if (auto timeline = Timeline::load(); timeline && timeline->secretFrames)
    out.insert(timeline->secretFrames->begin(), timeline->secretFrames->end());
  std::lock_guard guard(lock());
  if (const auto it = unwritten().find(path()); it != unwritten().end())
    out.insert(it->second.begin(), it->second.end());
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

}  // namespace

void Withheld::record(const std::vector<int64_t>& secret, const std::vector<int64_t>& unknown,
                      const std::set<int64_t>& keeping, const LogFn& log) {
  // One read, change and write, over the version read only; false when another writer
  // came between.
  const auto once = [&](const Files::Turn& turn) {
    Files::Version found;
    const std::optional<Json> j = storedJson(found);
    const Record before = readable(j);
    found.taken = decoded(j).has_value();
    // A file that cannot be read or decoded is kept aside, so replacing it loses nothing.
    if (!found.taken &&
        !Files::setAside(path(), found, Files::IfDamaged::keepAside, [&](const std::string& said) {
          say(log, "withheld frames: damaged file " + said);
        }))
      return false;
    std::set<int64_t> keptSecret, keptUnknown;
    for (const auto* list : {&before.secret, &secret})
      for (int64_t id : *list)
        if (keeping.count(id)) keptSecret.insert(id);
    const std::set<int64_t> given(secret.begin(), secret.end());
    for (int64_t id : unknown)
      if (keeping.count(id) && !given.count(id)) keptUnknown.insert(id);
    if (keptSecret.empty() && keptUnknown.empty()) return Files::removeOver(path(), found);
    const Record next{{keptSecret.begin(), keptSecret.end()},
                      {keptUnknown.begin(), keptUnknown.end()}};
    return Files::writeOver(turn, found, next.toJson().dump(), Bound::kWithheldBytes);
  };
  try {
    Files::ensureDir(Paths::support());
    Files::rewrite(path(), once, Files::Wait::bounded,
                   [&](const std::string& line) { say(log, "withheld frames: " + line); });
  } catch (const std::exception& e) {
    say(log, std::string("withheld frames: not written: ") + e.what());
    std::lock_guard guard(lock());
    std::set<int64_t>& kept = unwritten()[path()];
    kept.insert(secret.begin(), secret.end());
    kept.insert(unknown.begin(), unknown.end());
  }
}

}  // namespace tidewell
