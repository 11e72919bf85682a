#include "ask/ask_history.h"

#include <cstdio>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::AskHistory {

namespace {

void write(const LogFn& log, const std::string& line) {
  if (log) {
    log(line);
  } else {
    std::fprintf(stderr, "Tidewell ask: %s\n", line.c_str());
  }
}

// The stored JSON list as one read finds it (`found`); nothing when the file is
// missing; throws JsonShapeError when it exists but is not a JSON list.
std::optional<Json> storedList(Files::Version& found) {
  std::optional<Json> list = JsonFile::read(path(), Bound::kAskHistoryBytes, found);
  if (list && !list->is_array()) throw JsonShapeError("not a list");
  found.taken = true;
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

// The file's bytes for `list`, within what its reader takes: the oldest answers are left
// out until the rest fits (the newest come first), `left` telling how many. Each answer
// is rendered once: the list is its answers, comma-separated, in brackets.
std::string encoded(std::vector<AskAnswer>& list, size_t& left) {
  std::vector<std::string> answers;
  size_t bytes = 1;  // "[" and, after each answer, "," or "]"
  for (const AskAnswer& answer : list) {
    answers.push_back(JsonIO::compact(JsonIO::Codec<AskAnswer>::write(answer)));
    bytes += answers.back().size() + 1;
  }
  for (left = 0; bytes > Bound::kAskHistoryBytes && answers.size() > 1; ++left) {
    bytes -= answers.back().size() + 1;
    answers.pop_back();
    list.pop_back();
  }
  std::string out = "[";
  for (size_t i = 0; i < answers.size(); ++i) out += (i > 0 ? "," : "") + answers[i];
  return out + "]";
}

// One read, change and write of the list, over the version read only; false when
// another writer came between. A damaged file is kept aside first.
bool editOnce(const Files::Turn& turn, const std::function<void(std::vector<AskAnswer>&)>& change,
              const LogFn& log) {
  Files::Version found;
  std::vector<AskAnswer> list;
  try {
    if (const auto stored = storedList(found)) list = decode(*stored, log);
  } catch (const JsonShapeError&) {
    if (!Files::setAside(path(), found, Files::IfDamaged::keepAside,
                         [&](const std::string& said) { write(log, "damaged history " + said); }))
      return false;
  }
  change(list);
  size_t left = 0;
  if (!Files::writeOver(turn, found, encoded(list, left), Bound::kAskHistoryBytes)) return false;
  // Said once the list is written without them: a write refused leaves nothing out.
  if (left > 0) {
    const std::string which =
        left == 1 ? "the oldest answer" : "the " + std::to_string(left) + " oldest answers";
    write(log, "history: " + which + " left out, to keep it within " +
                   std::to_string(Bound::kAskHistoryBytes) + " bytes");
  }
  return true;
}

}  // namespace

std::filesystem::path path() { return Paths::support() / "ask-history.json"; }

std::vector<AskAnswer> load(const LogFn& log) {
  try {
    Files::Version found;
    const auto list = storedList(found);
    return list ? decode(*list, log) : std::vector<AskAnswer>{};
  } catch (const std::exception& e) {
    write(log, std::string("history unreadable: ") + e.what());
    return {};
  }
}

namespace {

// Reads, changes and writes the list in its turn until no other writer comes between.
// Throws FileError.
void rewrite(const std::function<void(std::vector<AskAnswer>&)>& change, const LogFn& log) {
  Files::ensureDir(Paths::support());
  Files::rewrite(
      path(), [&](const Files::Turn& turn) { return editOnce(turn, change, log); },
      Files::Wait::bounded, [&](const std::string& line) { write(log, "history: " + line); });
}

}  // namespace

void edit(const std::function<void(std::vector<AskAnswer>&)>& change, const LogFn& log) {
  try {
    rewrite(change, log);
  } catch (const std::exception& e) {
    write(log, std::string("history not saved: ") + e.what());
  }
}

void append(const AskAnswer& answer, const LogFn& log) {
  const std::string question = Text::lower(answer.question);
  edit(
      [&](std::vector<AskAnswer>& list) {
        std::erase_if(list,
                      [&](const AskAnswer& a) { return Text::lower(a.question) == question; });
        list.insert(list.begin(), answer);
        if (list.size() > Bound::kAskHistoryAnswers) list.resize(Bound::kAskHistoryAnswers);
      },
      log);
}

// A damaged file is kept aside, even now.
void clear(const LogFn& log) {
  rewrite([](std::vector<AskAnswer>& list) { list.clear(); }, log);
}

}  // namespace tidewell::AskHistory
