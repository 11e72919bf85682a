#include "shell/data_store.h"

#include <cerrno>

#include "common/bounds.h"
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
    return Files::contents(file, Bound::kDayFileBytes);
  } catch (const FileError& e) {
    missing = e.code() == ENOENT;
    if (!missing) why = Files::reason(e, Bound::kDayFileBytes);
  }
  if (std::optional<std::string> bytes = fallback ? fallback() : std::nullopt) return bytes;
  if (missing) return "{\"items\":[]}";
  return std::nullopt;
}

// The day's "items" that are objects, moved out of it (not copied); the day is left
// without "items".
std::vector<Json> takeItems(Json& day) {
  std::vector<Json> out;
  auto it = day.find("items");
  if (it == day.end()) return out;
  if (it->is_array()) {
    for (Json& item : *it) {
      if (item.is_object()) out.push_back(std::move(item));
    }
  }
  day.erase(it);
  return out;
}

}  // namespace

// A day read on the main loop, then parsed (on the reader when it is large): its bytes,
// and what they hold or why they hold no usable day.
struct DataStore::Read {
  std::string bytes;
  bool force = false;
  std::optional<Json> day;  // an object, without its "items"
  std::vector<Json> items;
  PagePayload::DayText text;
  std::string why;

  void parse() {
    std::optional<Json> parsed =
        JsonIO::tryParse(bytes, JsonFile::bounds(Bound::kDayFileBytes), &why);
    if (parsed && !parsed->is_object())
      why = std::string("its top level is a JSON ") + parsed->type_name() + ", not an object";
    if (!parsed || !parsed->is_object()) return;
    items = takeItems(*parsed);
    text = PagePayload::dayText(*parsed, items, bytes.size());
    day = std::move(parsed);
  }
};

DataStore::DataStore(MainLoop& loop, SerialQueue& reader, std::filesystem::path dayFile,
                     WatchFactory watch)
    : loop_(loop), reader_(reader), dayFile_(std::move(dayFile)), watch_(std::move(watch)) {}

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
    if (damage_.fresh(dayFile_, why))
      plog("Tidewell: today.json is not a usable day (" + why + "), keeping the previous day");
    return;
  }
  // raw_ always holds a day that parsed; one still being read may differ from it.
  if (!force && reading_ == 0 && *bytes == raw_) return;
  auto read = std::make_shared<Read>();
  read->bytes = std::move(*bytes);
  read->force = force;
  ++reading_;
  if (reading_ == 1 && read->bytes.size() <= kParseAtOnce) {
    read->parse();
    take(*read);
    return;
  }
  reader_.submit([read, &loop = loop_, alive = std::weak_ptr<bool>(alive_), this](std::stop_token) {
    read->parse();
    loop.post([read, alive, this] {
      if (alive.lock()) take(*read);
    });
  });
}

void DataStore::take(Read& read) {
  --reading_;
  if (!read.day) {
    if (damage_.fresh(dayFile_, read.why)) {
      plog("Tidewell: today.json is not valid JSON, keeping the previous day");
      if (read.why != JsonIO::kNotJson) plog("Tidewell: today.json: " + read.why);
    }
    // The first day read could not be taken: the empty day stands for it from now on.
    if (!taken_ && reading_ == 0 && onChange) onChange();
    return;
  }
  damage_.clear();
  taken_ = true;
  if (!read.force && read.bytes == raw_) return;
  raw_ = std::move(read.bytes);
  object_ = std::move(*read.day);
  items_ = std::move(read.items);
  text_ = std::move(read.text);
  if (onChange) onChange();
}

std::optional<Json> DataStore::item(const std::string& id) const {
  for (const Json& it : items_) {
    auto found = it.find("id");
    if (found != it.end() && found->is_string() && *found == id) return it;
  }
  return std::nullopt;
}

}  // namespace tidewell
