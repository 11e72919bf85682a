// IdMap: unsigned 64-bit keys to 32-bit values in one flat table (open addressing,
// linear probing, at most three quarters full): about 18 bytes an entry, where a node
// of std::unordered_map takes 40 or more. For the millions of small entries of one
// pass over a day's capture (hashes, counters by number). Values stay below
// UINT32_MAX, which marks a free slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tidewell {

class IdMap {
 public:
  // The value of `key`; a key not yet in the map starts at 0.
  uint32_t& operator[](uint64_t key);
  // The value of `key`, or null when the map does not hold it.
  const uint32_t* find(uint64_t key) const;
  uint32_t* find(uint64_t key) { return const_cast<uint32_t*>(std::as_const(*this).find(key)); }
  size_t size() const { return size_; }
  // What the table takes, in bytes.
  size_t heldBytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  // Twelve bytes: the key in two halves keeps the slot 4-byte aligned.
  struct Slot {
    uint32_t low = 0;
    uint32_t high = 0;
    uint32_t value = kFree;
    bool holds(uint64_t key) const { return low == uint32_t(key) && high == uint32_t(key >> 32); }
    uint64_t key() const { return uint64_t{high} << 32 | low; }
  };
  // Where the key is, or the free slot where it would go.
  size_t indexOf(uint64_t key) const;
  void grow();

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace tidewell
