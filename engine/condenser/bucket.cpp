#include "condenser/bucket.h"

namespace tidewell {

Condenser::LineInfo* LineTable::find(std::string_view text) {
  auto it = index_.find(text);
  return it == index_.end() ? nullptr : &entries_[it->second].info;
}

Condenser::LineInfo& LineTable::add(std::string_view text, Condenser::LineInfo info,
                                    std::string_view key, size_t chars) {
  entries_.push_back({text, std::move(info), key, chars});
  index_.emplace(entries_.back().text, entries_.size() - 1);
  return entries_.back().info;
}

}  // namespace tidewell
