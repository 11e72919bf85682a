/*
 * Converts the search result and the facets and moments it holds to JSON and back, field by field.
 * Each fromJson passes the value to JsonIO::object before reading any key, then reads
 * std::optional members with optional and the others with required. Each toJson fills a new object
 * under the same keys. The keys are spelled out separately in both directions, so a field added or
 * renamed must change in both, or a round trip no longer gives an equal value.
 */
#include "search/search_result.h"

namespace tidewell {

using JsonIO::optional;
using JsonIO::put;
using JsonIO::required;

SearchFacet SearchFacet::fromJson(const Json& j) {
  JsonIO::object(j, "search facet");
  // The values are positional and follow the members' declaration order. Three of the four are
  // strings, so swapping two would still compile and put, say, a name into kind.
  return {required<std::string>(j, "kind"), required<std::string>(j, "name"),
          required<int64_t>(j, "n"), required<std::string>(j, "t")};
}

Json SearchFacet::toJson() const {
  Json j = Json::object();
  put(j, "kind", kind);
  put(j, "name", name);
  put(j, "n", n);
  put(j, "t", t);
  return j;
}

SearchHit SearchHit::fromJson(const Json& j) {
  JsonIO::object(j, "search hit");
  SearchHit h;
  h.id = required<int64_t>(j, "id");
  h.kind = required<std::string>(j, "kind");
  h.at = required<std::string>(j, "at");
  h.t = required<std::string>(j, "t");
  h.app = required<std::string>(j, "app");
  h.window = required<std::string>(j, "window");
  h.url = optional<std::string>(j, "url");
  h.quote = required<std::string>(j, "quote");
  // Required even for a moment without a highlight: that case is "", not an absent key.
  h.hit = required<std::string>(j, "hit");
  h.frame_id = optional<int64_t>(j, "frame_id");
  h.thumb = optional<std::string>(j, "thumb");
  h.speaker = optional<std::string>(j, "speaker");
  h.n = required<int64_t>(j, "n");
  return h;
}

Json SearchHit::toJson() const {
  Json j = Json::object();
  put(j, "id", id);
  put(j, "kind", kind);
  put(j, "at", at);
  put(j, "t", t);
  put(j, "app", app);
  put(j, "window", window);
  put(j, "url", url);
  put(j, "quote", quote);
  put(j, "hit", hit);
  put(j, "frame_id", frame_id);
  put(j, "thumb", thumb);
  put(j, "speaker", speaker);
  put(j, "n", n);
  return j;
}

SearchResult SearchResult::fromJson(const Json& j) {
  JsonIO::object(j, "search result");
  SearchResult r;
  r.q = required<std::string>(j, "q");
  r.app = optional<std::string>(j, "app");
  r.ms = required<int64_t>(j, "ms");
  r.total = required<int64_t>(j, "total");
  r.fuzzy = required<bool>(j, "fuzzy");
  r.people = required<std::vector<SearchFacet>>(j, "people");
  r.apps = required<std::vector<SearchFacet>>(j, "apps");
  r.moments = required<std::vector<SearchHit>>(j, "moments");
  r.icons = required<std::map<std::string, std::string>>(j, "icons");
  r.docs = required<int64_t>(j, "docs");
  r.since = optional<std::string>(j, "since");
  return r;
}

Json SearchResult::toJson() const {
  Json j = Json::object();
  put(j, "q", q);
  put(j, "app", app);
  put(j, "ms", ms);
  put(j, "total", total);
  put(j, "fuzzy", fuzzy);
  // Both lists hold the same type, so only the key and each facet's kind tell people from apps.
  put(j, "people", people);
  put(j, "apps", apps);
  put(j, "moments", moments);
  put(j, "icons", icons);
  put(j, "docs", docs);
  put(j, "since", since);
  return j;
}

}  // namespace tidewell
