// Condense: chat reading. The text of every open screen row with a frame becomes
// candidate lines of its place, each with its author when one can be told: the
// person's turns in AI-assistant chats, the authors of chat and mail threads (with
// the person's own aliases learned per thread), text the person typed; lines that
// only echo AI-chat text elsewhere are dropped.
#include <algorithm>
#include <unordered_set>

#include "common/text.h"
#include "condenser/condense_run.h"
#include "privacy/ai_chat.h"

namespace tidewell {
namespace {

using MessageDirection::Chunk;
using MessageDirection::Who;

constexpr size_t kThreadCache = 400;
// Raw lines whose cut is remembered at once, and their bytes: the cuts of the latest
// distinct lines, never a copy of a whole window's text. A line of a paragraph or more
// is cut again when it comes back, not kept.
constexpr size_t kSplitMemo = 1 << 16;
constexpr size_t kSplitMemoBytes = size_t{8} << 20;
constexpr size_t kSplitMemoLine = 1024;  // bytes
constexpr size_t kMinLine = 12;          // characters
constexpr size_t kMinKey = 8;            // characters of the line key
constexpr size_t kLineCut = 260;         // characters
constexpr size_t kMaxLabels = 12;

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

void makeOwn(Condenser::LineInfo& info) {
  info.you = true;
  info.from = Condenser::LineInfo::kNoName;
  info.answered = false;
}

}  // namespace

void CondenseRun::learnOwnAliases() {
  std::unordered_map<const Place*, const std::string*> lastText;
  for (size_t i = 0; i < screen_.size(); ++i) {
    const RawRow& row = screen_[i];
    const Place& p = *placeOf_[i];
    if (!p.kind) continue;  // set only for open places that are no AI chat
    const std::string*& last = lastText[&p];
    if (last && *last == row.text) continue;  // read already, learned already
    last = &row.text;
    for (const Chunk& chunk : readThread(row, p, *p.kind, {})) {
      if (chunk.who.kind != Who::Kind::you || !chunk.label) continue;
      if (!MessageDirection::isOwn(*chunk.label, settings_.ownNames)) {
        learned_[p.key].insert(Text::lower(*chunk.label));
      }
    }
  }
}

// The chunks of a thread row, read once per place, learned names and text while
// the cache has room.
const std::vector<Chunk>& CondenseRun::readThread(const RawRow& row, const Place& p,
                                                  const std::string& kind,
                                                  const std::set<std::string>& learned) {
  std::string key = p.key + '\x01' + joined(learned) + '\x01' + row.text;
  if (auto hit = threadCache_.find(key); hit != threadCache_.end()) return hit->second;
  const MessageDirection::Names aliases(learned.begin(), learned.end());
  const std::vector<std::string_view> views = Condenser::breakLines(row.text);
  std::vector<Chunk> chunks = MessageDirection::read({views.begin(), views.end()},
                                                     settings_.ownNames, kind, p.peer, aliases);
  if (threadCache_.size() < kThreadCache) {
    return threadCache_.emplace(std::move(key), std::move(chunks)).first->second;
  }
  uncached_ = std::move(chunks);
  return uncached_;
}

// Reads a row into its place's lines. A row that shows the same text as the
// place's row before it, with the same echoes, admits the same lines with the same
// authors: it only counts them again.
void CondenseRun::readRow(Bucket& b, const Place& p, const RawRow& row) {
  LastRead& last = lastRead_[&b];
  const bool thread = b.thread.has_value();
  const bool same = last.place == &p && last.thread == thread && last.text == row.text;
  if (same) {
    if (thread) b.peer = p.peer;
  } else {
    last.candidates.clear();  // keeps its room for the next reading
    if (thread) {
      threadCandidates(b, p, row, last.candidates);
    } else {
      plainCandidates(p, row, last.candidates);
    }
    last.place = &p;
    last.thread = thread;
    last.text = row.text;
  }
  std::vector<bool> echoes = echoFlags(p, row, last.candidates);
  if (same && echoes == last.echoes) {
    for (const auto& [key, line] : last.admitted) {
      ++appKeyRows_[ofApp(p.appNo, key)];
      ++line->n;
    }
    return;
  }
  last.echoes = std::move(echoes);
  last.admitted = admit(b, p, row, last.candidates, last.echoes);
}

std::vector<std::pair<uint32_t, Condenser::LineInfo*>> CondenseRun::admit(
    Bucket& b, const Place& p, const RawRow& row, const std::vector<Candidate>& candidates,
    const std::vector<bool>& echoes) {
  std::vector<std::pair<uint32_t, Condenser::LineInfo*>> admitted;
  std::unordered_set<uint32_t> keys;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (echoes[i]) continue;
    const LineFacts& facts = facts_[c.text];
    if (facts.key == LineFacts::kNever || !keys.insert(facts.key).second) continue;
    ++appKeyRows_[ofApp(p.appNo, facts.key)];
    Condenser::LineInfo info = author(b, p, row, c, facts);
    Condenser::LineInfo* seen = b.lines.find(facts.line);
    if (!seen) {
      admitted.emplace_back(facts.key, &b.lines.add(facts.line, facts.key, facts.chars, info));
      continue;
    }
    ++seen->n;
    seen->you = seen->you || info.you;
    seen->answered = seen->answered || info.answered;
    seen->isExplicit = seen->isExplicit || info.isExplicit;
    if (seen->from == Condenser::LineInfo::kNoName) seen->from = info.from;
    if (seen->label == Condenser::LineInfo::kNoName) seen->label = info.label;
    admitted.emplace_back(facts.key, seen);
  }
  return admitted;
}

