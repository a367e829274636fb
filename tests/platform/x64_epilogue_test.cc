#include "platform/common/x64_epilogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::internal::DecodeEpilogue;
using platform::internal::Epilogue;

// A function of 64 bytes whose code from offset 16 on is `bytes`; the sample is at 16.
struct Function {
  explicit Function(std::vector<uint8_t> bytes) : code(64, 0x90) {
    std::copy(bytes.begin(), bytes.end(), code.begin() + 16);
  }
  bool Decode(Epilogue* e) const {
    return DecodeEpilogue(code.data() + 16, code.data(), code.data() + code.size(), e);
  }
  std::vector<uint8_t> code;
};

// A jump of `distance` bytes from the end of a 5-byte jmp rel32.
std::vector<uint8_t> Jump(int32_t distance) {
  auto d = static_cast<uint32_t>(distance);
  return {0xe9, static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8),
          static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 24)};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DecodeEpilogueTest, ReadsTheFormsGccEmits) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool epilogue;
    int64_t adjustment;
    std::vector<int> popped;
  };
  const std::vector<uint8_t> kPops = {0x5b, 0x5e, 0x5f, 0x5d, 0x41, 0x5c,
                                      0x41, 0x5d, 0x41, 0x5e, 0x41, 0x5f};
  const std::vector<int> kPopped = {3, 6, 7, 5, 12, 13, 14, 15};
  const Case cases[] = {
      // add $0x208,%rsp; pop rbx, rsi, rdi, rbp, r12-r15; jmp to operator delete
      {"tail call after add imm32",
       Join(Join({0x48, 0x81, 0xc4, 0x08, 0x02, 0, 0}, kPops), Jump(0x12db12)), true, 0x208,
       kPopped},
      {"tail call from the middle of the pops",
       Join({0x5f, 0x5d}, Jump(0x10da4e)),
       true,
       0,
       {7, 5}},
      {"the jump alone", Jump(-0x1000), true, 0, {}},
      {"add imm8, pop, ret", {0x48, 0x83, 0xc4, 0x20, 0x5d, 0xc3}, true, 0x20, {5}},
      {"rep ret", {0x41, 0x5c, 0xf3, 0xc3}, true, 0, {12}},
      {"lea disp8", {0x48, 0x8d, 0x64, 0x24, 0x28, 0x5b, 0xc3}, true, 0x28, {3}},
      {"lea disp32", {0x48, 0x8d, 0xa4, 0x24, 0x00, 0x01, 0x00, 0x00, 0xc3}, true, 0x100, {}},
      {"ret alone", {0xc3}, true, 0, {}},
      {"short jump out", {0x5b, 0xeb, 0x7f}, true, 0, {3}},
      // Not epilogues: a jump within the function is a branch of its body; other code.
      {"jump within the function", Join({0x5b}, Jump(-8)), false, 0, {}},
      {"short jump within", {0x5b, 0xeb, 0x02}, false, 0, {}},
      {"pops then a call", {0x5b, 0xe8, 0, 0, 0, 0}, false, 0, {}},
      {"an adjustment then a move", {0x48, 0x83, 0xc4, 0x20, 0x48, 0x89, 0xd9}, false, 0, {}},
      {"movups of a saved register", {0x0f, 0x10, 0xb4, 0x24, 0xe0, 0x01, 0, 0}, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Function f(c.bytes);
    Epilogue e;
    ASSERT_EQ(f.Decode(&e), c.epilogue);
    if (!c.epilogue) continue;
    EXPECT_EQ(e.stack_adjustment, c.adjustment);
    EXPECT_EQ(std::vector<int>(e.popped, e.popped + e.pops), c.popped);
  }
}

// An epilogue cut by the end of the function's code reads nothing past it.
TEST(DecodeEpilogueTest, StopsAtTheEndOfTheFunction) {
  const std::vector<uint8_t> full = {0x48, 0x81, 0xc4, 0x08, 0x02, 0,    0,
                                     0x41, 0x5f, 0xe9, 0,    0,    0x10, 0};
  for (size_t size = 0; size < full.size(); ++size) {
    SCOPED_TRACE(size);
    // The function's own copy ends where the cut does, so a read past it is caught by the
    // sanitizer builds.
    std::vector<uint8_t> code(full.begin(), full.begin() + static_cast<long>(size));
    Epilogue e;
    EXPECT_FALSE(DecodeEpilogue(code.data(), code.data(), code.data() + code.size(), &e));
  }
}

}  // namespace
