/*
 * Keeps what is known about one day in one vault as a JSON file. cacheKey makes the key, load and
 * save turn it into the same path through fileOf, and each fromJson must use the field names of
 * its toJson. save replaces the whole file, so a caller that changes one field loads the cache
 * first.
 */
#include "usecases/obsidian_cache.h"

#include <cstdio>

#include "common/bounds.h"
#include "common/files.h"
#include "common/json_file.h"
#include "common/json_io.h"
#include "common/text.h"
#include "day/paths.h"

namespace tidewell::Obsidian {
namespace {

std::filesystem::path fileOf(const std::string& key) {
  return Paths::support() / "obsidian" / (key + ".json");
}

}  // namespace

Cache::Link Cache::Link::fromJson(const Json& j) {
  JsonIO::object(j, "link");
  return {JsonIO::required<std::string>(j, "label"), JsonIO::required<std::string>(j, "url")};
}

Json Cache::Link::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "label", label);
  JsonIO::put(j, "url", url);
  return j;
}

Cache::Draft Cache::Draft::fromJson(const Json& j) {
  JsonIO::object(j, "draft");
  return {JsonIO::required<std::string>(j, "name"), JsonIO::required<std::string>(j, "hash")};
}

Json Cache::Draft::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "name", name);
  JsonIO::put(j, "hash", hash);
  return j;
}

// Only linked and snapshot may be absent. Another field read with required would make the files
// already on disk fail to decode, and load would then start from an empty cache.
Cache Cache::fromJson(const Json& j) {
  JsonIO::object(j, "cache");
  Cache c;
  c.lines = JsonIO::required<std::map<std::string, std::string>>(j, "lines");
  c.forWhom = JsonIO::required<std::map<std::string, std::string>>(j, "forWhom");
  c.done = JsonIO::required<std::vector<std::string>>(j, "done");
  c.seen = JsonIO::required<std::vector<std::string>>(j, "seen");
  c.links = JsonIO::required<std::vector<Link>>(j, "links");
  c.drafts = JsonIO::required<std::map<std::string, Draft>>(j, "drafts");
  c.linked = JsonIO::optional<std::vector<std::string>>(j, "linked");
  c.snapshot = JsonIO::optional<std::vector<Item>>(j, "snapshot");
  c.summarized = JsonIO::required<bool>(j, "summarized");
  return c;
}

Json Cache::toJson() const {
  Json j = Json::object();
  JsonIO::put(j, "lines", lines);
  JsonIO::put(j, "forWhom", forWhom);
  JsonIO::put(j, "done", done);
  JsonIO::put(j, "seen", seen);
  JsonIO::put(j, "links", links);
  JsonIO::put(j, "drafts", drafts);
  JsonIO::put(j, "linked", linked);
  JsonIO::put(j, "snapshot", snapshot);
  JsonIO::put(j, "summarized", summarized);
  return j;
}

Cache Cache::load(const std::string& key) {
  // The key becomes part of a path, so it must form a single file name. save has the same test, so
  // a cache with such a key is neither read nor kept.
  if (!Files::isSingleName(key + ".json")) return {};
  return JsonFile::load<Cache>(fileOf(key), Bound::kObsidianCacheBytes).value_or(Cache{});
}

void Cache::save(const std::string& key) const {
  if (!Files::isSingleName(key + ".json")) return;
  try {
    Files::ensureDir(fileOf(key).parent_path());
    Files::writeAtomic(fileOf(key), JsonIO::compact(toJson()), Bound::kObsidianCacheBytes);
  } catch (const std::exception&) {
    // A cache that cannot be written is simply not written.
  }
}

// The results are stored, in file names and as draft hashes. With a different hash, earlier caches
// would not be found and unchanged drafts would look edited.
std::string stableHex(std::string_view text) {
  // Sixteen hexadecimal digits for 64 bits plus the closing zero; a hash of 255 prints as "ff".
  char out[17];
  std::snprintf(out, sizeof out, "%llx", static_cast<unsigned long long>(Text::fnv1a(text)));
  return out;
}

// Hashing keeps the slashes of the path out of the file name and separates the caches of two
// vaults on the same day.
std::string cacheKey(const std::string& day, const std::string& vaultPath) {
  return day + "-" + stableHex(vaultPath);
}

}  // namespace tidewell::Obsidian
