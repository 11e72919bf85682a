/*
 * Runs the two steps of the card that saves a day to Obsidian. preview plans with the model,
 * stores the open items as a snapshot in the cache and ships the rendered note as the card's
 * deliverable. write then files the drafts, merges the note into the vault and reports on the
 * card, whose state goes from "planned" or "written" through "applying" to "written", or back when
 * the writer fails. The steps share the cache on disk, keyed by day and vault, so it must be saved
 * before other code reads it again.
 */
#include "usecases/obsidian_card.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <set>

#include "actions/deliverable_files.h"
#include "common/bounds.h"
#include "common/cancelled.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "day/today_store.h"
#include "usecases/obsidian_drafts.h"
#include "usecases/obsidian_note.h"
#include "usecases/use_cases.h"

namespace tidewell::Obsidian {
namespace {

namespace fs = std::filesystem;

constexpr double kProgressGap = 0.25;

void ignoreErrors(const std::string& id, const std::function<void(Item&)>& change) {
  try {
    UseCases::update(id, change);
  } catch (const std::exception&) {
    // Progress and restores only: the item may be gone.
  }
}

// Lets through one progress write per kProgressGap seconds.
class Throttle {
 public:
  explicit Throttle(NowFn now) : now_(std::move(now)) {}
  bool due() {
    std::lock_guard g(lock_);
    const Date at = now_();
    // The gap is measured from the last write let through, not from the last call: of calls at 0,
    // 0.2 and 0.3 seconds, the first and third pass. The first call has no predecessor and passes.
    if (last_ && Clock::seconds(at, *last_) < kProgressGap) return false;
    last_ = at;
    return true;
  }

