/*
 * Builds the card that offers to save a day's loose ends into an Obsidian vault, and keeps the
 * items' marks for filed drafts in step with the cache. The card carries the day and the vault to
 * the later steps: cardDay reads the day back from its id, and its target is the path from
 * notePath. filedDrafts turns the stored cache into a map from item id to note name, which restamp
 * copies onto the items in memory.
 */
#include "usecases/obsidian.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/engine_error.h"
#include "common/files.h"
#include "common/json_io.h"
#include "day/paths.h"
#include "usecases/obsidian_cache.h"
#include "usecases/use_cases.h"

namespace tidewell::Obsidian {

namespace fs = std::filesystem;

std::string notePath(const Vault& vault, const std::string& day) {
  return (fs::path(vault.path) / kFolder / (day + " Loose ends.md")).string();
}

Item item(const std::string& id, const Vault& vault, Date now) {
  const std::string day = Clock::formatter("yyyy-MM-dd").string(now);
  const std::string hm = Clock::formatter("HH:mm").string(now);
  Item i;
  i.id = id;
  i.status = "unfinished";
  i.who = "me";
  i.kind = ItemKind::obsidian;
  i.title = "Save today to Obsidian";
  i.say =
      "What you left open today, each with the moment it was seen, as one note in your vault “" +
      vault.name + "”. People and files become links. You read it before anything is written.";
  i.app = "Obsidian";
  i.where = vault.name + " › " + kFolder + " › " + day + " Loose ends.md";
  i.span = {hm, hm};
  i.step = "Write today’s loose ends";
  i.agent = "claude";
  i.est_min = 1;
  i.first_seen = Clock::isoFmt(now);
  i.last_seen = i.first_seen;
  i.day = day;
  UseCase uc{"found"};
  uc.target = notePath(vault, day);
  uc.vault = vault.name;
  i.usecase = uc;
  return i;
}

std::optional<Item> offer(const std::string& id, Date now) {
  auto found = vault();
  if (!found) return std::nullopt;
  return item(id, *found, now);
}

std::string cardDay(const std::string& id) {
  static const std::string prefix = "uc-obsidian-";
  if (id.rfind(prefix, 0) == 0) {
    const std::string rest = id.substr(prefix.size());
    // Clock::local serves as the check: a rest that it cannot read as a day falls through to
    // today.
    if (Clock::local(rest, "12:00")) return rest;
  }
  return Clock::formatter("yyyy-MM-dd").string(UseCases::now());
}

void safeFolder(const fs::path& folder) {
  struct stat st {};
  // lstat does not follow links, so even a link to a folder fails the S_ISDIR test below. Writing
  // through such a link could land outside the vault.
  if (::lstat(folder.c_str(), &st) != 0) {
    if (::mkdir(folder.c_str(), 0700) != 0) {
      // Copied before the message is built, since the string work may change errno.
      const int err = errno;
      throw FileError("Couldn’t create " + folder.string() + ": " + std::strerror(err), err);
    }
    return;
  }
  if (S_ISDIR(st.st_mode)) return;
  throw EngineError::notFound(std::string(kFolder) +
                              "/ as a real folder in the vault (it is a link or a file)");
}

std::optional<std::map<std::string, std::string>> filedDrafts(Date now) {
  auto found = vault();
  if (!found) return std::nullopt;
  const auto cache = Cache::load(cacheKey(Clock::formatter("yyyy-MM-dd").string(now), found->path));
  std::map<std::string, std::string> filed;
  // An id needs an entry in both lists. It enters linked only after the day's note was written, so
  // a draft whose note failed gives no mark.
  for (const auto& id : cache.linked.value_or(std::vector<std::string>{})) {
    auto draft = cache.drafts.find(id);
    if (draft != cache.drafts.end()) filed[id] = draft->second.name;
  }
  return filed;
}

void restamp(TodayFile& file, const std::optional<std::map<std::string, std::string>>& filed) {
  for (Item& item : file.items) {
    // With a vault, use-case cards keep their mark. Without one, filed is empty as an optional and
    // theirs is cleared too; an empty map clears just the ordinary items.
    if (filed && ItemKinds::isUseCase(item.kind)) continue;
    std::optional<std::string> mark;
    if (filed) {
      auto it = filed->find(item.id);
      if (it != filed->end()) mark = it->second;
    }
    if (item.obsidian != mark) item.obsidian = mark;
  }
}

void restamp(TodayFile& file, Date now) { restamp(file, filedDrafts(now)); }

}  // namespace tidewell::Obsidian
