/*
 * Writes JSON string literals by copying each stretch of ordinary bytes with one append and
 * stopping only at bytes that need an escape. Working on bytes is enough, because every byte of a
 * multi-byte UTF-8 character is 0x80 or above.
 */
#include "util/json_escape.h"

namespace graphwarden::util {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the pending run of bytes copied unchanged
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    if (std::string_view e = common_escape(c); !e.empty()) {
      out += e;
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

}  // namespace graphwarden::util
