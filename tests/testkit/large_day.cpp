/*
 * Builds a day of filler items, measures it as printed while the "say" texts are still empty, then
 * shares the bytes left over evenly among those texts. The filler depends only on its length and
 * salt, so the same arguments give the same texts on each run.
 */
#include "testkit/large_day.h"

#include <array>

#include "common/bounds.h"
#include "common/json_io.h"
#include "day/today_file.h"

namespace tidewell::testkit {
namespace {

// `n` bytes of words, each numbered after `salt`: no two texts of a day repeat.
std::string words(size_t n, size_t salt) {
  static constexpr std::array<const char*, 12> kWords{"budget", "reply",  "thread",  "review",
                                                      "draft",  "launch", "pricing", "invoice",
                                                      "agenda", "deploy", "branch",  "retry"};
  std::string out;
  out.reserve(n + 24);
  for (size_t i = 0; out.size() < n; ++i) {
    if (!out.empty()) out += ' ';
    out += kWords[(salt + i) % kWords.size()];
    // Salt 3 gives "review300009 draft300010 ...", cut at `n` bytes, mid-word if need be.
    out += std::to_string(salt * 100003 + i);
  }
  out.resize(n);
  return out;
}

// Each item owns eight salts from i * 8: three for the evidence, five for the other texts.
Item item(size_t i, size_t sayBytes) {
  Item it;
  it.id = "item-" + std::to_string(i);
  it.status = "unfinished";
  it.who = "me";
  it.kind = ItemKind::email;
  it.title = "Reply " + words(40, i * 8 + 3);
  it.say = words(sayBytes, i * 8 + 4);
  it.app = "Mail";
  it.where = "Mail · " + words(20, i * 8 + 5);
  it.span = {"09:05", "10:12"};
  it.step = "Draft " + words(60, i * 8 + 6);
  it.agent = "claude";
  it.prompt = words(300, i * 8 + 7);
  it.safe_auto = true;
  for (size_t e = 0; e < 3; ++e)
    it.evidence.push_back({int64_t(i * 3 + e), "09:05", "Mail", words(120, i * 8 + e)});
  return it;
}

}  // namespace

std::string largeDay(size_t items, const std::string& written) {
  return dayOfSize(items, Bound::kDayFileBytes - 4096, written);
}

std::string dayOfSize(size_t items, size_t bytes, const std::string& written) {
  TodayFile day;
  day.generated_at = written;
  // The "HH:MM" after the date and the "T": "16:40" for the default; a text under 11 characters
  // throws.
  day.now = written.substr(11, 5);
  day.status = "ok";
  for (size_t i = 0; i < items; ++i) day.items.push_back(item(i, 0));
  // The "say" texts take what the rest leaves of the size.
  const size_t bare = JsonIO::pretty(day.toJson()).size() + 1;
  // The division rounds down: 1000 spare bytes over 3 items give 333 each. With nothing to spare
  // the texts stay empty.
  const size_t say = bare < bytes ? (bytes - bare) / items : 0;
  for (size_t i = 0; i < items; ++i) day.items[i].say = words(say, i * 8 + 4);
  return JsonIO::pretty(day.toJson()) + "\n";
}

}  // namespace tidewell::testkit
