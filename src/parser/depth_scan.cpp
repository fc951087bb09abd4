#include "parser/depth_scan.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/large_stack.h"

namespace graphwarden::parser {
namespace {

// What each byte is to the scan.
enum ByteClass : uint8_t { kOther, kOpen, kClose, kOperator, kWord };

constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c >= 0x80) {
      table[c] = kWord;
    }
  }
  for (unsigned char c : std::string_view("([{")) table[c] = kOpen;
  for (unsigned char c : std::string_view(")]}")) table[c] = kClose;
  for (unsigned char c : std::string_view("+-*/%^.<>=:")) table[c] = kOperator;
  return table;
}();

// The word of 2 to 4 bytes at `p`, upper-cased (ASCII letters) and packed
// little-endian, to compare with pack("CASE") and the like.
constexpr uint32_t pack(std::string_view w) {
  uint32_t v = 0;
  for (size_t i = w.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(w[i]);
  return v;
}
uint32_t packed_upper(const char* p, size_t length) {
  uint32_t v = 0;
  for (size_t i = length; i-- > 0;) v = v << 8 | (static_cast<unsigned char>(p[i]) & 0xDF);
  return v;
}

// A text this short cannot link too many operators: each one the scan below
// counts takes bytes of its own.
constexpr size_t kShortText = kInlineOperators;

// For a short text: the brackets opened, which bound the deepest nesting,
// plus the places where "case" (in any letter case) starts, which bound the
// CASE words; 16 bytes at a time, over a copy padded with zeros.
size_t openings_and_cases(std::string_view text) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  constexpr size_t kWidth = sizeof(Bytes);
  constexpr size_t kPad = kWidth + 3;  // read past the last block's start
  const size_t n = text.size();
  unsigned char copy[kShortText + kPad];
  std::memcpy(copy, text.data(), n);
  std::memset(copy + n, 0, kPad);
  auto load = [&copy](size_t at) {
    Bytes b;
    std::memcpy(&b, copy + at, kWidth);
    return b | 0x20;  // ASCII letters in lower case; '[' becomes '{'
  };
  Bytes counts{};  // per lane: at most one per block, kShortText / kWidth blocks
  for (size_t i = 0; i < n; i += kWidth) {
    Bytes raw;
    std::memcpy(&raw, copy + i, kWidth);
    const Bytes lower = raw | 0x20;
    const auto open = (raw == '(') | (lower == '{');
    const auto c_a_s_e =
        (lower == 'c') & (load(i + 1) == 'a') & (load(i + 2) == 's') & (load(i + 3) == 'e');
    counts -= reinterpret_cast<Bytes>(open | c_a_s_e);
  }
  size_t total = 0;
  for (size_t lane = 0; lane < kWidth; ++lane) total += counts[lane];
  return total;
}
static_assert(kShortText / 16 + 1 < 256, "a lane's count fits in a byte");

}  // namespace

bool needs_large_stack(std::string_view text) {
  if (text.size() <= kShortText && openings_and_cases(text) <= kInlineLevels) return false;
  size_t depth = 0;
  size_t deepest = 0;
  size_t cases = 0;
  size_t operators = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    switch (kByteClass[static_cast<unsigned char>(text[i])]) {
      case kOpen:
        if (++depth > deepest) deepest = depth;
        ++operators;  // a subscript links a chain too
        ++i;
        break;
      case kClose:
        if (depth > 0) --depth;
        ++i;
        break;
      case kOperator:
        ++operators;
        ++i;
        break;
      case kWord: {
        const size_t start = i;
        while (++i < n && kByteClass[static_cast<unsigned char>(text[i])] == kWord) {
        }
        // Every word may link a chain (NOT, AND, STARTS WITH, IS NULL, a
        // label after ":" ...); counting them all keeps the scan simple and
        // errs on the safe side.
        ++operators;
        const size_t length = i - start;
        // Digits and '_' upper-case to bytes no keyword has.
        if (length == 4 && packed_upper(text.data() + start, length) == pack("CASE")) ++cases;
        break;
      }
      default: ++i; break;
    }
  }
  return deepest + cases > kInlineLevels || operators > kInlineOperators;
}

namespace {
// The innermost living scan on this thread that found its text fits.
thread_local const StackScan* t_fitting_scan = nullptr;
}  // namespace

StackScan::StackScan(std::string_view text) : text_(text) {
  if (util::on_large_stack()) return;
  move_ = needs_large_stack(text);
  if (!move_) {
    outer_ = t_fitting_scan;
    t_fitting_scan = this;
    registered_ = true;
  }
}

StackScan::~StackScan() {
  if (registered_) t_fitting_scan = outer_;
}

bool must_move_to_large_stack(std::string_view text) {
  if (util::on_large_stack()) return false;
  for (const StackScan* s = t_fitting_scan; s != nullptr; s = s->outer_) {
    if (s->text_.data() == text.data() && s->text_.size() == text.size()) return false;
  }
  return needs_large_stack(text);
}

}  // namespace graphwarden::parser
