#pragma once

// The table of sampled blocks still in use: block address to the number of its bucket.
// It runs inside operator new and delete, so it takes its memory from the functions it is
// given (the system allocator in the process) and never from operator new.

#include <cstddef>
#include <cstdint>

namespace platform::internal {

struct TableMemory {
  void* (*allocate_zeroed)(size_t count, size_t size);  // calloc's contract
  void (*release)(void*);
};

// Open addressing with linear probing and backward-shift deletion, so that no tombstones
// pile up under the constant churn of allocations and deletes. Not synchronized.
class LiveBlockTable {
 public:
  constexpr explicit LiveBlockTable(TableMemory memory) : memory_(memory) {}
  // Never destroyed in the process, where deletes go on until the very end; see Reset.
  LiveBlockTable(const LiveBlockTable&) = delete;
  LiveBlockTable& operator=(const LiveBlockTable&) = delete;

  // Adds a block that the table does not hold (`address` not 0). False when memory to
  // grow the table is lacking; the table is unchanged then.
  bool Insert(uintptr_t address, uint32_t bucket);
  // Removes `address` and gives its bucket; false when the table does not hold it.
  bool Remove(uintptr_t address, uint32_t* bucket);

  size_t size() const { return count_; }
  // Empties the table and gives its memory back.
  void Reset();

 private:
  struct Entry {
    uintptr_t address;  // 0: free
    uint32_t bucket;
  };

  size_t Home(uintptr_t address) const;
  void Place(Entry entry);

  TableMemory memory_;
  Entry* entries_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;  // a power of two, or 0
};

}  // namespace platform::internal
