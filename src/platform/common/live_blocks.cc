#include "platform/common/live_blocks.h"

namespace platform::internal {

size_t LiveBlockTable::Home(uintptr_t address) const {
  // Blocks are at least 16-byte aligned; the multiplication spreads the rest of the bits.
  return ((address >> 4) * 0x9e3779b97f4a7c15u >> 20) & (capacity_ - 1);
}

void LiveBlockTable::Place(Entry entry) {
  size_t mask = capacity_ - 1;
  size_t i = Home(entry.address);
  while (entries_[i].address != 0) i = (i + 1) & mask;
  entries_[i] = entry;
}

bool LiveBlockTable::Insert(uintptr_t address, uint32_t bucket) {
  // At most half full, which keeps probe runs short.
  if ((count_ + 1) * 2 > capacity_) {
    size_t capacity = capacity_ == 0 ? 1024 : capacity_ * 2;
    auto* grown = static_cast<Entry*>(memory_.allocate_zeroed(capacity, sizeof(Entry)));
    if (grown == nullptr) return false;
    Entry* old = entries_;
    size_t old_capacity = capacity_;
    entries_ = grown;
    capacity_ = capacity;
    for (size_t i = 0; i < old_capacity; ++i) {
      if (old[i].address != 0) Place(old[i]);
    }
    if (old != nullptr) memory_.release(old);
  }
  Place({address, bucket});
  ++count_;
  return true;
}

bool LiveBlockTable::Remove(uintptr_t address, uint32_t* bucket) {
  if (count_ == 0) return false;
  size_t mask = capacity_ - 1;
  size_t i = Home(address);
  while (entries_[i].address != address) {
    if (entries_[i].address == 0) return false;
    i = (i + 1) & mask;
  }
  *bucket = entries_[i].bucket;
  for (size_t j = (i + 1) & mask; entries_[j].address != 0; j = (j + 1) & mask) {
    size_t home = Home(entries_[j].address);
    // Move j into the hole at i unless j's home lies cyclically within (i, j].
    bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (!stays) {
      entries_[i] = entries_[j];
      i = j;
    }
  }
  entries_[i].address = 0;
  --count_;
  return true;
}

void LiveBlockTable::Reset() {
  if (entries_ != nullptr) memory_.release(entries_);
  entries_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

}  // namespace platform::internal