 private:
  NowFn now_;
  std::mutex lock_;
  std::optional<Date> last_;
};

void setProgress(const std::string& id, double p) {
  ignoreErrors(id, [&](Item& item) {
    if (item.run) item.run->progress = p;
  });
}

bool present(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The vault of the card's note: the folder holding "Tidewell/<day> Loose ends.md".
std::optional<Vault> vaultOf(const Item& card, const std::string& day) {
  // A card without a target falls back to the vault found now. Otherwise the target decides, so
  // the note goes where the preview said even if another vault would be found today.
  if (!card.usecase || !card.usecase->target) return vault();
  const fs::path target = *card.usecase->target;
  // The path must have exactly the shape notePath gives. From /a/Notes/Tidewell/<day> Loose
  // ends.md, two steps up give the folder /a/Notes and the vault name Notes.
  if (target.filename() != day + " Loose ends.md" || target.parent_path().filename() != kFolder)
    return std::nullopt;
  const fs::path folder = target.parent_path().parent_path();
  std::error_code ec;
  if (!folder.is_absolute() || !fs::is_directory(folder, ec)) return std::nullopt;
  return Vault{folder.string(), folder.filename().string()};
}

// The day's items followed by those of the last preview that are gone from the file.
std::vector<Item> itemsOf(const std::string& day, const Cache& cache) {
  auto all = items(day);
  std::set<std::string> ids;
  for (const Item& item : all) ids.insert(item.id);
  for (const Item& item : cache.snapshot.value_or(std::vector<Item>{}))
    if (!ids.count(item.id)) all.push_back(item);
  return all;
}

struct Filing {
  // Item id and note name of each draft that is in the vault, including those filed earlier and
  // unchanged, because fileDraft returns their name as well.
  std::vector<std::pair<std::string, std::string>> filed;
  int failed = 0;
};

Filing fileDrafts(const std::vector<Item>& all, const Vault& vault, const std::string& day,
                  Cache& cache) {
  Filing result;
  for (const Item& item : openItems(all)) {
    if (!draftText(item)) continue;
    // One draft that cannot be filed is counted and noted on its item, and the loop goes on, so
    // the day's note is still written.
    try {
      if (auto name = fileDraft(item, vault, day, cache)) result.filed.emplace_back(item.id, *name);
    } catch (const std::exception& e) {
      ++result.failed;
      try {
        UseCases::store().update(item.id, [&](Item& it) {
          it.obsidian_error = std::string("Couldn’t write to Obsidian: ") + e.what();
        });
      } catch (const std::exception&) {
        // The item is gone.
      }
    }
  }
  return result;
}

std::string plural(int n, const std::string& word, const std::string& rest) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s") + rest;
}

// Three open items, two filed drafts and one failure give "3 open · 2 drafts next to it · 1 draft
// couldn’t be copied". Parts with a count of zero are left out.
std::string summary(size_t open, const Filing& filing) {
  std::string s = (open == 0 ? std::string("nothing") : std::to_string(open)) + " open";
  if (!filing.filed.empty())
    s += " · " + plural(static_cast<int>(filing.filed.size()), "draft", " next to it");
  if (filing.failed > 0) s += " · " + plural(filing.failed, "draft", " couldn’t be copied");
  return s;
}

}  // namespace

void preview(const std::string& id, std::stop_token stop, const BackendSource& backend, NowFn now) {
  auto found = vault();
  if (!found) throw EngineError::notFound("Obsidian vault");
  const std::string day = cardDay(id);
  const auto all = items(day);
  setProgress(id, 0.2);
  Throttle throttle(now);
  plan(
      openItems(all), day, *found, true,
      [&](double p) {
        if (throttle.due()) setProgress(id, p);
      },
      stop, backend);
  // Checked before the cache and the card are touched, so a stopped preview leaves no snapshot and
  // no deliverable behind.
  Cancelled::check(stop);
  const std::string key = cacheKey(day, found->path);
  // Read only after plan has run, whose return value is not used here. The note is built from this
  // copy, and write reads the same key later.
  Cache cache = Cache::load(key);
  cache.snapshot = openItems(all);
  cache.save(key);
  const std::string markdown = body(sections(all, cache, day));
  const Deliverable deliverable = UseCases::saveDeliverable(markdown, id, now());
  const std::string path = notePath(*found, day);
  UseCase uc{"planned"};
  uc.target = path;
  uc.note = present(path) ? day + " Loose ends.md exists: Write adds what is new. Your checks stay."
                          : "Nothing written yet.";
  uc.vault = found->name;
  UseCases::update(id, [&](Item& item) { UseCases::shipPreview(item, deliverable, uc); });
}

void write(const std::string& id, const WriterEnv& env) {
  std::string before;
  bool proceed = false;
  const Item card = UseCases::update(id, [&](Item& item) {
    before = item.usecase ? item.usecase->state : "";
    // The state is tested and changed within one update. A second call that finds "applying" gets
    // no proceed and leaves without writing, while "written" is allowed so that the note can be
    // brought up to date again.
    if (before == "planned" || before == "written") {
      item.usecase->state = "applying";
      proceed = true;
    }
  });
  const std::string day = cardDay(id);
  const auto found = vaultOf(card, day);
  if (!proceed) return;
  auto restore = [&] {
    ignoreErrors(id, [&](Item& item) {
      if (item.usecase) item.usecase->state = before;
    });
  };
  if (!found) {
    restore();
    const std::string name = card.usecase ? card.usecase->vault.value_or("") : "";
    throw EngineError::notFound("the vault “" + name + "” (moved or closed?)");
  }
  const std::string key = cacheKey(day, found->path);
  Cache cache = Cache::load(key);
  const auto all = itemsOf(day, cache);
  const Filing filing = fileDrafts(all, *found, day, cache);
  // Must come before linked below, which loads the cache from disk, adds to it and saves it.
  // Without this save, the names and hashes of the new drafts would be lost.
  cache.save(key);
  const Sections s = sections(all, cache, day);
  const fs::path path = notePath(*found, day);
  // Asked before upsert creates the note, since it decides between "Wrote" and "Updated" in the
  // message.
  const bool existed = present(path);
  try {
    const bool changed = upsert(path, dailyNoteName(*found, day), s, env);
    // Only after the note is written do the items get their marks. If upsert throws, the drafts
    // stay in the cache, and the next run finds them by hash instead of filing them twice.
    linked(filing.filed, key);
    UseCases::log(std::string("obsidian: loose ends ") + (changed ? "written" : "unchanged"));
    const std::string file = day + " Loose ends.md";
    const std::string text = summary(s.open.size(), filing);
    std::string message;
    if (!changed) {
      message = file + " is up to date (" + text + ").";
    } else if (!existed) {
      // proceed is set only when the card has a use case, hence no test here.
      const std::string vaultName = card.usecase->vault.value_or(found->name);
      message = "Wrote " + file + " in " + vaultName + ": " + text + ".";
    } else {
      message = "Updated " + file + ": " + text + ".";
    }
    auto note = Files::read(path, Bound::kLooseEndsNoteBytes, [](const std::string& why) {
      UseCases::log(why + ", its text not shown on the card");
    });
    const std::string shown = note ? withoutProperties(*note) : "";
    UseCases::update(id, [&](Item& item) {
      if (!item.usecase) item.usecase = UseCase{};
      item.usecase->state = "written";
      item.usecase->note = message;
      item.usecase->target = path.string();
      std::optional<std::string> markdown = shown;
      // If the note cannot be read or has no text beyond its properties, the card keeps the
      // Markdown it showed before.
      if (shown.empty() || !note)
        markdown = item.deliverable ? item.deliverable->markdown : std::nullopt;
      Deliverable d = DeliverableFiles::record(markdown.value_or(""), path);
      d.markdown = markdown;
      item.deliverable = d;
    });
  } catch (const std::exception&) {
    restore();
    throw;
  }
  // Outside the try block: an error while opening does not undo the "written" state.
  open(path, env.open);
}

}  // namespace tidewell::Obsidian
