#include "shell/data_store.h"

#include <cerrno>

#include "common/files.h"
#include "common/json_file.h"
#include "day/today_file.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

// The day's bytes: the file's, else the fallback's, else (when the file is missing)
// an empty day; nothing when the file is there but cannot be read, with the reason in
// `why`.
std::optional<std::string> dayBytes(const std::filesystem::path& file,
                                    const std::function<std::optional<std::string>()>& fallback,
                                    std::string& why) {
  bool missing = true;
  try {
    return Files::contents(file, TodayFile::kMaxBytes);
  } catch (const FileError& e) {
    missing = e.code() == ENOENT;
    if (!missing) why = e.code() == Files::kNotRegularFile ? "not a regular file" : "unreadable";
  }
  if (std::optional<std::string> bytes = fallback ? fallback() : std::nullopt) return bytes;
  if (missing) return "{\"items\":[]}";
  return std::nullopt;
}

}  // namespace

DataStore::DataStore(MainLoop& loop, std::filesystem::path dayFile, WatchFactory watch)
    : loop_(loop), dayFile_(std::move(dayFile)), watch_(std::move(watch)) {}

DataStore::~DataStore() {
  if (pending_) loop_.cancel(*pending_);
}

void DataStore::start() {
  reload(true);
  try {
    Files::ensureDir(dayFile_.parent_path());
  } catch (const std::exception&) {
    // Without the folder nothing is watched.
  }
  dirWatch_ = watch_(dayFile_.parent_path(), [this] { changed(); });
  watchFile();
}

void DataStore::watchFile() {
  fileWatch_.reset();
  std::error_code ec;
  if (!std::filesystem::exists(dayFile_, ec)) return;  // the folder watch sees it appear
  fileWatch_ = watch_(dayFile_, [this] { changed(); });
}

void DataStore::changed() {
  if (pending_) loop_.cancel(*pending_);
  pending_ = loop_.after(kDebounce, [this] {
    pending_.reset();
    reload(false);
    watchFile();
  });
}

void DataStore::reload(bool force) {
  std::string why;
  std::optional<std::string> bytes = dayBytes(dayFile_, fallback, why);
  if (!bytes) {
    plog("Tidewell: today.json is not a usable day (" + why + "), keeping the previous day");
    return;
  }
  if (!force && *bytes == raw_) return;  // raw_ always holds a day that parsed
  std::optional<Json> parsed =
      JsonIO::tryParse(*bytes, JsonFile::bounds(TodayFile::kMaxBytes), &why);
  if (parsed && !parsed->is_object())
    why = std::string("its top level is a JSON ") + parsed->type_name() + ", not an object";
  if (!parsed || !parsed->is_object()) {
    plog("Tidewell: today.json is not valid JSON, keeping the previous day");
    if (why != JsonIO::kNotJson) plog("Tidewell: today.json: " + why);
    return;
  }
  raw_ = std::move(*bytes);
  object_ = std::move(*parsed);
  if (onChange) onChange();
}

std::vector<Json> DataStore::items() const {
  std::vector<Json> out;
  auto it = object_.find("items");
  if (it == object_.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

std::optional<Json> DataStore::item(const std::string& id) const {
  for (const Json& it : items()) {
    auto found = it.find("id");
    if (found != it.end() && found->is_string() && *found == id) return it;
  }
  return std::nullopt;
}

}  // namespace tidewell
