// The command bar's search result: the moments found in the history index, the
// people and apps the query points to, and how much the index holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/json_io.h"

namespace tidewell {

// A person, an e-mail address or an app the query points to.
struct SearchFacet {
  std::string kind;  // "person", "email" or "app"
  std::string name;
  int64_t n = 0;
  std::string t;  // label of its last occurrence

  static SearchFacet fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const SearchFacet&) const = default;
};

// One moment found.
struct SearchHit {
  int64_t id = 0;
  std::string kind;
  std::string at;  // ISO 8601, local time zone
  std::string t;   // display label
  std::string app;
  std::string window;
  std::optional<std::string> url;
  std::string quote;
  std::string hit;  // the highlighted text; "" when none
  std::optional<int64_t> frame_id;
  std::optional<std::string> thumb;  // "frames/<id>.jpg"
  std::optional<std::string> speaker;
  int64_t n = 1;

  static SearchHit fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const SearchHit&) const = default;
};

struct SearchResult {
  std::string q;
  std::optional<std::string> app;
  int64_t ms = 0;
  int64_t total = 0;
  bool fuzzy = false;
  std::vector<SearchFacet> people;
  std::vector<SearchFacet> apps;
  std::vector<SearchHit> moments;
  std::map<std::string, std::string> icons;
  int64_t docs = 0;
  std::optional<std::string> since;

  static SearchResult fromJson(const Json& j);
  Json toJson() const;
  bool operator==(const SearchResult&) const = default;
};

}  // namespace tidewell
