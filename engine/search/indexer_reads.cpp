// The indexer's two producers of documents: reading a period of the recorder's
// capture, and scanning the vault's Markdown notes.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/text.h"
#include "condenser/condenser_text.h"
#include "day/obsidian_vault.h"
#include "privacy/panel_log.h"
#include "privacy/self_ui.h"
#include "search/indexer.h"

namespace tidewell {
namespace {

namespace fs = std::filesystem;

constexpr double sliceLength = 1800;
constexpr double unchangedWithin = 0.5;
constexpr size_t docsPerWrite = 500;

std::optional<IndexDoc> document(RawRow&& row) {
  switch (row.kind) {
    case RawRow::Kind::screen:
      return IndexDoc{"screen",
                      row.date,
                      std::move(row.app),
                      std::move(row.window),
                      std::move(row.url),
                      std::move(row.text),
                      row.frameID,
                      "",
                      ""};
    case RawRow::Kind::audio:
      return IndexDoc{"audio",
                      row.date,
                      "Audio",
                      "",
                      "",
                      std::move(row.text),
                      std::nullopt,
                      std::move(row.speaker),
                      ""};
    case RawRow::Kind::ui:
      break;
  }
  return std::nullopt;
}

// The documents of the rows not in `skip`; their texts move into them.
std::vector<IndexDoc> documents(std::vector<RawRow>& rows, const std::set<size_t>& skip) {
  std::vector<IndexDoc> docs;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (skip.count(i)) continue;
    if (auto doc = document(std::move(rows[i]))) docs.push_back(std::move(*doc));
  }
  return docs;
}

// Percent-encodes all but unreserved characters and "/".
std::string queryValue(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The first bytes of a note as text; a character cut at the limit is dropped.
// Nothing when the note cannot be read or is no UTF-8.
std::optional<std::string> noteText(const Files::OpenFile& note) {
  std::string bytes;
  try {
    bytes = note.read(0, Bound::kVaultNoteReadBytes + 1);
  } catch (const FileError&) {
    return std::nullopt;
  }
  if (bytes.size() > Bound::kVaultNoteReadBytes) {
    bytes.resize(Bound::kVaultNoteReadBytes);
    for (int i = 0; i < 3 && !bytes.empty() && !Text::isUtf8(bytes); ++i) bytes.pop_back();
  }
  if (!Text::isUtf8(bytes)) return std::nullopt;
  return bytes;
}

std::string trimSlashes(std::string text) {
  const auto first = text.find_first_not_of('/');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of('/') - first + 1);
}

bool isHidden(const fs::path& path) { return path.filename().string().rfind('.', 0) == 0; }

// A note of the vault (whose real path is `root`) opened, when it is the vault's own: a
// regular file that, links resolved, lies inside the vault. Its size, time and text
// are all read through this one descriptor, so a link swapped after the check cannot
// lead the read out of the vault.
std::unique_ptr<Files::OpenFile> vaultNote(const fs::path& path, const fs::path& root) {
  try {
    auto note = std::make_unique<Files::OpenFile>(path);
    if (note->within(root)) return note;
  } catch (const FileError&) {
  }
  return nullptr;
}

}  // namespace

// A slice is stored in short transactions, so that the index is never held long
// for searches and other reads.
int Indexer::store(const std::vector<IndexDoc>& docs) {
  int stored = 0;
  for (size_t at = 0; at < docs.size(); at += docsPerWrite) {
    const auto end = docs.begin() + static_cast<long>(std::min(docs.size(), at + docsPerWrite));
    stored += index_.add({docs.begin() + static_cast<long>(at), end});
  }
  return stored;
}

