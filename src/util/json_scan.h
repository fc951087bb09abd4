// A strict JSON scanner for readers that know the shape they expect.
//
// The reader of a shape drives the scanner: it asks for a sequence or a map
// (with a callback per element or member), a string, or to skip a value it
// does not know. Error messages name what was found and carry the line and
// column at which the problem was detected. Positions follow one rule: a
// syntax error or a trailing character is reported with the offending byte
// counted (it has been read); a value of the wrong kind is reported before
// that value (only its first byte has been looked at), except scalars, which
// are read whole first; an error the shape's reader raises with fail_late()
// (a duplicate or missing member, a wrong length) after its container's
// closing bracket has been looked for. Skipped values are skipped without
// recursion, so any nesting depth is safe; a raw control character in a
// skipped string is reported before it (in a string that is read, after it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace graphwarden::util {

// A reader failure: the message and where it was detected. `line` counts
// from 1; `column` is the number of bytes of that line consumed so far.
struct JsonReadError {
  std::string message;
  size_t line = 1;
  size_t column = 0;
  // "{message} at line {line} column {column}"
  std::string to_string() const;
};

struct JsonNumber;

class JsonScanner {
 public:
  static constexpr int kEof = -1;

  explicit JsonScanner(std::string_view text) : s_(text) {}

  // The pending error, with its line and column.
  JsonReadError error() const;

  // Raises an error found by a shape's own check of a container's content
  // (always returns false). Its position is fixed once the container's
  // closing bracket has been looked for.
  bool fail_late(std::string message);

  // Skips whitespace and returns the next byte without consuming it.
  int skip_ws();

  // Only whitespace is left.
  bool end();

  // A string value; any other value is of the wrong kind.
  bool read_string(std::string& out);

  // Skips one well-formed value of any kind.
  bool skip_value();

  // Whether the value ahead is an array whose first element is an array.
  // Nothing is consumed.
  bool next_is_array_of_arrays();

  // An array. `element(n)` reads the n-th element (from 0); after `max`
  // elements the closing bracket is expected. When the closing bracket
  // comes first, `done(n)` judges the count n (it raises fail_late() to
  // refuse it). Another value is of the wrong kind, which `what` names.
  template <typename Element, typename Done>
  bool read_seq(const char* what, Element&& element, Done&& done, size_t max = SIZE_MAX) {
    return read_container('[', what, [&] {
      bool first = true;
      for (size_t n = 0; n < max; ++n) {
        int more = has_next_element(first);
        if (more < 0) return false;
        if (more == 0) return done(n);
        if (!element(n)) return false;
      }
      return true;
    });
  }

  // An object. For each member, `key_read(key)` runs once its key is read
  // and `value(std::move(key))` reads its value after the colon; `done()`
  // runs at the closing brace.
  template <typename KeyRead, typename Value, typename Done>
  bool read_map(const char* what, KeyRead&& key_read, Value&& value, Done&& done) {
    return read_container('{', what, [&] {
      bool first = true;
      for (;;) {
        int more = has_next_key(first);
        if (more < 0) return false;
        if (more == 0) return done();
        ++i_;
        std::string key;
        if (!scan_str(&key) || !key_read(key) || !colon() || !value(std::move(key))) return false;
      }
    });
  }

 private:
  template <typename Content>
  bool read_container(char open, const char* what, Content&& content) {
    int c = skip_ws();
    if (c == kEof) return fail_peek(kEofValue);
    bool ok;
    if (c == open) {
      ++i_;
      ok = finish(content(), open == '{');
    } else {
      ok = invalid_type(what);
    }
    if (!ok) fix_position();
    return ok;
  }

  static constexpr const char* kEofValue = "EOF while parsing a value";

  bool fail(const char* message);
  bool fail_peek(const char* message);
  void fix_position();
  bool finish(bool content_ok, bool map);

  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : kEof; }
  int peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
  int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : kEof; }

  int has_next_element(bool& first);
  int has_next_key(bool& first);
  bool accept(char c);
  bool end_seq();
  bool end_map();
  bool colon();

  bool invalid_type(const char* what);
  bool ident(const char* rest);
  bool read_integer(bool positive, JsonNumber& out);
  bool read_number(bool positive, uint64_t significand, JsonNumber& out);
  bool read_long_integer(bool positive, uint64_t significand, double& out);
  bool read_decimal(bool positive, uint64_t significand, int exponent_before, double& out);
  bool read_exponent(bool positive, uint64_t significand, int starting, double& out);
  bool from_parts(bool positive, uint64_t significand, int32_t exponent, double& out);

  bool scan_str(std::string* out);
  bool read_escape(std::string& out);
  bool hex_escape(uint32_t& out);
  bool read_unicode_escape(std::string& out);
  bool skip_escape();
  bool skip_number();

  std::string_view s_;
  size_t i_ = 0;
  // The pending error.
  std::string message_;
  size_t index_ = 0;
  bool positioned_ = false;
};

}  // namespace graphwarden::util
