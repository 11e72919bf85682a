#include "privacy/chat_echo.h"

#include <chrono>
#include <unordered_map>

#include "common/bounds.h"
#include "common/text.h"
#include "privacy/ai_chat.h"
#include "privacy/self_ui.h"
#include "privacy/window_title.h"

namespace tidewell {
namespace {

using std::chrono::seconds;

constexpr uint64_t kPrime = 1099511628211ull;  // 64-bit FNV prime
constexpr size_t kWindow = 12;
constexpr size_t kLong = 40;
constexpr auto kSameSighting = seconds(1200);
constexpr auto kEchoBefore = seconds(120);
constexpr auto kEchoAfter = seconds(600);

// P^11: the weight of the byte that leaves a 12-byte window.
constexpr uint64_t leavingWeight() {
  uint64_t w = 1;
  for (size_t i = 1; i < kWindow; ++i) w *= kPrime;
  return w;
}

bool sampled(uint64_t hash) { return (hash & (uint64_t{1} << 40)) == 0; }

uint64_t byteValue(char c) { return static_cast<uint64_t>(static_cast<unsigned char>(c)) + 1; }

// Calls `visit` with the hash of every 12-byte window, left to right.
template <class Visit>
void eachWindow(std::string_view bytes, Visit visit) {
  if (bytes.size() < kWindow) return;
  uint64_t hash = 0;
  for (size_t i = 0; i < kWindow; ++i) hash = hash * kPrime + byteValue(bytes[i]);
  visit(hash);
  for (size_t i = kWindow; i < bytes.size(); ++i) {
    hash = (hash - byteValue(bytes[i - kWindow]) * leavingWeight()) * kPrime + byteValue(bytes[i]);
    visit(hash);
  }
}

uint64_t groupKey(std::string_view bytes) {
  uint64_t key = bytes.size();
  for (char c : bytes) key = key * kPrime + byteValue(c);
  return key;
}

// The assistant's side of an assistant row's text: lines with the person's turn
// marker keep only what follows the answer marker.
std::string chatText(const std::string& text) {
  std::string out;
  bool first = true;
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    const icu::UnicodeString u = Text::toUnicode(line);
    if (AIChat::personMarker().contains(u)) {
      auto answer = AIChat::answerMarker().first(u);
      if (!answer || answer->start() == u.length()) continue;
      line = Text::toUtf8(u.tempSubString(answer->start()));
    }
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

}  // namespace

// The rows of one text seen on screen without a break: its sampled hashes, in order.
struct ChatEcho::Group {
  uint64_t key;
  std::vector<uint64_t> hashes;
  Date first;
  Date last;
};

ChatEcho::ChatEcho(const std::vector<RawRow>& rows) {
  std::optional<Group> pending;
  std::string lastText;
  std::unordered_map<std::string, std::string> cleanTitles;
  auto flush = [&] {
    if (!pending) return;
    add(*pending);
    pending.reset();
  };
  auto within = [&](Date at) { return pending && at - pending->last <= kSameSighting; };
  for (const auto& row : rows) {
    if (row.kind != RawRow::Kind::screen || row.textSource == "ocr") continue;
    auto [title, fresh] = cleanTitles.try_emplace(row.window);
    if (fresh) title->second = WindowTitle::clean(row.window);
    if (!AIChat::isAssistant(row.app, title->second, row.url)) continue;
    if (within(row.date) && row.text == lastText) {
      pending->last = row.date;
      continue;
    }
    const std::string squashed = SelfUI::squashBytes(chatText(row.text));
    if (squashed.size() < kWindow) continue;
    const uint64_t key = groupKey(squashed);
    lastText = row.text;
    if (within(row.date) && pending->key == key) {
      pending->last = row.date;
      continue;
    }
    flush();
    Group group{key, {}, row.date, row.date};
    eachWindow(squashed, [&](uint64_t h) {
      if (sampled(h)) group.hashes.push_back(h);
    });
    pending = std::move(group);
  }
  flush();
}

// Records a sighting of every hash of the group. The hashes that had the same
// history before share the one after it.
void ChatEcho::add(const Group& group) {
  std::unordered_map<uint32_t, uint32_t> after;  // history before → after the sighting
  for (uint64_t h : group.hashes) {
    uint32_t* history = seen_.find(h);
    if (!history) {
      if (seen_.size() >= Bound::kChatEchoHashes) continue;
      history = &seen_[h];
    }
    const uint32_t from = *history;
    auto [it, fresh] = after.try_emplace(from, from);
    if (fresh) it->second = sighted(from, group.first, group.last);
    if (it->second == from) continue;
    if (from != 0) --histories_[from].users;
    ++histories_[it->second].users;
    *history = it->second;
  }
  // Histories no hash has any more are given back only now: an id taken again
  // within the loop would be read as the one it replaced.
  for (const auto& [from, to] : after) {
    if (from == 0 || histories_[from].users > 0) continue;
    std::vector<Span>().swap(histories_[from].spans);
    free_.push_back(from);
  }
}

// The sighting extends the last span when it begins at most 20 minutes after its end,
// else opens a span of its own.
uint32_t ChatEcho::sighted(uint32_t from, Date first, Date last) {
  std::vector<Span> spans;
  if (from != 0) spans = histories_[from].spans;
  if (!spans.empty() && first <= spans.back().last + kSameSighting) {
    if (last <= spans.back().last) return from;
    spans.back().last = last;
  } else {
    spans.push_back({first, last});
  }
  return newHistory(std::move(spans));
}

uint32_t ChatEcho::newHistory(std::vector<Span> spans) {
  if (histories_.empty()) histories_.emplace_back();  // id 0: no history
  uint32_t id = 0;
  if (free_.empty()) {
    id = static_cast<uint32_t>(histories_.size());
    histories_.emplace_back();
  } else {
    id = free_.back();
    free_.pop_back();
  }
  histories_[id].spans = std::move(spans);
  return id;
}

size_t ChatEcho::heldBytes() const {
  size_t bytes = seen_.heldBytes() + histories_.capacity() * sizeof(History) +
                 free_.capacity() * sizeof(uint32_t);
  for (const History& h : histories_) bytes += h.spans.capacity() * sizeof(Span);
  return bytes;
}

bool ChatEcho::matches(const std::vector<Span>& spans, Date at) {
  for (const auto& s : spans) {
    if (s.first - kEchoBefore <= at && s.last + kEchoAfter >= at) return true;
  }
  return false;
}

std::optional<double> ChatEcho::shareOfChat(std::string_view squashed, Date at) const {
  size_t windows = 0;
  size_t hits = 0;
  eachWindow(squashed, [&](uint64_t h) {
    if (!sampled(h)) return;
    ++windows;
    const uint32_t* history = seen_.find(h);
    if (history && matches(histories_[*history].spans, at)) ++hits;
  });
  if (windows == 0) return std::nullopt;
  return static_cast<double>(hits) / static_cast<double>(windows);
}

bool ChatEcho::isChat(std::string_view squashed, Date at) const {
  auto share = shareOfChat(squashed, at);
  return share && *share >= 0.5;
}

std::vector<bool> ChatEcho::flags(const std::vector<std::string>& lines, Date at) const {
  const size_t n = lines.size();
  std::vector<bool> first(n, false);
  if (n == 0 || isEmpty()) return first;
  std::vector<std::string> squashed;
  squashed.reserve(n);
  for (const auto& l : lines) squashed.push_back(SelfUI::squashBytes(l));
  auto isLong = [&](size_t i) { return squashed[i].size() >= kLong; };

  for (size_t i = 0; i < n;) {
    if (isLong(i)) {
      first[i] = isChat(squashed[i], at);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && !isLong(end)) ++end;
    if (end - i >= 2) {
      std::string run;
      for (size_t k = i; k < end; ++k) run += squashed[k];
      if (isChat(run, at)) {
        for (size_t k = i; k < end; ++k) {
          if (squashed[k].size() >= kWindow && isChat(squashed[k], at)) first[k] = true;
        }
      }
    }
    i = end;
  }

  std::vector<bool> out = first;
  for (size_t i = 0; i < n; ++i) {
    if (first[i] || isLong(i)) continue;
    const bool nextToEcho = (i > 0 && first[i - 1]) || (i + 1 < n && first[i + 1]);
    if (!nextToEcho) continue;
    if (squashed[i].size() >= kWindow && !isChat(squashed[i], at)) continue;
    out[i] = squashed[i].size() > 2;
  }
  return out;
}

}  // namespace tidewell
