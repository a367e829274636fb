#pragma once

// The random draws behind the sampled profiles: which allocation, blocking event or
// contention a profile keeps. Everything here is plain arithmetic on the caller's state, so
// it may run inside operator new and never allocates.

#include <cstddef>
#include <cstdint>

namespace platform::internal {

// xorshift64*: a few instructions per draw. Constant-initialized without a seed it seeds
// itself on first use from its own address and the clock, so that threads draw apart; a
// test passes a seed to replay one sequence.
class SampleRandom {
 public:
  constexpr SampleRandom() = default;
  constexpr explicit SampleRandom(uint64_t seed) : state_(seed == 0 ? 1 : seed) {}

  uint64_t Next() {
    if (state_ == 0) [[unlikely]] {
      Seed();
    }
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545f4914f6cdd1du;
  }

  // Uniform in [0, 1).
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1p-53; }

 private:
  void Seed();

  uint64_t state_ = 0;
};

// Bytes until the next sample, exponentially distributed with mean `rate` (at least 1; 0
// for a rate of 1, which samples everything): the chance that an allocation of n bytes is
// sampled is then 1 - exp(-n / rate) whatever came before it.
int64_t DrawByteBudget(SampleRandom& random, int64_t rate);

// One thread's countdown to its next sampled allocation.
class ByteSampler {
 public:
  constexpr ByteSampler() = default;
  constexpr explicit ByteSampler(uint64_t seed) : random_(seed) {}

  // Whether the allocation of `size` bytes is one to sample at `rate` (positive). `epoch`
  // changes with every change of the rate: a countdown drawn for another epoch starts over.
  bool Take(size_t size, int64_t rate, uint32_t epoch) {
    if (epoch_ != epoch) [[unlikely]] {
      epoch_ = epoch;
      budget_ = DrawByteBudget(random_, rate);
    }
    budget_ -= static_cast<int64_t>(size == 0 ? 1 : size);
    if (budget_ > 0) [[likely]] {
      return false;
    }
    budget_ = DrawByteBudget(random_, rate);
    return true;
  }

 private:
  int64_t budget_ = 0;
  SampleRandom random_;
  uint32_t epoch_ = 0;
};

}  // namespace platform::internal