// The run's number of a cut line. What admission needs of it is worked out once, as
// it joins: no key for a text under 12 characters or whose key has under 8.
uint32_t CondenseRun::pooled(std::string_view line) {
  const uint32_t id = lines_.add(line);
  if (facts_.size() <= id) facts_.resize(id + 1);
  if (facts_[id].known) return id;
  facts_[id].known = true;
  const std::string_view text = lines_[id];
  const size_t chars = Text::count(text);
  if (chars < kMinLine) return id;
  const std::string key = Condenser::key(text);
  // A character takes a byte or more: a short key needs no counting.
  if (key.size() < kMinKey || Text::count(key) < kMinKey) return id;
  LineFacts facts;
  facts.known = true;
  facts.key = keyNo(key, id);
  facts.line = id;
  facts.chars = static_cast<uint32_t>(chars);
  const std::string cut = Condenser::asData(Text::prefix(text, kLineCut));
  if (cut != text) {
    facts.line = lines_.add(cut);
    facts.chars = static_cast<uint32_t>(Text::count(cut));
    if (facts_.size() <= facts.line) facts_.resize(facts.line + 1);
  }
  facts.ownMarker = MessageDirection::hasOwnMarker(lines_[facts.line]);
  facts_[id] = facts;
  return id;
}

uint32_t CondenseRun::keyNo(const std::string& key, uint32_t line) {
  const uint64_t hash = std::hash<std::string>()(key);
  if (const uint32_t* known = keyByHash_.find(hash)) {
    if (Condenser::key(lines_[keyLines_[*known]]) == key) return *known;
    auto [clash, fresh] = keyClashes_.try_emplace(key, static_cast<uint32_t>(keyLines_.size()));
    if (fresh) keyLines_.push_back(line);
    return clash->second;
  }
  keyByHash_[hash] = static_cast<uint32_t>(keyLines_.size());
  keyLines_.push_back(line);
  return keyByHash_[hash];
}

// The lines of a row that is no thread: in an AI chat, line by line, the person's
// turn being what follows the person marker up to the answer marker.
void CondenseRun::plainCandidates(const Place& p, const RawRow& row, std::vector<Candidate>& out) {
  auto add = [&](std::string_view text, bool person) {
    for (uint32_t line : linesOf(text)) {
      Candidate c;
      c.text = line;
      c.person = person;
      out.push_back(std::move(c));
    }
  };
  for (std::string_view line : Condenser::breakLines(row.text)) {
    if (!p.assistant) {
      add(line, false);
      continue;
    }
    const icu::UnicodeString piece = Text::toUnicode(line);
    if (!AIChat::personMarker().contains(piece)) {
      add(line, false);
      continue;
    }
    std::optional<Regex::Match> answer = AIChat::answerMarker().first(piece);
    const int32_t cut = answer ? answer->start() : piece.length();
    add(Text::toUtf8(piece.tempSubString(0, cut)), true);
    if (cut < piece.length()) add(Text::toUtf8(piece.tempSubString(cut)), false);
  }
}

// The candidate lines of one raw line of text, pooled. Most lines come back on many
// frames: the cuts of the latest distinct lines are remembered.
const std::vector<uint32_t>& CondenseRun::linesOf(std::string_view raw) {
  if (auto it = split_.find(raw); it != split_.end()) return it->second;
  std::vector<uint32_t> lines;
  for (const std::string& line : Condenser::splitLines(raw)) lines.push_back(pooled(line));
  if (raw.size() > kSplitMemoLine) {
    unmemoized_ = std::move(lines);
    return unmemoized_;
  }
  if (split_.size() >= kSplitMemo || splitBytes_ + raw.size() > kSplitMemoBytes) {
    split_.clear();
    splitBytes_ = 0;
  }
  splitBytes_ += raw.size();
  return split_.emplace(raw, std::move(lines)).first->second;
}

