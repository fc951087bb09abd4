// The fuzz targets turn raw bytes into text the way Python's
// bytes.decode("utf-8", "replace") does; the expected texts below are what
// CPython gives for the same bytes.
#include <doctest/doctest.h>

#include <string>
#include <string_view>

#include "../../fuzz/fuzz_input.h"

namespace {

std::string convert(std::string_view bytes) {
  return graphwarden::fuzz::to_python_text(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size());
}

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

TEST_CASE("fuzz input: ill-formed UTF-8 is replaced as CPython replaces it") {
  const std::string r(R);
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {std::string_view("\0", 1), std::string("\0", 1)},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", r},
      {"\xFF", r},      // never a lead byte
      {"\xC3", r},      // truncated at the end
      {"\xE2\x82", r},  // one replacement for the maximal subpart
      {"\xF0\x9F\x98", r},
      {"a\x80"
       "b",
       "a" + r + "b"},              // stray continuation
      {"\xED\xA0\x80", r + r + r},  // encoded surrogate
      {"\xE0\x80\x80", r + r + r},  // overlong
      {"\xC0\xAF", r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5"
       "abc",
       r + "abc"},
      {"\xE1\x80\xE1\x80\x80", r + "\xE1\x80\x80"},  // cut short by a new lead
      {"\xF1\x80\x80\xE2", r + r},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes);
    CHECK(convert(c.bytes) == c.expected);
    CHECK(graphwarden::fuzz::is_valid_utf8(c.expected));
  }
  CHECK_FALSE(graphwarden::fuzz::is_valid_utf8("\xED\xA0\x80"));
}
