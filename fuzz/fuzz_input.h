// Shared pieces of the fuzz targets: turning raw fuzzer bytes into the text
// Python would hand over, and a check that fails loudly in both the libFuzzer
// build and the plain replay build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace graphwarden::fuzz {

// The name of the input being replayed, when there is one (set by the replay
// driver; libFuzzer names the crashing input itself).
inline const char* g_current_input = nullptr;

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  if (g_current_input != nullptr) std::fprintf(stderr, "input: %s\n", g_current_input);
  std::abort();
}

#define GW_FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::graphwarden::fuzz::check_failed(#cond, __FILE__, __LINE__))

// The bytes decoded as UTF-8 the way bytes.decode("utf-8", "replace") does in
// CPython, re-encoded: every maximal subpart of an ill-formed sequence becomes
// one U+FFFD. Encoded surrogates (ED A0..BF ..), overlong forms and code
// points above U+10FFFF are ill-formed, so the result is always text a Python
// str can be encoded to.
inline std::string to_python_text(const uint8_t* data, size_t size) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const uint8_t lead = data[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    size_t need;                   // continuation bytes after the lead
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t got = 0;
    while (got < need && j < size) {
      const uint8_t b = data[j];
      const bool ok = got == 0 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++got;
      ++j;
    }
    if (got == need) {
      out.append(reinterpret_cast<const char*>(data + i), j - i);
    } else {
      out += kReplacement;  // the lead and the continuations that fitted
    }
    i = j;
  }
  return out;
}

// Whether `s` is well-formed UTF-8 (what PyUnicode_DecodeUTF8 accepts in
// strict mode).
inline bool is_valid_utf8(std::string_view s) {
  std::string copy = to_python_text(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return copy == s;
}

// Whether `offset` of `s` falls on a character boundary.
inline bool on_char_boundary(std::string_view s, size_t offset) {
  return offset == s.size() ||
         (offset < s.size() && (static_cast<unsigned char>(s[offset]) & 0xC0) != 0x80);
}

}  // namespace graphwarden::fuzz
