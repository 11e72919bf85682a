// IndexerHold: one hold on the background indexer for the life of a scope, so the
// indexer reads nothing from the recorder meanwhile. Taken when made, or adopted
// when it was taken before; released when the scope ends, whatever ends it.
#pragma once

#include "search/indexer.h"

namespace tidewell {

class IndexerHold {
 public:
  struct Adopt {};

  explicit IndexerHold(Indexer& indexer) : indexer_(indexer) { indexer_.pause(); }
  IndexerHold(Indexer& indexer, Adopt) : indexer_(indexer) {}
  ~IndexerHold() { indexer_.resume(); }
  IndexerHold(const IndexerHold&) = delete;
  IndexerHold& operator=(const IndexerHold&) = delete;

 private:
  Indexer& indexer_;
};

}  // namespace tidewell
