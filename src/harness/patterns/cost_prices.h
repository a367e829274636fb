#pragma once

// The cost model's prices of the constructs it reads (cost_model.h), kept apart so that the
// calibration against the linked engine (tests/patterns/cost_model_test.cc) checks each by
// name.

#include <cstdint>

namespace harness::patterns {

// Costs in program instructions, measured on the engine, raised where the engine's parser
// spends more on a construct than its compiler does (a class node, a repetition).
inline constexpr int64_t kDotCost = 12;
inline constexpr int64_t kAssertionCost = 1;
inline constexpr int64_t kPerlClassCost = 8;
inline constexpr int64_t kNegatedClassCost = 16;
inline constexpr int64_t kClassCost = 1;
inline constexpr int64_t kMixedLengthRangeCost = 8;  // a range whose ends differ in UTF-8 length
inline constexpr int64_t kAlternateCost = 1;
inline constexpr int64_t kRepeatCost = 1;
inline constexpr int64_t kCountCost = 2;
inline constexpr int64_t kCaptureCost = 2;
// Case folding, (?i): a literal becomes a small class; a class gains the other cases of
// each of its ranges, which the parser looks up range by range.
inline constexpr int64_t kFoldExtra = 3;
inline constexpr int64_t kFoldClassExtra = 6;
inline constexpr int64_t kFoldClassFactor = 3;
inline constexpr int64_t kFoldSpanShift = 10;  // a folded range costs one more per 1024 code points
inline constexpr int64_t kFoldSpanLimit = 128;
// Work that compiles to nothing, per unit of cost: copying the content of a closed
// non-capturing group into the enclosing one, rescanning the rest for ":]", and the
// compiler's nesting of optional copies, whose time grows with the square of their number.
inline constexpr int64_t kCopiedAtomsPerUnit = 16;
inline constexpr int64_t kRescannedBytesPerUnit = 32;
inline constexpr int64_t kSquaredOptionalsPerUnit = 64;

}  // namespace harness::patterns
