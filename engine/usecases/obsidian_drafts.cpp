/*
 * Copies the draft of an item into the vault as a note of its own and remembers where it went.
 * draftText finds the text, fileDraft writes it under a free name and records name and hash in the
 * caller's cache, and linked marks the items once the day's note is written. The caller must save
 * the cache between fileDraft and linked, because linked works on the copy on disk. fileOne runs
 * the whole chain for a single item.
 */
#include "usecases/obsidian_drafts.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>

#include "actions/deliverable_files.h"
#include "common/bounds.h"
#include "common/engine_error.h"
#include "common/files.h"
#include "common/text.h"
#include "day/paths.h"
#include "day/today_store.h"
#include "usecases/obsidian_note.h"
#include "usecases/obsidian_text.h"
#include "usecases/use_cases.h"

namespace tidewell::Obsidian {
namespace {

namespace fs = std::filesystem;

// The names tried are the base name and then "base 2" up to "base 20".
constexpr int kNames = 20;
constexpr size_t kTitleChars = 50;

std::optional<fs::path> resolved(const fs::path& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return fs::path(buffer);
}

// Expects file to be resolved already. The folder is resolved here too, since a link in its path
// would make the two look unrelated. For the folder /d/x, /d/x/a.md gives "a.md" and is inside,
// while /d/y/a.md gives "../y/a.md" and is not.
bool inside(const fs::path& file, const fs::path& folder) {
  auto base = resolved(folder);
  if (!base) return false;
  auto rel = file.lexically_relative(*base);
  return !rel.empty() && *rel.begin() != "..";
}

// The deliverable file, when it is a regular Markdown file of a deliverables folder.
std::optional<std::string> readDeliverable(const std::string& path) {
  // Links are resolved first, so the tests of extension, type and folder apply to the real file
  // and not to a link that points elsewhere.
  auto file = resolved(path);
  struct stat st {};
  if (!file || file->extension() != ".md" || ::stat(file->c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  if (!inside(*file, Paths::deliverables()) && !inside(*file, Paths::support() / "deliverables"))
    return std::nullopt;
  auto text = Files::read(*file, Bound::kDeliverableBytes, [](const std::string& why) {
    UseCases::log(why + ", the draft not filed");
  });
  if (!text || !Text::isUtf8(*text)) return std::nullopt;
  return text;
}

std::string baseName(const Item& item, const std::string& day) {
  std::string title = oneLine(item.title, kTitleChars);
  for (size_t at = title.find("…"); at != std::string::npos; at = title.find("…"))
    title.erase(at, std::string("…").size());
  return day + " " + linkTarget(title).value_or("Draft");
}

std::string draftNote(const std::string& text, const Vault& vault, const std::string& day,
                      const std::optional<std::string>& forWhom) {
  // The wiki links are quoted because YAML would read bare [[ ]] as nested lists.
  std::string note = "---\ndate: \"[[" + dailyNoteName(vault, day) +
                     "]]\"\ncategories:\n  - \"[[Drafts]]\"\nsource: tidewell\n";
  if (forWhom) note += "for: \"[[" + *forWhom + "]]\"\n";
  note += "from: \"[[" + day + " Loose ends]]\"\n---\n";
  return note + stripPluginSyntax(Text::trim(text)) + "\n";
}

// Counts a dangling link as taken too, which a test that follows links would miss.
bool taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Text held in the item wins over the file. The result can still be an empty string when the file
// is empty, so fileDraft tests for that itself.
std::optional<std::string> draftText(const Item& item) {
  if (!item.deliverable) return std::nullopt;
  if (item.deliverable->markdown && !item.deliverable->markdown->empty())
    return item.deliverable->markdown;
  return readDeliverable(item.deliverable->path);
}

std::optional<std::string> fileDraft(const Item& item, const Vault& vault, const std::string& day,
                                     Cache& cache) {
  auto text = draftText(item);
  if (!text || text->empty()) return std::nullopt;
  const std::string hash = stableHex(*text);
  const fs::path folder = fs::path(vault.path) / kFolder;
  auto filed = cache.drafts.find(item.id);
  // Same text and note still present: the earlier name is returned and nothing is written. After
  // an edit or a deleted note, a new note is made; an older one that still exists is left as it
  // is.
  if (filed != cache.drafts.end() && filed->second.hash == hash &&
      taken(folder / (filed->second.name + ".md")))
    return filed->second.name;
  const std::string base = baseName(item, day);
  safeFolder(folder);
  auto forWhom = cache.forWhom.find(item.id);
  const std::string note =
      draftNote(*text, vault, day,
                forWhom == cache.forWhom.end() ? std::nullopt : std::optional(forWhom->second));
  for (int n = 1; n <= kNames; ++n) {
    const std::string name = n == 1 ? base : base + " " + std::to_string(n);
    // A longer number cannot mend a name that is refused, so the search ends and the error below
    // is thrown, as when all names are taken.
    if (!Files::isSingleName(name + ".md")) break;
    if (taken(folder / (name + ".md"))) continue;
    Files::createNew(folder / (name + ".md"), note);
    // Recorded only after the note was created, so a failed write leaves the earlier entry. This
    // changes the cache in memory; saving is up to the caller.
    cache.drafts[item.id] = {name, hash};
    return name;
  }
  throw EngineError::notFound("a free name for the draft");
}

void linked(const std::vector<std::pair<std::string, std::string>>& filed, const std::string& key) {
  if (filed.empty()) return;
  Cache cache = Cache::load(key);
  // The set joins the earlier ids with the new ones, so filing the same item again adds no
  // duplicate.
  std::set<std::string> ids;
  if (cache.linked) ids.insert(cache.linked->begin(), cache.linked->end());
  for (const auto& [id, name] : filed) ids.insert(id);
  cache.linked = std::vector<std::string>(ids.begin(), ids.end());
  // Saved before the items are updated, so filedDrafts can restore the marks from the cache later.
  cache.save(key);
  for (const auto& [id, name] : filed) {
    try {
      // A structured binding is captured by its own name for clang 14.
      UseCases::store().update(id, [&, &note = name](Item& item) {
        item.obsidian = note;
        item.obsidian_error.reset();
      });
    } catch (const std::exception&) {
      // The item is gone.
    }
  }
}

void fileOne(const std::string& id, const BackendSource& backend, const WriterEnv& env) {
  auto found = vault();
  if (!found) throw EngineError::notFound("Obsidian vault");
  auto item = UseCases::store().item(id);
  // An item that is gone, is a use-case card or has no draft ends the call quietly, before the
  // model is asked.
  if (!item || ItemKinds::isUseCase(item->kind) || !draftText(*item)) return;
  const std::string day = Clock::formatter("yyyy-MM-dd").string(UseCases::now());
  auto file = UseCases::store().load();
  const std::vector<Item> all = file ? file->items : std::vector<Item>{};
  Cache cache = plan(openItems(all), day, *found, false, {}, {}, backend);
  auto name = fileDraft(*item, *found, day, cache);
  if (!name) return;
  const std::string key = cacheKey(day, found->path);
  // linked reloads this file, so the new draft must be in it by then.
  cache.save(key);
  upsert(notePath(*found, day), dailyNoteName(*found, day), sections(all, cache, day), env);
  linked({{id, *name}}, key);
  UseCases::log("obsidian: draft filed");
  open(fs::path(found->path) / kFolder / (*name + ".md"), env.open);
}

}  // namespace tidewell::Obsidian
