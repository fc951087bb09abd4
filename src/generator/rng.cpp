/*
 * Turns a 64-bit seed or operating-system random bytes into a four-word generator state, then
 * derives bounded integers and index samples from it. Every draw comes down to next32, the one
 * step that changes the state, so results depend on the starting state and the exact order of
 * calls. Bounded draws multiply a raw draw by the bound and may redraw, so the number of outputs
 * one call consumes can vary.
 */
#include "generator/rng.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__)
#include <sys/random.h>
#include <unistd.h>
#define GRAPHWARDEN_HAVE_POSIX_ENTROPY 1
#else
#include <exception>
#include <random>
#endif

namespace graphwarden::generator {
namespace {

// k must stay within 1..31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// High and low halves of the 128-bit product a * b.
void mul_wide(uint64_t a, uint64_t b, uint64_t& hi, uint64_t& lo) {
  const uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  const uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  const uint64_t p0 = a_lo * b_lo, p1 = a_lo * b_hi, p2 = a_hi * b_lo, p3 = a_hi * b_hi;
  // Three terms below 2^32 cannot overflow 64 bits; what exceeds the low half of mid is the carry
  // into hi.
  const uint64_t mid = (p0 >> 32) + (p1 & 0xFFFFFFFFu) + (p2 & 0xFFFFFFFFu);
  lo = (p0 & 0xFFFFFFFFu) | (mid << 32);
  hi = p3 + (p1 >> 32) + (p2 >> 32) + (mid >> 32);
}

uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<std::string> os_random_bytes(std::span<uint8_t> out) {
#if defined(GRAPHWARDEN_HAVE_POSIX_ENTROPY)
  size_t filled = 0;
  while (filled < out.size()) {
    // getentropy hands out at most 256 bytes per call; getrandom may return
    // fewer bytes than asked or be interrupted by a signal.
#if defined(__linux__)
    ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      // Retried before filled is touched, since adding the negative result would wrap the count.
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
#else
    size_t chunk = std::min<size_t>(out.size() - filled, 256);
    if (getentropy(out.data() + filled, chunk) != 0) return std::string(std::strerror(errno));
    filled += chunk;
#endif
  }
  return std::nullopt;
#else
  try {
    std::random_device device;
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(device());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
#endif
}

uint64_t splitmix64_next(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

Rng Rng::from_seed(uint64_t seed) {
  uint64_t state = seed;
  const uint64_t z1 = splitmix64_next(state);
  const uint64_t z2 = splitmix64_next(state);
  return Rng(State{static_cast<uint32_t>(z1), static_cast<uint32_t>(z1 >> 32),
                   static_cast<uint32_t>(z2), static_cast<uint32_t>(z2 >> 32)});
}

std::optional<Rng> Rng::from_entropy(EntropySource source, std::string& error) {
  std::array<uint8_t, 32> bytes{};
  if (std::optional<std::string> failure = source(bytes)) {
    error = "from_os_rng failed: " + *failure;
    return std::nullopt;
  }
  State state{read_le32(&bytes[0]), read_le32(&bytes[4]), read_le32(&bytes[8]),
              read_le32(&bytes[12])};
  if (state == State{0, 0, 0, 0}) return from_seed(0);
  return Rng(state);
}

uint32_t Rng::next32() {
  // The output is taken from the old state, so it must be computed before the words are mixed
  // below.
  const uint32_t result = rotl(s_[0] + s_[3], 7) + s_[0];
  const uint32_t t = s_[1] << 9;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 11);
  return result;
}

uint64_t Rng::next64() {
  // Separate statements fix which draw comes first; calls within one expression could run in
  // either order.
  const uint64_t low = next32();
  const uint64_t high = next32();
  return low | high << 32;
}

uint64_t Rng::below(uint64_t n) {
  if (n > 0xFFFFFFFFu) return below64(n);
  const auto n32 = static_cast<uint32_t>(n);
  uint64_t m = static_cast<uint64_t>(next32()) * n32;
  auto low = static_cast<uint32_t>(m);
  // The threshold is below n32, so a low word of n32 or more is accepted without the division. For
  // n = 6 the threshold is 4: a draw of 0 gives low word 0 and is redrawn.
  if (low < n32) {
    // 2^32 mod n: the count of low words that would favour some results.
    const uint32_t threshold = (0u - n32) % n32;
    while (low < threshold) {
      m = static_cast<uint64_t>(next32()) * n32;
      low = static_cast<uint32_t>(m);
    }
  }
  return m >> 32;
}

uint64_t Rng::below64(uint64_t n) {
  uint64_t hi = 0, lo = 0;
  mul_wide(next64(), n, hi, lo);
  if (lo < n) {
    const uint64_t threshold = (0u - n) % n;
    while (lo < threshold) mul_wide(next64(), n, hi, lo);
  }
  return hi;
}

int64_t Rng::range(int64_t lo, int64_t hi) {
  // Unsigned arithmetic wraps where the signed difference would overflow.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
  // The full 64-bit range wraps span to 0, where any draw fits. For -2..3 span is 6, and offset 4
  // gives 2.
  const uint64_t offset = span == 0 ? next64() : below64(span);
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

std::vector<size_t> Rng::sample(size_t h, size_t k) {
  std::vector<size_t> result;
  result.reserve(k);
  for (size_t j = h - k; j < h; ++j) {
    const auto t = static_cast<size_t>(below(static_cast<uint64_t>(j) + 1));
    auto seen = std::find(result.begin(), result.end(), t);
    // j exceeds everything stored so far, so it can replace the earlier t without a duplicate.
    // With h = 5 and k = 2, drawing 1 and then 1 again leaves 4, 1.
    if (seen != result.end()) *seen = j;
    result.push_back(t);
  }
  return result;
}

}  // namespace graphwarden::generator
