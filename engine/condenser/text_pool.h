// TextPool: texts kept once each, by number, for one condensing pass. Their bytes sit
// in large blocks, so a text costs its bytes and about 30 more, where a std::string
// in a hash table's node takes a hundred; views of them stay valid as long as the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tidewell {

class TextPool {
 public:
  // The number of `text`, the next one when the pool does not hold it yet.
  uint32_t add(std::string_view text);
  std::string_view operator[](uint32_t id) const { return texts_[id]; }
  size_t size() const { return texts_.size(); }
  // What the pool takes, in bytes.
  size_t heldBytes() const;

 private:
  struct Slot {
    uint32_t id = 0;    // the text's number + 1; 0 marks a free slot
    uint32_t hash = 0;  // low bits of the text's hash: its place, and few texts compared
  };
  // Where the text is, or the free slot where it would go.
  size_t indexOf(std::string_view text, uint32_t hash) const;
  std::string_view copy(std::string_view text);
  void grow();

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockBytes_ = 0;  // of all blocks
  char* next_ = nullptr;   // where the last block has room
  size_t room_ = 0;
  std::vector<std::string_view> texts_;
  std::vector<Slot> slots_;
};

}  // namespace tidewell
