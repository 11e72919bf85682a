#include "shell/data_store.h"

#include <cerrno>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "day/today_file.h"
#include "shell/shell_log.h"

namespace tidewell {
namespace {

constexpr const char* kEmptyDay = "{\"items\":[]}";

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

// A day read, at once on the main loop or on the reader: its bytes, and what they hold or
// why they hold no usable day.
struct DataStore::Read {
  bool force = false;
  std::optional<std::string> bytes;  // nothing when the file could not be read
  bool missing = false;              // nor is it there
  // The day held when the read was asked, none being read then (unforced reads only).
  std::shared_ptr<const std::string> held;
  bool same = false;  // the bytes are the day held: not parsed
  bool parsed = false;
  std::optional<Json> day;  // an object, without its "items"
  std::vector<Json> items;
  PagePayload::DayText text;
  std::string why;

  // Reads the file, of at most `maxBytes`; false, reading nothing, when it holds more and
  // the day file's own bound is more (it then goes to the reader).
  bool load(const std::filesystem::path& file, size_t maxBytes) {
    try {
      bytes = Files::contents(file, maxBytes);
    } catch (const FileError& e) {
      if (e.code() == Files::kTooLarge && maxBytes < Bound::kDayFileBytes) return false;
      missing = e.code() == ENOENT;
      if (!missing) why = Files::reason(e, maxBytes);
    }
    return true;
  }

  void parse() {
    parsed = true;
    std::optional<Json> json =
        JsonIO::tryParse(*bytes, JsonFile::bounds(Bound::kDayFileBytes), &why);
    if (json && !json->is_object())
      why = std::string("its top level is a JSON ") + json->type_name() + ", not an object";
    if (!json || !json->is_object()) return;
    items = takeItems(*json);
    text = PagePayload::dayText(*json, items, bytes->size());
    day = std::move(json);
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
  auto read = std::make_shared<Read>();
  read->force = force;
  if (reading_ == 0 && read->load(dayFile_, kParseAtOnce)) return settle(*read);
  if (reading_ == 0 && !force) read->held = raw_;
  ++reading_;
  reader_.submit([read, file = dayFile_, &loop = loop_, alive = std::weak_ptr<bool>(alive_),
                  this](std::stop_token) {
    read->load(file, Bound::kDayFileBytes);
    read->same = read->bytes && read->held && *read->bytes == *read->held;
    if (read->bytes && !read->same) read->parse();
    loop.post([read, alive, this] {
      if (!alive.lock()) return;
      --reading_;
      settle(*read);
    });
  });
}

void DataStore::settle(Read& read) {
  if (!read.bytes) read.bytes = fallback ? fallback() : std::nullopt;
  if (!read.bytes && read.missing) read.bytes = kEmptyDay;
  if (!read.bytes) {
    if (damage_.fresh(dayFile_, read.why))
      plog("Tidewell: today.json is not a usable day (" + read.why + "), keeping the previous day");
    // The first day read could not be taken: the empty day stands for it from now on.
    if (!taken_ && reading_ == 0 && onChange) onChange();
    return;
  }
  // raw_ always holds a day that parsed.
  if (read.same || (!read.force && *read.bytes == *raw_)) {
    damage_.clear();
    taken_ = true;
    return;
  }
  if (!read.parsed) read.parse();
  take(read);
}

void DataStore::take(Read& read) {
  if (!read.day) {
    if (damage_.fresh(dayFile_, read.why)) {
      plog("Tidewell: today.json is not valid JSON, keeping the previous day");
      if (read.why != JsonIO::kNotJson) plog("Tidewell: today.json: " + read.why);
    }
    if (!taken_ && reading_ == 0 && onChange) onChange();
    return;
  }
  damage_.clear();
  taken_ = true;
  raw_ = std::make_shared<const std::string>(std::move(*read.bytes));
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
