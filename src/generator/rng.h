// The query generator's pseudo-random source: xoshiro128++ (four 32-bit
// words), seeded from a 64-bit seed through SplitMix64 or from the operating
// system's random source, with the unbiased draws the generator is built on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace graphwarden::generator {

// Fills `out` with bytes from the operating system's random source. Returns
// nothing on success and a description of the failure otherwise.
using EntropySource = std::optional<std::string> (*)(std::span<uint8_t> out);
std::optional<std::string> os_random_bytes(std::span<uint8_t> out);

// One SplitMix64 step: advances `state` and returns the next output.
uint64_t splitmix64_next(uint64_t& state);

class Rng {
 public:
  using State = std::array<uint32_t, 4>;

  explicit Rng(const State& state) : s_(state) {}

  // State words s0..s3 = low(z1), high(z1), low(z2), high(z2) of the first
  // two SplitMix64 outputs for `seed`.
  static Rng from_seed(uint64_t seed);
  // Takes 32 bytes from `source` and uses the first 16 as four little-endian
  // state words; an all-zero state (a fixed point of xoshiro) is replaced by
  // the state of seed 0. Fails with "from_os_rng failed: {error}".
  static std::optional<Rng> from_entropy(EntropySource source, std::string& error);

  const State& state() const { return s_; }

  // One xoshiro128++ output.
  uint32_t next32();
  // Two outputs, the first as the low half.
  uint64_t next64();
  // Uniform in 0..n-1 (n > 0): the high word of the widening product of a
  // draw and n, redrawing when the low word falls in the biased zone.
  uint64_t below(uint64_t n);
  // Uniform in lo..hi inclusive (lo <= hi), always from 64-bit draws.
  int64_t range(int64_t lo, int64_t hi);
  // True when the top bit of one output is set.
  bool coin() { return (next32() >> 31) != 0; }
  // An element of `items` chosen by below(size); null without a draw when
  // `items` is empty.
  template <typename T>
  const T* pick(std::span<const T> items) {
    if (items.empty()) return nullptr;
    return &items[static_cast<size_t>(below(items.size()))];
  }
  template <typename T>
  const T* pick(const std::vector<T>& items) {
    return pick(std::span<const T>(items));
  }
  // k distinct indices of 0..h-1 (k <= h) by Floyd's method, in the order
  // the method leaves them.
  std::vector<size_t> sample(size_t h, size_t k);

 private:
  uint64_t below64(uint64_t n);

  State s_;
};

}  // namespace graphwarden::generator