std::optional<Indexer::ReadResult> Indexer::read(Date from, Date to, int maxPages) {
  if (to <= from) return ReadResult{0, true};
  const Date now = now_();
  const auto periods = PanelLog::periods(now);
  const Condenser condenser = Condenser::forToday(store_, now);
  const SelfUI recogniser(condenser.ownItems, condenser.ownDropped);
  // Stores the screen rows that do not show the application's own panels.
  const auto storeScreen = [&](std::vector<RawRow>& rows) {
    auto own = recogniser.panelRows(rows, condenser.panelLogStart);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (PanelLog::covers(periods, rows[i].date)) own.insert(i);
    }
    return store(documents(rows, own));
  };
  ReadResult result;
  // The newest slices are read whole down to here.
  Date reached = to;
  const auto stopped = [&]() -> std::optional<ReadResult> {
    if (reached == to) return std::nullopt;
    result.stoppedAt = reached;
    return result;
  };
  try {
    for (const auto& [start, end] : ScreenpipeClient::slices(from, to, sliceLength)) {
      if (holding()) return stopped();
      client_->lastHarvest = HarvestReport{};
      client_->searchInPieces("ocr", start, end, maxPages, Bound::kIndexScreenTextChars,
                              halfHourBytes, Bound::kIndexPieceBytes,
                              [&](std::vector<RawRow>&& rows) { result.n += storeScreen(rows); });
      client_->searchInPieces(
          "audio", start, end, maxPages / 4 + 10, Bound::kIndexAudioTextChars, halfHourBytes,
          Bound::kIndexPieceBytes,
          [&](std::vector<RawRow>&& rows) { result.n += store(documents(rows, {})); });
      if (client_->lastHarvest.incomplete > 0) result.complete = false;
      if (client_->lastHarvest.overBudget > 0) overBudget(start);
      reached = start;
    }
  } catch (...) {
    write("read failed (" + errorCode(std::current_exception()) + ")");
    return stopped();
  }
  return result;
}

void Indexer::overBudget(Date sliceStart) {
  char read[64];
  std::snprintf(read, sizeof read, "%.1f",
                static_cast<double>(client_->lastHarvest.bytes) / static_cast<double>(Bound::kMiB));
  write("read budget reached in the half-hour from " + Clock::isoFmt(sliceStart) + " after " +
        read + " MB; going on with what was read");
}

int Indexer::notes() {
  const auto vault = Obsidian::vault();
  if (!vault) return 0;
  std::error_code ec;
  // The vault's real path: links above it (a linked vault or home) are followed.
  const fs::path root = fs::canonical(vault->path, ec);
  if (ec) return 0;
  fs::recursive_directory_iterator it(vault->path, fs::directory_options::skip_permission_denied,
                                      ec);
  const fs::recursive_directory_iterator end;
  if (ec) return 0;
  std::unordered_set<std::string> seen;
  std::vector<IndexDoc> docs;
  int count = 0;
  int large = 0;
  bool stopped = false;  // at notesPerScan
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path item = it->path();
    if (isHidden(item)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    const std::string rel = trimSlashes(item.string().substr(vault->path.size()));
    if (rel == "Tidewell" || rel.rfind("Tidewell/", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (Text::lower(item.extension().string()) != ".md" || it->is_directory(ec)) continue;
    if (++count > notesPerScan) {
      stopped = true;
      break;
    }
    const auto note = vaultNote(item, root);
    if (!note) continue;
    if (static_cast<uintmax_t>(note->status().st_size) >= Bound::kVaultNoteBytes) {
      ++large;
      continue;
    }
    const Date stamp = Clock::fromTimespec(note->status().st_mtim);
    seen.insert(item.string());
    const auto stored = index_.noteStamp(item.string());
    if (stored && std::abs(*stored - Clock::epochSeconds(stamp)) < unchangedWithin) continue;
    const auto text = noteText(*note);
    if (!text) continue;
    const std::string title = trimSlashes(fs::path(rel).replace_extension().string());
    const std::string link =
        "obsidian://open?vault=" + queryValue(vault->name) + "&file=" + queryValue(title);
    docs.push_back({"note", stamp, "Obsidian", title, link,
                    Text::prefix(*text, Bound::kVaultNoteChars), std::nullopt, "", item.string()});
  }
  if (large > 0)
    write("notes: " + std::to_string(large) + " note(s) of " +
          std::to_string(Bound::kVaultNoteBytes) + " bytes or more left out");
  if (stopped)
    write("notes: the scan stopped at its " + std::to_string(notesPerScan) +
          " notes; those past them are neither indexed nor forgotten");
  // A folder that vanished or could not be opened, or the scan's bound, ended the scan
  // early: the notes not reached may well still be there.
  if (!ec && !stopped) index_.removeNotes(seen);
  if (docs.empty()) return 0;
  const int k = store(docs);
  if (k > 0) write("notes +" + std::to_string(k));
  return k;
}

}  // namespace tidewell
