/*
 * Scans JSON text in a single pass, with i_ as the index of the next unread byte of s_. A failing
 * call leaves its message and byte index in shared members, and error() later turns the index into
 * a line and column. Containers are walked by asking has_next_element or has_next_key before each
 * item and then passing the outcome to finish, which consumes the closing bracket. Numbers are
 * evaluated only to be shown in type errors, while skip_value checks unwanted values and discards
 * them.
 */
#include "util/json_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "util/debug_quote.h"
#include "util/utf8.h"

namespace graphwarden::util {

std::string JsonReadError::to_string() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A number as read: unsigned, negative or floating point.
struct JsonNumber {
  // Tells which one of the fields below holds the value; the others stay zero. It has no default,
  // so it may be read only after a successful read_integer.
  enum class Kind { Unsigned, Signed, Float } kind;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

namespace {

constexpr double kPow10[] = {
#include "util/pow10.inc"
};
// from_parts indexes the table by exponent, 0 to 308, and steps by 308 beyond it, so the size and
// that step belong together.
static_assert(std::size(kPow10) == 309);

// Shortest round-trip digits, written in plain decimal notation without an
// exponent ("1" for 1.0, "0.001", "1" followed by zeros for 1e21).
std::string format_float(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but not a plus sign.
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // For 1234.5 the text is 1.2345e+03: the digits are 12345 and point is 4, giving 1234.5. For
  // 0.001 point is -2, so two zeros go between "0." and the digit. For 1e21 point is 22 with one
  // digit, so 21 zeros follow it.
  int point = exponent + 1;  // digits before the decimal point
  int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<size_t>(point - n), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string describe(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case JsonNumber::Kind::Signed: return "integer `" + std::to_string(n.i) + "`";
    case JsonNumber::Kind::Float: break;
  }
  return "floating point `" + format_float(n.f) + "`";
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kInvalidNumber = "invalid number";
constexpr const char* kOutOfRange = "number out of range";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kTrailingComma = "trailing comma";
constexpr const char* kTrailingCharacters = "trailing characters";
constexpr const char* kKeyMustBeString = "key must be a string";
constexpr const char* kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

// Tells whether value * 10 + digit would exceed the 64-bit maximum, 18446744073709551615, without
// computing it. A value of 1844674407370955161 still takes a digit up to 5 and overflows from 6.
bool overflows_u64(uint64_t value, uint64_t digit) {
  constexpr uint64_t kMax = UINT64_MAX;
  return value >= kMax / 10 && (value > kMax / 10 || digit > kMax % 10);
}

}  // namespace

// ---- errors ------------------------------------------------------------

// Error at the current position (every byte read so far counted).
bool JsonScanner::fail(const char* message) {
  message_ = message;
  index_ = i_;
  positioned_ = true;
  return false;
}
// Error that counts the byte being looked at.
bool JsonScanner::fail_peek(const char* message) {
  message_ = message;
  // At the end of the text there is no byte to count, so the index stops at the size.
  index_ = std::min(s_.size(), i_ + 1);
  positioned_ = true;
  return false;
}
// Error detected by a container's content check; positioned once the
// container's closing bracket has been looked for (see fix_position).
bool JsonScanner::fail_late(std::string message) {
  message_ = std::move(message);
  positioned_ = false;
  return false;
}
// Gives a late error the place the scan has reached. An error that already has a position keeps
// it, so this can be called on any failure.
void JsonScanner::fix_position() {
  if (!positioned_) {
    index_ = i_;
    positioned_ = true;
  }
}
// Meaningful only after a failure. The index counts the bytes up to and including the one
// reported, so the column is that byte's one-based place in its line: in `{"a" 1}` the missing
// colon is reported at column 6, the digit. Columns count bytes, not characters.
JsonReadError JsonScanner::error() const {
  JsonReadError e;
  e.message = message_;
  size_t line_start = 0;
  for (size_t k = 0; k < index_; ++k) {
    if (s_[k] == '\n') {
      ++e.line;
      line_start = k + 1;
    }
  }
  e.column = index_ - line_start;
  return e;
}

// ---- bytes -------------------------------------------------------------

// Skips whitespace and returns the next byte without consuming it.
int JsonScanner::skip_ws() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++i_;
  }
  return peek();
}
// The closing bracket is looked for even when the content failed (that
// moves the position of a late error past it); the content's error wins.
bool JsonScanner::finish(bool content_ok, bool map) {
  if (content_ok) return map ? end_map() : end_seq();
  // Looking for the bracket may record an error of its own, so the first one is saved and put
  // back. Only i_ keeps its new value, and fix_position then uses it if the error was a late one.
  std::string message = std::move(message_);
  size_t index = index_;
  bool positioned = positioned_;
  (void)(map ? end_map() : end_seq());
  message_ = std::move(message);
  index_ = index;
  positioned_ = positioned;
  return false;
}

// Replaces the content of `out` with the decoded string. A value of another kind leaves `out`
// alone; a malformed string may leave the part read before the error.
bool JsonScanner::read_string(std::string& out) {
  int c = skip_ws();
  if (c == kEof) return fail_peek(kEofValue);
  bool ok;
  if (c == '"') {
    ++i_;
    ok = scan_str(&out);
  } else {
    ok = invalid_type("a string");
  }
  if (!ok) fix_position();
  return ok;
}

// A pure look-ahead: i_ is put back whatever is found, and no error is recorded. `[ [` gives true,
// while `["A"` and `[]` give false.
bool JsonScanner::next_is_array_of_arrays() {
  const size_t at = i_;
  bool nested = false;
  if (skip_ws() == '[') {
    ++i_;
    nested = skip_ws() == '[';
  }
  i_ = at;
  return nested;
}

// ---- punctuation -------------------------------------------------------

// 1 when another element follows, 0 at the closing bracket, -1 on error.
int JsonScanner::has_next_element(bool& first) {
  int c = skip_ws();
  if (c == kEof) return fail_peek(kEofList), -1;
  // The bracket is left unread for end_seq to consume.
  if (c == ']') return 0;
  // The caller sets `first` to true before the first call and passes the same variable each time;
  // once it is cleared, a comma is required before every element.
  if (first) {
    first = false;
    return 1;
  }
  if (c != ',') return fail_peek("expected `,` or `]`"), -1;
  ++i_;
  c = skip_ws();
  if (c == ']') return fail_peek(kTrailingComma), -1;
  if (c == kEof) return fail_peek(kEofValue), -1;
  return 1;
}

// 1 when a key follows (its opening quote not yet consumed), 0 at the
// closing brace, -1 on error.
int JsonScanner::has_next_key(bool& first) {
  int c = skip_ws();
  if (c == kEof) return fail_peek(kEofObject), -1;
  if (c == '}') return 0;
  // A leading comma ends up here as well, so `{,` is reported as a key that is not a string.
  if (first) {
    first = false;
    if (c == '"') return 1;
    return fail_peek(kKeyMustBeString), -1;
  }
  if (c != ',') return fail_peek("expected `,` or `}`"), -1;
  ++i_;
  c = skip_ws();
  if (c == '"') return 1;
  if (c == '}') return fail_peek(kTrailingComma), -1;
  if (c == kEof) return fail_peek(kEofValue), -1;
  return fail_peek(kKeyMustBeString), -1;
}

// Consumes `c` when it is the next byte after whitespace.
bool JsonScanner::accept(char c) {
  // Whitespace stays consumed even when the byte does not match, which lets callers use peek()
  // right afterwards to see what stands there instead.
  if (skip_ws() != static_cast<unsigned char>(c)) return false;
  ++i_;
  return true;
}

bool JsonScanner::end_seq() {
  if (accept(']')) return true;
  const int c = peek();
  // has_next_element stops only at the bracket, so a comma here means the caller stopped before
  // the end of the array. It is consumed to tell `,]` from a further element, which counts as
  // trailing characters.
  if (c == ',') {
    ++i_;
    if (skip_ws() == ']') return fail_peek(kTrailingComma);
    return fail_peek(kTrailingCharacters);
  }
  if (c == kEof) return fail_peek(kEofList);
  return fail_peek(kTrailingCharacters);
}

bool JsonScanner::end_map() {
  if (accept('}')) return true;
  const int c = peek();
  // Unlike in end_seq, any comma counts as trailing, whatever follows it.
  if (c == ',') return fail_peek(kTrailingComma);
  if (c == kEof) return fail_peek(kEofObject);
  return fail_peek(kTrailingCharacters);
}

bool JsonScanner::colon() {
  if (accept(':')) return true;
  if (peek() == kEof) return fail_peek(kEofObject);
  return fail_peek("expected `:`");
}

bool JsonScanner::end() {
  if (skip_ws() != kEof) return fail_peek(kTrailingCharacters);
  return true;
}

// ---- scalars -----------------------------------------------------------

// The value at the current position has the wrong kind for `what`.
// Scalars are read whole so that the message can show them.
bool JsonScanner::invalid_type(const char* what) {
  std::string found;
  // A malformed scalar returns early and keeps its own error in place of the type mismatch: `tru`
  // reports the end of the text, not a boolean.
  switch (peek_or_null()) {
    case 'n':
      ++i_;
      if (!ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++i_;
      if (!ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      if (!ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': {
      ++i_;
      JsonNumber n;
      if (!read_integer(false, n)) return false;
      found = describe(n);
      break;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      JsonNumber n;
      if (!read_integer(true, n)) return false;
      found = describe(n);
      break;
    }
    case '"': {
      ++i_;
      std::string text;
      if (!scan_str(&text)) return false;
      found = "string ";
      util::append_debug_quoted(found, text);
      break;
    }
    // Containers are named without being entered, so i_ stays on the opening bracket and the error
    // position lies just before it. For scalars it is their last byte.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return fail_peek("expected value");
  }
  message_ = "invalid type: " + found + ", expected " + what;
  index_ = i_;
  positioned_ = true;
  return false;
}

// The caller has consumed the first letter and passes the remaining ones. A wrong letter is
// consumed too, so the error counts it. What follows the word is left for the next call to judge.
bool JsonScanner::ident(const char* rest) {
  for (const char* p = rest; *p; ++p) {
    int c = next();
    if (c == kEof) return fail(kEofValue);
    if (c != static_cast<unsigned char>(*p)) return fail("expected ident");
  }
  return true;
}

// Starts at the first digit, any minus sign already consumed; `positive` carries the sign.
bool JsonScanner::read_integer(bool positive, JsonNumber& out) {
  int c = next();
  if (c == kEof) return fail(kEofValue);
  if (c == '0') {
    int d = peek_or_null();
    // JSON allows no leading zeros, so `01` fails while `0`, `0.5` and `0e1` go on.
    if (d >= '0' && d <= '9') return fail_peek(kInvalidNumber);
    return read_number(positive, 0, out);
  }
  if (c < '1' || c > '9') return fail(kInvalidNumber);
  uint64_t significand = static_cast<uint64_t>(c - '0');
  for (;;) {
    int d = peek_or_null();
    if (d < '0' || d > '9') return read_number(positive, significand, out);
    uint64_t digit = static_cast<uint64_t>(d - '0');
    // The digit that does not fit is left unread for read_long_integer, which counts it as a power
    // of ten. 18446744073709551616 therefore continues with significand 1844674407370955161 and
    // ends with exponent 1.
    if (overflows_u64(significand, digit)) {
      out.kind = JsonNumber::Kind::Float;
      return read_long_integer(positive, significand, out.f);
    }
    ++i_;
    significand = significand * 10 + digit;
  }
}

bool JsonScanner::read_number(bool positive, uint64_t significand, JsonNumber& out) {
  int c = peek_or_null();
  if (c == '.') {
    out.kind = JsonNumber::Kind::Float;
    return read_decimal(positive, significand, 0, out.f);
  }
  if (c == 'e' || c == 'E') {
    out.kind = JsonNumber::Kind::Float;
    return read_exponent(positive, significand, 0, out.f);
  }
  if (positive) {
    out.kind = JsonNumber::Kind::Unsigned;
    out.u = significand;
    return true;
  }
  // Negating in unsigned arithmetic avoids signed overflow: 5 wraps to the bit pattern of -5, and
  // 2^63 becomes INT64_MIN, which still fits. One more gives a positive result and so becomes
  // floating point, as does 0, which keeps the sign of -0.
  int64_t negated = static_cast<int64_t>(0 - significand);
  if (negated >= 0) {  // below INT64_MIN, or -0
    out.kind = JsonNumber::Kind::Float;
    out.f = -static_cast<double>(significand);
  } else {
    out.kind = JsonNumber::Kind::Signed;
    out.i = negated;
  }
  return true;
}

// Digits beyond the 64-bit significand only scale it.
bool JsonScanner::read_long_integer(bool positive, uint64_t significand, double& out) {
  int exponent = 0;
  for (;;) {
    int c = peek_or_null();
    if (c >= '0' && c <= '9') {
      ++i_;
      ++exponent;
    } else if (c == '.') {
      return read_decimal(positive, significand, exponent, out);
    } else if (c == 'e' || c == 'E') {
      return read_exponent(positive, significand, exponent, out);
    } else {
      return from_parts(positive, significand, exponent, out);
    }
  }
}

bool JsonScanner::read_decimal(bool positive, uint64_t significand, int exponent_before,
                               double& out) {
  ++i_;  // '.'
  int exponent_after = 0;
  for (;;) {
    int c = peek_or_null();
    if (c < '0' || c > '9') break;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (overflows_u64(significand, digit)) {
      // Further digits cannot change the significand: skip them.
      while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_;
      // Fraction digits that are skipped lie below the last one kept, so they leave the exponent
      // alone, unlike digits dropped before the point, which each add one.
      int exponent = exponent_before + exponent_after;
      c = peek_or_null();
      if (c == 'e' || c == 'E') return read_exponent(positive, significand, exponent, out);
      return from_parts(positive, significand, exponent, out);
    }
    ++i_;
    significand = significand * 10 + digit;
    // Each fraction digit joins the significand and lowers the exponent by one: 12.5 becomes 125
    // with exponent -1.
    --exponent_after;
  }
  // At least one digit must follow the point, so `1.` fails. A first digit that overflowed has
  // already returned above and does not count as missing.
  if (exponent_after == 0) {
    if (peek() == kEof) return fail_peek(kEofValue);
    return fail_peek(kInvalidNumber);
  }
  int exponent = exponent_before + exponent_after;
  int c = peek_or_null();
  if (c == 'e' || c == 'E') return read_exponent(positive, significand, exponent, out);
  return from_parts(positive, significand, exponent, out);
}

bool JsonScanner::read_exponent(bool positive, uint64_t significand, int starting, double& out) {
  ++i_;  // 'e' or 'E'
  bool positive_exp = true;
  int c = peek_or_null();
  if (c == '+') {
    ++i_;
  } else if (c == '-') {
    ++i_;
    positive_exp = false;
  }
  c = next();
  if (c == kEof) return fail(kEofValue);
  if (c < '0' || c > '9') return fail(kInvalidNumber);
  int32_t exp = c - '0';
  for (;;) {
    c = peek_or_null();
    if (c < '0' || c > '9') break;
    ++i_;
    int32_t digit = c - '0';
    // The same test as overflows_u64, for a 32-bit exponent.
    if (exp >= INT32_MAX / 10 && (exp > INT32_MAX / 10 || digit > INT32_MAX % 10)) {
      // Exponent too large: infinity is an error, zero is not.
      if (significand != 0 && positive_exp) return fail(kOutOfRange);
      while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_;
      // Either the significand is zero or the exponent is hugely negative, so `1e-99999999999`
      // reads as zero and keeps its sign, while `1e99999999999` has failed above.
      out = positive ? 0.0 : -0.0;
      return true;
    }
    exp = exp * 10 + digit;
  }
  // Both terms can be near the 32-bit limits, so the sum is taken in 64 bits and then clamped. For
  // 12.5e3 the start is -1 and the exponent 3, giving 125 times 10^2.
  int64_t final_exp = positive_exp ? int64_t{starting} + exp : int64_t{starting} - exp;
  final_exp = std::clamp<int64_t>(final_exp, INT32_MIN, INT32_MAX);
  return from_parts(positive, significand, static_cast<int32_t>(final_exp), out);
}

bool JsonScanner::from_parts(bool positive, uint64_t significand, int32_t exponent, double& out) {
  double f = static_cast<double>(significand);
  for (;;) {
    // Negating after the cast to unsigned gives the right magnitude even for INT32_MIN, which has
    // no positive int32_t counterpart.
    uint32_t magnitude =
        exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    if (magnitude < std::size(kPow10)) {
      if (exponent >= 0) {
        f *= kPow10[magnitude];
        // A product too large for a double becomes infinity, which is refused: 10e308 fails here
        // although its exponent is in the table.
        if (f == HUGE_VAL) return fail(kOutOfRange);
      } else {
        f /= kPow10[magnitude];
      }
      break;
    }
    // Zero stays zero at any exponent, so `0e400` is accepted. A value already divided down to
    // zero also stops here, which keeps the loop short for very negative exponents.
    if (f == 0.0) break;
    if (exponent >= 0) return fail(kOutOfRange);
    // Very small values are divided in steps: 1e-320 becomes 1e-308 with exponent -12 and is then
    // divided by 10^12.
    f /= 1e308;
    exponent += 308;
  }
  out = positive ? f : -f;
  return true;
}

// ---- strings -----------------------------------------------------------

// Reads the rest of a string whose opening quote has been consumed into
// `out`, or skips it when `out` is null. A raw control character is
// reported after it in a string that is read, before it in one skipped.
bool JsonScanner::scan_str(std::string* out) {
  if (out != nullptr) out->clear();
  size_t start = i_;
  for (;;) {
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ == s_.size()) return fail(kEofString);
    const char c = s_[i_];
    if (c == '"' || c == '\\') {
      // The pending bytes must go out before the escape is decoded to keep the text in order. For
      // `ab\nc` this appends "ab", read_escape adds the line feed, and a new run starts at "c".
      if (out != nullptr) out->append(s_.data() + start, i_ - start);
      ++i_;
      if (c == '"') return true;
      if (!(out != nullptr ? read_escape(*out) : skip_escape())) return false;
      start = i_;
      continue;
    }
    if (out != nullptr) ++i_;
    return fail(kControlCharacter);
  }
}

bool JsonScanner::read_escape(std::string& out) {
  int c = next();
  switch (c) {
    case kEof: return fail(kEofString);
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': return read_unicode_escape(out);
    default: return fail(kInvalidEscape);
  }
}

bool JsonScanner::hex_escape(uint32_t& out) {
  if (s_.size() - i_ < 4) {
    // Moving to the end places the error at the end of the text rather than at the start of the
    // cut-off escape.
    i_ = s_.size();
    return fail(kEofString);
  }
  out = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(static_cast<unsigned char>(s_[i_]));
    ++i_;
    if (v < 0) return fail(kInvalidEscape);
    // Each digit shifts the earlier ones up by four bits, so 00e9 yields 0xE9.
    out = (out << 4) | static_cast<uint32_t>(v);
  }
  return true;
}

bool JsonScanner::read_unicode_escape(std::string& out) {
  uint32_t n = 0;
  if (!hex_escape(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    util::append_utf8(out, n);
    return true;
  }
  // A leading surrogate must be followed by \u and a trailing surrogate.
  for (char expected : {'\\', 'u'}) {
    int c = peek();
    if (c == kEof) return fail(kEofString);
    ++i_;
    if (c != expected) return fail("unexpected end of hex escape");
  }
  uint32_t n2 = 0;
  if (!hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
  util::append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Checks an escape for form only (its backslash consumed): a skipped
// string may hold lone surrogates.
bool JsonScanner::skip_escape() {
  switch (next()) {
    case kEof: return fail(kEofString);
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't': return true;
    case 'u': {
      uint32_t ignored = 0;
      return hex_escape(ignored);
    }
    default: return fail(kInvalidEscape);
  }
}

// ---- skipping unknown members ----------------------------------------

bool JsonScanner::skip_number() {
  // At the end of the text `c` becomes 0, which matches no digit and ends as an invalid number.
  int c = i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0;
  if (i_ < s_.size()) ++i_;
  if (c == '0') {
    int d = peek_or_null();
    if (d >= '0' && d <= '9') return fail_peek(kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_;
  } else {
    return fail(kInvalidNumber);
  }
  c = peek_or_null();
  if (c == '.') {
    ++i_;
    bool digit = false;
    while (peek_or_null() >= '0' && peek_or_null() <= '9') {
      ++i_;
      digit = true;
    }
    if (!digit) return fail_peek(kInvalidNumber);
    c = peek_or_null();
  }
  if (c == 'e' || c == 'E') {
    ++i_;
    c = peek_or_null();
    if (c == '+' || c == '-') ++i_;
    c = i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0;
    if (i_ < s_.size()) ++i_;
    if (c < '0' || c > '9') return fail(kInvalidNumber);
    while (peek_or_null() >= '0' && peek_or_null() <= '9') ++i_;
  }
  return true;
}

// Skips one well-formed value of any kind, iteratively.
bool JsonScanner::skip_value() {
  // An explicit stack replaces recursion, so deep nesting uses heap memory instead of the call
  // stack.
  std::vector<char> open;  // enclosing containers, innermost last
  for (;;) {
    int c = skip_ws();
    if (c == kEof) return fail_peek(kEofValue);
    char frame = 0;
    switch (c) {
      case 'n':
        ++i_;
        if (!ident("ull")) return false;
        break;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        break;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        break;
      case '-':
        ++i_;
        if (!skip_number()) return false;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!skip_number()) return false;
        break;
      case '"':
        ++i_;
        if (!scan_str(nullptr)) return false;
        break;
      case '[':
      case '{':
        ++i_;
        frame = static_cast<char>(c);
        break;
      // A `]` after a comma in an array arrives here, since the inner loop leaves once it has
      // taken the comma, so `[1,]` fails for want of a value.
      default: return fail_peek("expected value");
    }
    bool accept_comma;
    if (frame != 0) {
      // Right after an opening bracket the container may close or begin its first item, but a
      // comma is not allowed yet.
      accept_comma = false;
    } else if (open.empty()) {
      return true;
    } else {
      // The finished value belonged to the innermost container, which is taken off the stack here
      // and pushed again below if another item follows.
      frame = open.back();
      open.pop_back();
      accept_comma = true;
    }
    // Close as many containers as end here; stop before the next value.
    for (;;) {
      c = skip_ws();
      if (c == ',' && accept_comma) {
        ++i_;
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        ++i_;
        if (open.empty()) return true;
        frame = open.back();
        open.pop_back();
        accept_comma = true;
        continue;
      }
      if (c == kEof) return fail_peek(frame == '[' ? kEofList : kEofObject);
      // After a finished value only a comma or the matching bracket will do, so `[1 2]` and `[1}`
      // fail. After an opening bracket any other byte is left to be checked as the first item.
      if (accept_comma)
        return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    // An object's key and colon are consumed here, so the top of the outer loop always faces a
    // value.
    if (frame == '{') {
      c = skip_ws();
      if (c == kEof) return fail_peek(kEofObject);
      if (c != '"') return fail_peek(kKeyMustBeString);
      ++i_;
      if (!scan_str(nullptr)) return false;
      c = skip_ws();
      if (c == kEof) return fail_peek(kEofObject);
      if (c != ':') return fail_peek("expected `:`");
      ++i_;
    }
    // In `{"a":[1]}` the brace is pushed after its key and the bracket before the 1. The 1 then
    // pops the bracket, `]` closes it and pops the brace, and `}` finds the stack empty and ends
    // the scan.
    open.push_back(frame);
  }
}

}  // namespace graphwarden::util
