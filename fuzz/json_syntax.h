// A strict JSON syntax check (RFC 8259) for the fuzz targets and tests:
// whether a text is exactly one JSON value, optionally surrounded by
// whitespace. It reads no values; strings must be valid UTF-8 without raw
// control characters, escapes must be one of the nine JSON escapes, and
// numbers follow the JSON grammar (no leading zeros, no bare dot, no
// leading plus). Nesting deeper than kMaxDepth counts as not well-formed.
#pragma once

#include <cstddef>
#include <string_view>

#include "fuzz_input.h"

namespace graphwarden::fuzz {

class JsonSyntax {
 public:
  static constexpr int kMaxDepth = 256;

  static bool check(std::string_view text) {
    JsonSyntax reader(text);
    reader.skip_space();
    if (!reader.value(0)) return false;
    reader.skip_space();
    return reader.pos_ == text.size();
  }

 private:
  explicit JsonSyntax(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool eat(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skip_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      ++pos_;
    }
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    switch (peek()) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  bool object(int depth) {
    ++pos_;  // '{'
    skip_space();
    if (eat('}')) return true;
    for (;;) {
      skip_space();
      if (peek() != '"' || !string()) return false;
      skip_space();
      if (!eat(':')) return false;
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (eat('}')) return true;
      if (!eat(',')) return false;
    }
  }

  bool array(int depth) {
    ++pos_;  // '['
    skip_space();
    if (eat(']')) return true;
    for (;;) {
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (eat(']')) return true;
      if (!eat(',')) return false;
    }
  }

  bool string() {
    const size_t start = ++pos_;  // after the opening quote
    for (;;) {
      if (at_end()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c < 0x20) return false;
      if (c == '"') {
        ++pos_;
        return is_valid_utf8(text_.substr(start, pos_ - 1 - start));
      }
      ++pos_;
      if (c != '\\') continue;
      const char escape = peek();
      ++pos_;
      switch (escape) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': break;
        case 'u':
          for (int i = 0; i < 4; ++i) {
            if (!is_hex(peek())) return false;
            ++pos_;
          }
          break;
        default: return false;
      }
    }
  }

  bool number() {
    eat('-');
    if (eat('0')) {
      // no further integer digits after a leading zero
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      return false;
    }
    if (eat('.')) {
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++pos_;
    }
    if (eat('e') || eat('E')) {
      if (!eat('+')) eat('-');
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++pos_;
    }
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Whether `text` is one well-formed JSON value.
inline bool is_json(std::string_view text) { return JsonSyntax::check(text); }

}  // namespace graphwarden::fuzz
