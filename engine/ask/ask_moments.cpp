/*
 * Turns search results and an activity summary into material for answering a question. moments()
 * keeps the newest row of each place, takes rows from the queries in turn and makes numbered
 * moments of them. digest() writes the summary as lines of text and collects its window addresses.
 * snippetMoments() makes further moments from the summary's snippets, and needs the earlier ones
 * to leave out frames already shown. The functions keep no state between calls, and rows of the
 * application itself are left out.
 */
#include "ask/ask_moments.h"
#include "privacy/window_title.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ask/ask_question.h"
#include "common/bounds.h"
#include "common/json_io.h"
#include "common/regex.h"
#include "common/secrets.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "privacy/privacy.h"
#include "recorder/recorder_wire.h"
#include "search/ask_heuristics.h"

namespace tidewell::AskHeuristics {

namespace {

// The target is checked only between passes, so the last pass can go beyond it. Four queries with
// enough rows have 28 picks after seven passes and 32 after the eighth.
constexpr size_t kPickTarget = 30;
// Counted over all queries together, so that terminal windows do not crowd out the other places.
constexpr int kTerminalCap = 3;

bool isOwnApp(std::string_view app) { return Text::lower(app) == "tidewell"; }
bool isTerminal(std::string_view app) { return terminals().contains(Text::lower(app)); }

bool isOpen(std::string_view app, std::string_view window, std::string_view url) {
  return Privacy::classify(app, window, url).kind == Privacy::Verdict::Kind::open;
}

// The place a row shows, or nothing when the row must not become a moment.
std::optional<std::string> placeKey(const RawRow& row) {
  if (isOwnApp(row.app)) return std::nullopt;
  if (row.text.empty() && row.window.empty()) return std::nullopt;
  // The application's panels can also be captured in a row that bears another name, so the text is
  // tested as well as the app.
  if (tidewellUI().contains(row.text)) return std::nullopt;
  // Audio is told apart by its first 40 characters, so rows that begin alike count as one place.
  if (row.kind == RawRow::Kind::audio) return "audio|" + Text::prefix(row.text, 40);
  if (row.kind == RawRow::Kind::screen && !isOpen(row.app, row.window, row.url)) {
    return std::nullopt;
  }
  // The title is cleaned first, so that titles differing only in what WindowTitle::clean removes
  // share a key.
  return row.app + "|" + WindowTitle::clean(row.window);
}

bool newer(const FoundRow& a, const FoundRow& b) { return a.row.date > b.row.date; }

// Each query's rows, newest first.
std::map<int, std::vector<FoundRow>> groups(const std::vector<FoundRow>& rows) {
  // One row is kept per place across all queries, and it belongs to the query that found the
  // newest one. If query 0 saw a window at 10:00 and query 2 saw it at 11:00, only query 2 lists
  // it. On equal dates the first row stays.
  std::map<std::string, FoundRow> best;
  for (const FoundRow& found : rows) {
    const auto key = placeKey(found.row);
    if (!key) continue;
    auto it = best.find(*key);
    if (it == best.end()) {
      best.emplace(*key, found);
    } else if (it->second.row.date < found.row.date) {
      it->second = found;
    }
  }
  std::map<int, std::vector<FoundRow>> out;
  for (const auto& [key, found] : best) out[found.query].push_back(found);
  for (auto& [query, list] : out) std::stable_sort(list.begin(), list.end(), newer);
  return out;
}

// Round-robin passes over the queries, one depth per pass.
std::vector<FoundRow> pick(const std::map<int, std::vector<FoundRow>>& byQuery) {
  std::vector<FoundRow> picks;
  int terminalsTaken = 0;
  // Pass 0 takes the newest row of each query, pass 1 the second newest, and so on, so a query
  // with many rows cannot push out one with few.
  for (size_t depth = 0; picks.size() < kPickTarget; ++depth) {
    bool any = false;
    for (const auto& [query, list] : byQuery) {
      if (list.size() <= depth) continue;
      any = true;
      const FoundRow& found = list[depth];
      if (isTerminal(found.row.app)) {
        // The row is skipped without a replacement in this pass. `any` is already true, so the
        // deeper rows are still reached.
        if (terminalsTaken >= kTerminalCap) continue;
        ++terminalsTaken;
      }
      picks.push_back(found);
    }
    // Every list is used up, so the loop ends although the target was not reached.
    if (!any) break;
  }
  // The turn order served only to choose the rows. They are sorted newest first here, and
  // moments() numbers them in that order.
  std::stable_sort(picks.begin(), picks.end(), newer);
  return picks;
}

// Text, window and address are masked before they enter the moment. The quote is cut from the
// masked text, or from the masked window title when the row has no text.
AskMoment momentOf(const RawRow& row, int64_t ref, const std::vector<std::string>& keywords,
                   const Labels& labels) {
  const bool audio = row.kind == RawRow::Kind::audio;
  const Secrets::Result text = Secrets::scan(row.text);
  AskMoment m;
  m.ref = ref;
  m.at = labels.at(row.date);
  m.t = labels(row.date);
  m.app = audio ? "Audio" : row.app;
  m.window = Secrets::mask(row.window);
  if (!row.url.empty()) m.url = Secrets::mask(row.url);
  m.quote = snippet(row.text.empty() ? m.window : text.text, keywords, 220);
  // A row in whose text the scan found something gets no frame_id, so the moment does not lead
  // back to the frame that the text came from.
  if (text.count == 0) m.frame_id = row.frameID;
  m.kind = audio ? "audio" : "screen";
  return m;
}

// Whole minutes, cut toward zero; 0 when missing, not a number or out of range.
std::string minutesAt(const Json& object) {
  const auto it = object.find("minutes");
  if (it == object.end() || !it->is_number()) return "0";
  const double minutes = it->get<double>();
  // The bound lies just below the largest int64_t, so the cast cannot overflow. 12.9 gives "12"
  // and -0.5 gives "0".
  if (!std::isfinite(minutes) || std::fabs(minutes) >= 9.2e18) return "0";
  return std::to_string(static_cast<int64_t>(std::trunc(minutes)));
}

// The objects among the first `limit` entries of a list member.
std::vector<Json> objectsAt(const Json& object, const char* key, size_t limit) {
  std::vector<Json> out;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (size_t i = 0; i < it->size() && i < limit; ++i) {
    if ((*it)[i].is_object()) out.push_back((*it)[i]);
  }
  return out;
}

bool nonEmptyList(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_array() && !it->empty();
}

// Writes one line such as "APPS: Editor 42 min, Files 5 min" from the first ten entries, without
// the application itself.
void appsLine(const Json& summary, std::vector<std::string>& lines) {
  if (!nonEmptyList(summary, "apps")) return;
  std::string line = "APPS: ";
  bool first = true;
  for (const Json& app : objectsAt(summary, "apps", 10)) {
    const auto name = app.find("name");
    if (name == app.end() || !name->is_string()) continue;
    const std::string shown = RecorderWire::app(app, "name");
    if (isOwnApp(shown)) continue;
    // `first` rather than the position decides on the comma, because entries before this one may
    // have been skipped.
    line += (first ? "" : ", ") + shown + " " + minutesAt(app) + " min";
    first = false;
  }
  lines.push_back(line);
}

void windowLines(const Json& summary, Digest& digest, std::vector<std::string>& lines) {
  const auto it = summary.find("windows");
  if (it == summary.end() || !it->is_array()) return;
  lines.push_back("WINDOWS (most time first):");
  for (const Json& window : objectsAt(summary, "windows", 18)) {
    const std::string app = RecorderWire::app(window);
    const std::string title = RecorderWire::title(window);
    const std::string url = RecorderWire::url(window);
    // The privacy check sees the title and address as recorded. They are masked only afterwards,
    // for what is written out.
    if (isOwnApp(app) || !isOpen(app, title, url)) continue;
    const std::string maskedURL = Secrets::mask(url);
    // Masking comes before cutting. The other way round, a secret crossing the 90th character
    // would leave a piece that the mask might no longer recognise.
    std::string line = "- " + app + " \u00b7 " + Text::prefix(Secrets::mask(title), 90);
    if (!maskedURL.empty()) {
      // The list gets the whole masked address, while the line shows at most 120 characters of it.
      digest.urls.push_back(maskedURL);
      line += " \u00b7 " + Text::prefix(maskedURL, 120);
    }
    lines.push_back(line + " \u00b7 " + minutesAt(window) + " min");
  }
}

// A text of an entry of the activity summary (a string), cut as a question's texts read
// from the recorder are.
std::string summaryText(const Json& text, int64_t maxChars) {
  // get_ref throws when the value is not a string, so callers test is_string() first.
  return RecorderWire::cut(text.get_ref<const std::string&>(), static_cast<size_t>(maxChars));
}

// A timestamp that cannot be parsed gives an empty text, so its entry is still listed, only
// without a time.
std::string clockOf(const std::string& timestamp) {
  const auto date = Clock::parse(timestamp);
  return date ? Clock::formatter("HH:mm").string(*date) : std::string();
}

void keyTextLines(const Json& summary, std::vector<std::string>& lines) {
  if (!nonEmptyList(summary, "key_texts")) return;
  lines.push_back("KEY TEXTS:");
  for (const Json& entry : objectsAt(summary, "key_texts", 14)) {
    const auto text = entry.find("text");
    if (text == entry.end() || !text->is_string()) continue;
    const std::string app = RecorderWire::app(entry);
    const std::string body = summaryText(*text, Bound::kAskWindowTextChars);
    // The start of the text is passed in the place of the address, so the check judges what the
    // entry says as well as its app and title.
    if (!isOpen(app, RecorderWire::title(entry), Text::prefix(body, 400))) continue;
    lines.push_back("- " + clockOf(JsonIO::stringOr(entry, "timestamp")) + " " + app + ": " +
                    snippet(body, {}, 100));
  }
}

void audioLines(const Json& summary, std::vector<std::string>& lines) {
  const auto audio = summary.find("audio_summary");
  if (audio == summary.end() || !audio->is_object() ||
      !nonEmptyList(*audio, "top_transcriptions")) {
    return;
  }
  lines.push_back("AUDIO (may be TV or videos):");
  for (const Json& entry : objectsAt(*audio, "top_transcriptions", 5)) {
    const auto text = entry.find("transcription");
    if (text == entry.end() || !text->is_string()) continue;
    lines.push_back("- " + snippet(summaryText(*text, Bound::kAskAudioTextChars), {}, 80));
  }
}

// Reads the number from the first "frame=" in the text, so "frame=1234" gives 1234. Too many
// digits for stoll make it throw, which counts as no frame.
std::optional<int64_t> frameIn(const std::string& text) {
  static const Regex frame(R"(frame=(\d+))");
  const icu::UnicodeString u = Text::toUnicode(text);
  const auto match = frame.first(u);
  if (!match) return std::nullopt;
  try {
    return std::stoll(Text::toUtf8(match->text(u, 1)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<AskMoment> moments(const std::vector<FoundRow>& rows,
                               const std::vector<std::string>& keywords, Date now,
                               std::string_view lang) {
  std::vector<AskMoment> out;
  const Labels labels(now, lang);
  for (const FoundRow& found : pick(groups(rows))) {
    // References start at 1 and follow the order of the list, so the newest moment is number 1.
    out.push_back(momentOf(found.row, static_cast<int64_t>(out.size()) + 1, keywords, labels));
  }
  return out;
}

// The sections come in a fixed order: apps, windows, key texts, audio. A summary that is not an
// object gives an empty digest, and the last line has no line break after it.
Digest digest(const Json& summary) {
  Digest out;
  if (!summary.is_object()) return out;
  std::vector<std::string> lines;
  appsLine(summary, lines);
  windowLines(summary, out, lines);
  keyTextLines(summary, lines);
  audioLines(summary, lines);
  for (size_t i = 0; i < lines.size(); ++i) out.text += (i ? "\n" : "") + lines[i];
  return out;
}

// References go on from `startRef`, and skipped entries leave no gap: with 13, the first two
// snippets kept are 13 and 14 whatever was dropped between them.
std::vector<AskMoment> snippetMoments(const Json& summary, const std::vector<std::string>& keywords,
                                      Date now, std::string_view lang, int64_t startRef,
                                      const std::vector<AskMoment>& existing) {
  // Moments without a frame_id cannot be compared, so only the frames that earlier moments name
  // are left out.
  std::set<int64_t> shown;
  for (const AskMoment& m : existing) {
    if (m.frame_id) shown.insert(*m.frame_id);
  }
  std::vector<AskMoment> out;
  if (!summary.is_object()) return out;
  const Labels labels(now, lang);
  for (const Json& entry : objectsAt(summary, "snippets", 8)) {
    const auto text = entry.find("text");
    const auto stamp = entry.find("timestamp");
    if (text == entry.end() || !text->is_string() || stamp == entry.end() || !stamp->is_string()) {
      continue;
    }
    const auto date = Clock::parse(stamp->get<std::string>());
    // Both time labels need a date, so a snippet without a readable one is dropped.
    if (!date) continue;
    const auto appValue = entry.find("app_name");
    // Without an app name, an entry that has a speaker is taken for audio. Any other stays empty
    // for the checks below and is shown as "Screen".
    std::string app = appValue != entry.end() && appValue->is_string()
                          ? RecorderWire::app(entry)
                          : (entry.contains("speaker") ? "Audio" : "");
    if (isOwnApp(app)) continue;
    const std::string body = summaryText(*text, Bound::kAskWindowTextChars);
    const std::string window = RecorderWire::title(entry);
    if (!isOpen(app, window, Text::prefix(body, 400))) continue;
    const auto frame = frameIn(body);
    if (frame && shown.contains(*frame)) continue;
    const Secrets::Result masked = Secrets::scan(body);
    AskMoment m;
    m.ref = startRef + static_cast<int64_t>(out.size());
    m.at = labels.at(*date);
    m.t = labels(*date);
    m.app = app.empty() ? "Screen" : app;
    m.window = Secrets::mask(window);
    m.quote = snippet(masked.text, keywords, 260);
    // As in momentOf(), a text in which the scan found something gets no frame.
    if (masked.count == 0) m.frame_id = frame;
    m.kind = JsonIO::stringOr(entry, "source") == "audio" ? "audio" : "screen";
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tidewell::AskHeuristics
