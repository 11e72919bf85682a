#include "ask/ask_history.h"

#include <cstdio>
#include <mutex>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::AskHistory {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

void write(const LogFn& log, const std::string& line) {
  if (log) {
    log(line);
  } else {
    std::fprintf(stderr, "Tidewell ask: %s\n", line.c_str());
  }
}

// The stored JSON list; nothing when the file is missing; throws JsonShapeError
// when it exists but is not a JSON list.
std::optional<Json> storedList() {
  std::optional<Json> list = JsonFile::read(path(), Bound::kAskHistoryBytes);
  if (list && !list->is_array()) throw JsonShapeError("not a list");
  return list;
}

std::vector<AskAnswer> decode(const Json& list, const LogFn& log) {
  std::vector<AskAnswer> out;
  for (size_t i = 0; i < list.size(); ++i) {
    try {
      out.push_back(AskAnswer::fromJson(list[i]));
    } catch (const std::exception& e) {
      write(log, "history entry " + std::to_string(i) + " skipped: " + e.what());
    }
  }
  return out;
}

// Moves a damaged file aside so that the next write does not destroy it.
void keepAside(const LogFn& log) {
  try {
    write(log, "damaged history kept as " + Files::keepAside(path()).filename().string());
  } catch (const FileError&) {
    write(log, "could not move the damaged history aside");
  }
}

// The current list for a read-modify-write, with a damaged file moved aside.
std::vector<AskAnswer> current(const LogFn& log) {
  try {
    const auto list = storedList();
    return list ? decode(*list, log) : std::vector<AskAnswer>{};
  } catch (const std::exception&) {
    keepAside(log);
    return {};
  }
}

}  // namespace

std::filesystem::path path() { return Paths::support() / "ask-history.json"; }

std::vector<AskAnswer> load(const LogFn& log) {
  try {
    const auto list = storedList();
    return list ? decode(*list, log) : std::vector<AskAnswer>{};
  } catch (const std::exception& e) {
    write(log, std::string("history unreadable: ") + e.what());
    return {};
  }
}

void save(const std::vector<AskAnswer>& answers, const LogFn& log) {
  try {
    Files::ensureDir(Paths::support());
    Files::writeAtomic(
        path(), JsonIO::compact(JsonIO::Codec<std::vector<AskAnswer>>::write(answers)), 0600);
  } catch (const std::exception& e) {
    write(log, std::string("history not saved: ") + e.what());
  }
}

void append(const AskAnswer& answer, const LogFn& log) {
  std::lock_guard guard(lock());
  std::vector<AskAnswer> list = current(log);
  const std::string question = Text::lower(answer.question);
  std::erase_if(list, [&](const AskAnswer& a) { return Text::lower(a.question) == question; });
  list.insert(list.begin(), answer);
  if (list.size() > Bound::kAskHistoryAnswers) list.resize(Bound::kAskHistoryAnswers);
  save(list, log);
}

void clear(const LogFn& log) {
  std::lock_guard guard(lock());
  current(log);  // a damaged file is kept aside, even now
  save({}, log);
}

}  // namespace tidewell::AskHistory
