/*
 * Checks how many bytes of stack from the stack pointer up UnwindReadExtent reports for a
 * function, given its x64 unwind data. Each case's slots are laid out by Image in a small zeroed
 * buffer, and Extent passes that buffer and an entry pointing at offset 0x100 to the function.
 * Zero stands for refused data, since even a function without codes gives 8 for its return
 * address.
 */
#include "platform/common/x64_unwind_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::internal::UnwindEntry;
using platform::internal::UnwindReadExtent;

// Values count up from 0 to 10 and go into bits 8 to 11 of a slot, so kSpare must stay to keep the
// later operations at their numbers.
enum Op {
  kPush = 0,
  kAllocLarge,
  kAllocSmall,
  kSetFrame,
  kSave,
  kSaveFar,
  kEpilogue,
  kSpare,
  kSaveXmm,
  kSaveXmmFar,
  kMachineFrame
};

// One slot of unwind code: the operation and its own number (the prologue offset is not read).
uint16_t Code(int op, int info = 0) { return static_cast<uint16_t>(op << 8 | info << 12); }

struct Data {
  int version = 1;
  std::vector<uint16_t> slots;
};

// An image holding the function's unwind data at 0x100; a chained entry's data at 0x200.
class Image {
 public:
  explicit Image(const Data& data, const Data* chained = nullptr) : words_(0x100, 0) {
    Put(0x100, data, chained != nullptr);
    if (chained == nullptr) return;
    // The chained entry follows the slots, their count rounded up to even: one slot takes the room
    // of two, putting the entry at 0x108.
    size_t after = 0x104 + ((data.slots.size() + 1) & ~size_t{1}) * 2;
    UnwindEntry next{0x1000, 0x1100, 0x200};
    std::memcpy(bytes() + after, &next, sizeof next);
    Put(0x200, *chained, false);
  }

  uint64_t Extent() const {
    UnwindEntry entry{0x1000, 0x1100, 0x100};
    return UnwindReadExtent(bytes(), &entry);
  }

 private:
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(words_.data()); }
  void Put(size_t at, const Data& data, bool chain) {
    // The version shares its byte with the flags from bit 3 up, so version 1 with a chained entry
    // gives 0x21.
    uint8_t header[4] = {static_cast<uint8_t>(data.version | (chain ? 4 << 3 : 0)), 0,
                         static_cast<uint8_t>(data.slots.size()), 0};
    std::memcpy(bytes() + at, header, sizeof header);
    std::memcpy(bytes() + at + 4, data.slots.data(), data.slots.size() * 2);
  }
  // Words rather than bytes keep the buffer aligned for 4-byte reads.
  mutable std::vector<uint32_t> words_;
};

// Pushes and allocations add up, plus 8 for the return address: 0x20 + 8 + 8 = 0x30. A save counts
// to its own end if that is higher: slot 0x10 ends at 0x10 * 8 + 8 = 0x88.
TEST(UnwindReadExtentTest, CoversTheFrameAndTheSavedRegisters) {
  struct Case {
    const char* name;
    Data data;
    uint64_t extent;
  } cases[] = {
      {"push rbx; sub rsp, 0x20", {1, {Code(kAllocSmall, 3), Code(kPush)}}, 0x30},
      {"an allocation in 8-byte units", {1, {Code(kAllocLarge, 0), 0x200}}, 0x1008},
      {"an allocation in bytes", {1, {Code(kAllocLarge, 1), 0x5678, 0x1}}, 0x15680},
      {"a register saved above the frame", {1, {Code(kAllocSmall, 0), Code(kSave), 0x10}}, 0x88},
      {"an XMM register saved", {1, {Code(kSaveXmm), 2}}, 0x30},
      {"an XMM register saved far", {1, {Code(kSaveXmmFar), 0x100, 0}}, 0x110},
      {"a machine frame with an error code", {1, {Code(kMachineFrame, 1)}}, 0x28},
      {"a frame register", {1, {Code(kSetFrame), Code(kPush)}}, 0x10},
      {"the epilogue codes of version 2", {2, {Code(kEpilogue, 1), 0x10, Code(kPush)}}, 0x10},
      {"no codes", {1, {}}, 0x8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Image(c.data).Extent(), c.extent);
  }
}

TEST(UnwindReadExtentTest, RefusesDataItDoesNotKnow) {
  struct Case {
    const char* name;
    Data data;
  } cases[] = {
      {"an epilogue code in version 1", {1, {Code(kEpilogue, 1), 0x10}}},
      {"an unknown code", {1, {Code(kSpare), 0}}},
      {"version 3", {3, {Code(kPush)}}},
      {"an operand past the codes", {1, {Code(kAllocLarge, 1), 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Image(c.data).Extent(), 0u);
  }
}

// The return address counts once for the whole chain: 8 + 0x10 + 8 = 0x20.
TEST(UnwindReadExtentTest, AddsTheChainedEntrysFrame) {
  Data own{1, {Code(kPush)}};
  Data chained{1, {Code(kAllocSmall, 1)}};
  EXPECT_EQ(Image(own, &chained).Extent(), 0x20u);
}

}  // namespace
