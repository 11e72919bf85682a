// Condense: chat reading. The text of every open screen row with a frame becomes
// candidate lines of its place, each with its author when one can be told: the
// person's turns in AI-assistant chats, the authors of chat and mail threads (with
// the person's own aliases learned per thread), text the person typed; lines that
// only echo AI-chat text elsewhere are dropped.
#include <algorithm>
#include <unordered_set>

#include "common/text.h"
#include "condenser/condense_run.h"
#include "detector/detector.h"
#include "privacy/ai_chat.h"

namespace tidewell {
namespace {

using MessageDirection::Chunk;
using MessageDirection::Who;

constexpr size_t kThreadCache = 400;
constexpr size_t kMinLine = 12;   // characters
constexpr size_t kMinKey = 8;     // characters of the line key
constexpr size_t kLineCut = 260;  // characters
constexpr size_t kMaxLabels = 12;

std::string joined(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

const std::vector<std::string>& typedOf(
    const std::unordered_map<std::string, std::vector<std::string>>& typed,
    const std::string& app) {
  static const std::vector<std::string> none;
  auto it = typed.find(app);
  return it == typed.end() ? none : it->second;
}

void makeOwn(Condenser::LineInfo& info) {
  info.you = true;
  info.from.reset();
  info.answered = false;
}

}  // namespace

void CondenseRun::learnOwnAliases() {
  for (const RawRow& row : screen_) {
    const Place& p = place(row);
    if (!p.kind) continue;  // set only for open places that are no AI chat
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
  std::vector<Chunk> chunks = MessageDirection::read(Condenser::breakLines(row.text),
                                                     settings_.ownNames, kind, p.peer, aliases);
  if (threadCache_.size() < kThreadCache) {
    return threadCache_.emplace(std::move(key), std::move(chunks)).first->second;
  }
  uncached_ = std::move(chunks);
  return uncached_;
}

void CondenseRun::readRow(Bucket& b, const Place& p, const RawRow& row) {
  const std::vector<Candidate> candidates =
      b.thread ? threadCandidates(b, p, row) : plainCandidates(p, row);
  const std::vector<bool> echoes = echoFlags(p, row, candidates);
  std::unordered_set<std::string> admitted;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (echoes[i] || Text::count(c.text) < kMinLine) continue;
    std::string key = Condenser::key(c.text);
    if (Text::count(key) < kMinKey || admitted.contains(key)) continue;
    ++appKeyRows_[p.app][key];
    admitted.insert(std::move(key));
    const std::string line = Text::prefix(c.text, kLineCut);
    Condenser::LineInfo info = author(b, p, row, c, line);
    std::string text = Condenser::asData(line);
    Condenser::LineInfo* seen = b.lines.find(text);
    if (!seen) {
      b.lines.add(std::move(text), std::move(info));
      continue;
    }
    ++seen->n;
    seen->you = seen->you || info.you;
    seen->answered = seen->answered || info.answered;
    seen->isExplicit = seen->isExplicit || info.isExplicit;
    if (!seen->from) seen->from = std::move(info.from);
    if (!seen->label) seen->label = std::move(info.label);
  }
}

// The lines of a row that is no thread: in an AI chat, line by line, the person's
// turn being what follows the person marker up to the answer marker.
std::vector<CondenseRun::Candidate> CondenseRun::plainCandidates(const Place& p,
                                                                 const RawRow& row) const {
  std::vector<Candidate> out;
  auto add = [&](const icu::UnicodeString& text, bool person) {
    for (std::string& line : Condenser::splitLines(Text::toUtf8(text))) {
      Candidate c;
      c.text = std::move(line);
      c.person = person;
      out.push_back(std::move(c));
    }
  };
  if (!p.assistant) {
    add(Text::toUnicode(row.text), false);
    return out;
  }
  for (const std::string& line : Condenser::breakLines(row.text)) {
    const icu::UnicodeString piece = Text::toUnicode(line);
    if (!AIChat::personMarker().contains(piece)) {
      add(piece, false);
      continue;
    }
    std::optional<Regex::Match> answer = AIChat::answerMarker().first(piece);
    const int32_t cut = answer ? answer->start() : piece.length();
    add(piece.tempSubString(0, cut), true);
    if (cut < piece.length()) add(piece.tempSubString(cut), false);
  }
  return out;
}

std::vector<CondenseRun::Candidate> CondenseRun::threadCandidates(Bucket& b, const Place& p,
                                                                  const RawRow& row) {
  static const std::set<std::string> none;
  auto learned = learned_.find(p.key);
  const std::vector<Chunk>& chunks =
      readThread(row, p, *b.thread, learned == learned_.end() ? none : learned->second);
  b.peer = p.peer;
  std::vector<Candidate> out;
  for (const Chunk& chunk : chunks) {
    for (std::string& line : Condenser::splitLines(chunk.text)) {
      Candidate c;
      c.text = std::move(line);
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
  return out;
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
  for (const Candidate& c : candidates) texts.push_back(c.text);
  std::vector<bool> flags = echo_->flags(texts, row.date);
  if (std::find(flags.begin(), flags.end(), true) != flags.end()) count("chat-echo:" + p.app);
  return flags;
}

Condenser::LineInfo CondenseRun::author(const Bucket& b, const Place& p, const RawRow& row,
                                        const Candidate& c, const std::string& line) {
  Condenser::LineInfo info;
  info.ref = "f" + std::to_string(*row.frameID);
  info.t = row.date;
  const std::vector<std::string>& typed = typedOf(typedByApp_, p.app);
  if (!b.thread) {
    info.you = p.assistant &&
               ((c.person && !AIChat::isBareMarker(line)) || AIChat::matchesTyped(line, typed));
    return info;
  }
  if (c.who.kind == Who::Kind::you) {
    info.you = true;
  } else {
    if (c.who.kind == Who::Kind::them) info.from = safeName_(c.who.name);
    if (MessageDirection::hasOwnMarker(line) || AIChat::matchesTyped(line, typed)) {
      makeOwn(info);
    } else {
      info.answered = info.from && c.answered;
    }
  }
  if (c.label) info.label = safeName_(*c.label);
  info.isExplicit = c.isExplicit;
  return info;
}

bool CondenseRun::correctThread(Bucket& b) {
  auto& entries = b.lines.entries();
  std::vector<MessageDirection::TextAt> all;
  std::vector<MessageDirection::TextAt> loose;
  for (const auto& e : entries) {
    all.push_back({e.text, e.info.t});
    if (!e.info.isExplicit) loose.push_back({e.text, e.info.t});
  }
  const MessageDirection::Typed typed = MessageDirection::typed(all);
  if (!typed.openings.empty()) {
    for (auto& e : entries) {
      if (e.info.you || (e.info.isExplicit && e.info.from)) continue;
      if (typed.covers(e.text)) makeOwn(e.info);
    }
  }
  const MessageDirection::Typed typedLoose = MessageDirection::typed(loose);
  if (typedLoose.openings.empty()) return false;
  std::set<std::string> own;
  for (const auto& e : entries) {
    if (!e.info.isExplicit) continue;
    const std::optional<std::string>& name = e.info.label ? e.info.label : e.info.from;
    if (!name) continue;
    const std::string norm = Detector::norm(e.text);
    if (std::any_of(typedLoose.openings.begin(), typedLoose.openings.end(),
                    [&](const std::string& o) { return norm.find(o) != std::string::npos; })) {
      own.insert(*name);
    }
  }
  for (auto& e : entries) {
    const Condenser::LineInfo& info = e.info;
    if ((info.label && own.contains(*info.label)) || (info.from && own.contains(*info.from))) {
      makeOwn(e.info);
    }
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
