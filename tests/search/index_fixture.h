// A search index on a fresh support folder that keeps the lines it logs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "search/search_index.h"
#include "testkit/temp_support.h"

namespace tidewell::testkit {

struct IndexFixture {
  TempSupport support;
  std::vector<std::string> lines;
  std::unique_ptr<SearchIndex> index = fresh();

  // Another index object on the same file, logging into `lines`.
  std::unique_ptr<SearchIndex> fresh() {
    auto made = std::make_unique<SearchIndex>((support / "index.sqlite").string());
    made->setLog([this](const std::string& line) { lines.push_back(line); });
    return made;
  }
  // Runs one statement on the open index and returns its first integer.
  int64_t integer(const std::string& sql, const std::vector<SQLiteDB::Value>& args = {}) {
    auto value = index->with([&](SQLiteDB& db) {
      int64_t out = 0;
      db.run(sql, args, [&](const SQLiteDB::Row& row) { out = row.integer(0); });
      return out;
    });
    return value.value_or(-1);
  }
};

}  // namespace tidewell::testkit