void CondenseRun::threadCandidates(Bucket& b, const Place& p, const RawRow& row,
                                   std::vector<Candidate>& out) {
  static const std::set<std::string> none;
  auto learned = learned_.find(p.key);
  const std::vector<Chunk>& chunks =
      readThread(row, p, *b.thread, learned == learned_.end() ? none : learned->second);
  b.peer = p.peer;
  for (const Chunk& chunk : chunks) {
    for (uint32_t line : linesOf(chunk.text)) {
      Candidate c;
      c.text = line;
      c.who = chunk.who;
      c.typing = chunk.typing;
      c.answered = chunk.answered;
      c.isExplicit = chunk.isExplicit;
      c.label = chunk.label;
      if (c.typing) b.peerTyping = true;
      out.push_back(std::move(c));
    }
    if (chunk.who.kind == Who::Kind::you) {
      b.ownLabel = true;
    } else if (chunk.label) {
      b.authors.insert(safeName_(*chunk.label));
    }
  }
}

// One flag per candidate: the line repeats AI-chat text seen around the row's
// time. Only OCR text outside AI chats is checked; a row with an echo is counted.
std::vector<bool> CondenseRun::echoFlags(const Place& p, const RawRow& row,
                                         const std::vector<Candidate>& candidates) {
  if (p.assistant || settings_.keepChatEchoes || row.textSource != "ocr" || echo_->isEmpty()) {
    return std::vector<bool>(candidates.size(), false);
  }
  std::vector<std::string> texts;
  texts.reserve(candidates.size());
  for (const Candidate& c : candidates) texts.emplace_back(lines_[c.text]);
  std::vector<bool> flags = echo_->flags(texts, row.date);
  if (std::find(flags.begin(), flags.end(), true) != flags.end()) count("chat-echo:" + p.app);
  return flags;
}

Condenser::LineInfo CondenseRun::author(const Bucket& b, const Place& p, const RawRow& row,
                                        const Candidate& c, const LineFacts& facts) {
  Condenser::LineInfo info;
  info.frame = *row.frameID;
  info.t = row.date;
  if (!b.thread) {
    info.you = p.assistant &&
               ((c.person && !AIChat::isBareMarker(lines_[facts.line])) || wasTyped(p, facts.line));
    return info;
  }
  if (c.who.kind == Who::Kind::you) {
    info.you = true;
  } else {
    if (c.who.kind == Who::Kind::them) info.from = name(c.who.name);
    if (facts.ownMarker || wasTyped(p, facts.line)) {
      makeOwn(info);
    } else {
      info.answered = info.from != Condenser::LineInfo::kNoName && c.answered;
    }
  }
  if (c.label) info.label = name(*c.label);
  info.isExplicit = c.isExplicit;
  return info;
}

// Whether the person typed the line in the app; asked once per app and line, as
// the same lines come back on frame after frame.
bool CondenseRun::wasTyped(const Place& p, uint32_t line) {
  auto typed = typedByApp_.find(p.app);
  if (typed == typedByApp_.end()) return false;
  uint32_t& memo = typedMemo_[ofApp(p.appNo, line)];
  if (memo == 0) memo = 1 + AIChat::matchesTyped(lines_[line], typed->second);
  return memo == 2;
}

bool CondenseRun::correctThread(Bucket& b) const {
  auto& entries = b.lines.entries();
  std::vector<MessageDirection::TextAt> all;
  std::vector<MessageDirection::TextAt> loose;
  for (const auto& e : entries) {
    all.push_back({std::string(lines_[e.line]), e.info.t});
    if (!e.info.isExplicit) loose.push_back({std::string(lines_[e.line]), e.info.t});
  }
  const MessageDirection::Typed typed = MessageDirection::typed(all);
  if (!typed.openings.empty()) {
    for (auto& e : entries) {
      if (e.info.you || (e.info.isExplicit && e.info.from != Condenser::LineInfo::kNoName)) {
        continue;
      }
      if (typed.covers(lines_[e.line])) makeOwn(e.info);
    }
  }
  const MessageDirection::Typed typedLoose = MessageDirection::typed(loose);
  if (typedLoose.openings.empty()) return false;
  std::set<uint32_t> own;
  for (const auto& e : entries) {
    if (!e.info.isExplicit) continue;
    const uint32_t name = e.info.label != Condenser::LineInfo::kNoName ? e.info.label : e.info.from;
    if (name == Condenser::LineInfo::kNoName) continue;
    const std::string norm = Text::norm(lines_[e.line]);
    if (std::any_of(typedLoose.openings.begin(), typedLoose.openings.end(),
                    [&](const std::string& o) { return norm.find(o) != std::string::npos; })) {
      own.insert(name);
    }
  }
  for (auto& e : entries) {
    if (own.contains(e.info.label) || own.contains(e.info.from)) makeOwn(e.info);
  }
  return !own.empty();
}

std::optional<std::vector<std::string>> Condenser::unconfirmed(const std::set<std::string>& names,
                                                               const MessageDirection::Names& peer,
                                                               bool ownKnown) {
  if (ownKnown) return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const std::vector<std::string> tokens = MessageDirection::tokens(name);
    const bool partner =
        !peer.empty() && !tokens.empty() &&
        std::all_of(tokens.begin(), tokens.end(), [&](const auto& t) { return peer.contains(t); });
    if (!partner) out.push_back(name);
    if (out.size() == kMaxLabels) break;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tidewell
