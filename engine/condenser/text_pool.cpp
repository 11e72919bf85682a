#include "condenser/text_pool.h"

#include <bit>
#include <cstring>
#include <functional>

namespace tidewell {
namespace {

// Bytes of a block: small enough to take the room a row's text leaves when it is let go
// (blocks of 64 KiB grew the heap past it, by some 30 MB over 96 MB of text). A longer
// text has a block of its own.
constexpr size_t kBlock = size_t{1} << 12;
constexpr size_t kFirstSlots = 64;  // a power of two

uint32_t hashOf(std::string_view text) {
  return static_cast<uint32_t>(std::hash<std::string_view>()(text));
}

}  // namespace

uint32_t TextPool::add(std::string_view text) {
  if ((texts_.size() + 1) * 4 > slots_.size() * 3) grow();
  const uint32_t hash = hashOf(text);
  Slot& slot = slots_[indexOf(text, hash)];
  if (slot.id == 0) {
    texts_.push_back(copy(text));
    slot = {static_cast<uint32_t>(texts_.size()), hash};
  }
  return slot.id - 1;
}

size_t TextPool::heldBytes() const {
  return blockBytes_ + texts_.capacity() * sizeof(std::string_view) +
         slots_.capacity() * sizeof(Slot);
}

size_t TextPool::indexOf(std::string_view text, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  auto i =
      static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots_.size())));
  for (;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id == 0 || (s.hash == hash && texts_[s.id - 1] == text)) return i;
  }
}

std::string_view TextPool::copy(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > room_) {
    const size_t size = std::max(kBlock, text.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    blockBytes_ += size;
    next_ = blocks_.back().get();
    room_ = size;
  }
  std::memcpy(next_, text.data(), text.size());
  const std::string_view kept(next_, text.size());
  next_ += text.size();
  room_ -= text.size();
  return kept;
}

void TextPool::grow() {
  std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.id != 0) slots_[indexOf(texts_[s.id - 1], s.hash)] = s;
  }
}

}  // namespace tidewell
