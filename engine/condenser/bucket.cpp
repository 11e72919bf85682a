#include "condenser/bucket.h"

namespace tidewell {

Condenser::LineInfo* LineTable::find(uint32_t line) {
  const uint32_t* at = index_.find(line);
  return at ? &entries_[*at].info : nullptr;
}

Condenser::LineInfo& LineTable::add(uint32_t line, uint32_t key, uint32_t chars,
                                    Condenser::LineInfo info) {
  index_[line] = static_cast<uint32_t>(entries_.size());
  entries_.push_back({line, key, chars, info});
  return entries_.back().info;
}

}  // namespace tidewell
