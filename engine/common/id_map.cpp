#include "common/id_map.h"

#include <bit>

namespace tidewell {
namespace {

constexpr size_t kFirstSlots = 64;  // a power of two

}  // namespace

uint32_t& IdMap::operator[](uint64_t key) {
  if ((size_ + 1) * 4 > slots_.size() * 3) grow();
  Slot& slot = slots_[indexOf(key)];
  if (slot.value == kFree) {
    slot = {uint32_t(key), uint32_t(key >> 32), 0};
    ++size_;
  }
  return slot.value;
}

const uint32_t* IdMap::find(uint64_t key) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[indexOf(key)];
  return slot.value == kFree ? nullptr : &slot.value;
}

size_t IdMap::indexOf(uint64_t key) const {
  // The high bits of the key once mixed (Fibonacci hashing): keys that differ only in
  // their low bits, as numbers in a row do, spread over the whole table.
  const size_t mask = slots_.size() - 1;
  auto i =
      static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots_.size())));
  while (slots_[i].value != kFree && !slots_[i].holds(key)) i = (i + 1) & mask;
  return i;
}

void IdMap::grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.value != kFree) slots_[indexOf(s.key())] = s;
  }
}

}  // namespace tidewell
