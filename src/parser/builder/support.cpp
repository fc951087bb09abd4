/*
 * Recovers from the query text what the parse tree has no nodes for, and converts literals to
 * numbers. The builder cuts a stretch out of the source with slice, then tests or normalises it
 * with the squeeze family or words_of, which share one notion of blanks and comments. The span
 * functions walk a list once, carrying the end of the previous name forward so that each name can
 * find its own colon. The functions keep no state between calls, and those returning a string_view
 * point into the text they were given or the tree's source, which must outlive the result.
 */
#include "parser/builder/support.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace graphwarden::parser::builder {

std::string_view slice(NodeRef node, uint32_t from, uint32_t to) {
  std::string_view source = node.tree().source;
  // Reversed offsets give an empty slice; without this the unsigned subtraction would wrap and
  // take the rest of the source. `from` must not lie beyond the source, or substr throws.
  if (to < from) to = from;
  return source.substr(from, to - from);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works on ASCII only and does not depend on the locale, so the bytes of UTF-8 names pass through
// unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view without_dollars(std::string_view text) {
  // "$$x" gives "x", and text made only of dollar signs gives an empty view.
  size_t n = 0;
  while (n < text.size() && text[n] == '$') ++n;
  return text.substr(n);
}

std::string squeeze(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size()) {
      // COMMENT: "//" up to and including the line feed, or "/*" up to the
      // first "*/". An unterminated "/*" is no comment.
      if (text[i + 1] == '/') {
        size_t nl = text.find('\n', i + 2);
        // A line comment without a line feed runs to the end of the text.
        i = nl == std::string_view::npos ? text.size() : nl + 1;
        continue;
      }
      if (text[i + 1] == '*') {
        size_t close = text.find("*/", i + 2);
        if (close != std::string_view::npos) {
          i = close + 2;
          continue;
        }
      }
    }
    out.push_back(upper(c));
    ++i;
  }
  return out;
}

bool squeezed_starts_with(std::string_view text, std::string_view word) {
  // Comments need the full reading; without a "/" squeezing only drops
  // blanks and upper-cases.
  if (text.find('/') != std::string_view::npos) return starts_with(squeeze(text), word);
  size_t i = 0;
  // Blanks are skipped before each letter, not only at the start, to agree with squeeze: "DE SC"
  // matches "DESC" here too.
  for (char w : word) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size() || upper(text[i]) != w) return false;
    ++i;
  }
  return true;
}

bool squeezed_ends_with(std::string_view text, std::string_view word) {
  if (text.find('/') != std::string_view::npos) return ends_with(squeeze(text), word);
  size_t i = text.size();
  // Compares from the back; `i` and `k` are one past the character looked at, so neither unsigned
  // index drops below zero.
  for (size_t k = word.size(); k > 0; --k) {
    while (i > 0 && is_blank(text[i - 1])) --i;
    if (i == 0 || upper(text[i - 1]) != word[k - 1]) return false;
    --i;
  }
  return true;
}

std::string words_of(std::string_view text) {
  std::string out;
  bool gap = false;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    size_t skip_to = i;
    if (is_blank(c)) {
      skip_to = i + 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      size_t nl = text.find('\n', i + 2);
      skip_to = nl == std::string_view::npos ? text.size() : nl + 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      size_t close = text.find("*/", i + 2);
      if (close != std::string_view::npos) skip_to = close + 2;
    }
    // A blank or comment only sets `gap`; the single blank is written when the next real character
    // arrives. That is why a run collapses to one blank and none is left at the end.
    if (skip_to != i) {
      gap = true;
      i = skip_to;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.push_back(upper(c));
    ++i;
  }
  return out;
}

namespace {

// Calls `fn` on each descendant of `node` of kind `rule` (not looking inside
// them), in written order.
template <typename Fn>
void for_each_descendant(NodeRef node, Rule rule, Fn& fn) {
  for (NodeRef child : node.children()) {
    if (child.rule() == rule) {
      fn(child);
    } else {
      for_each_descendant(child, rule, fn);
    }
  }
}

// Where the span of a name starting at `name` begins: at the colon written
// before it, when only blanks, comments, "|" and the colon stand between the
// previous name (ending at `from`) and this one; else at the name.
uint32_t colon_before(std::string_view source, uint32_t from, uint32_t name) {
  // In ":A|B" the name A begins at 1 and its span at the colon, 0. For B the scan starts at 2,
  // passes the bar, reaches the name at 3 and returns 3.
  size_t i = from;
  while (i < name) {
    const char c = source[i];
    if (is_blank(c) || c == '|') {
      ++i;
    } else if (c == ':') {
      return static_cast<uint32_t>(i);
    } else if (c == '/' && i + 1 < name && source[i + 1] == '/') {
      size_t nl = source.find('\n', i + 2);
      i = nl == std::string_view::npos ? name : nl + 1;
    } else if (c == '/' && i + 1 < name && source[i + 1] == '*') {
      size_t close = source.find("*/", i + 2);
      i = close == std::string_view::npos ? name : close + 2;
    } else {
      // Any other character, such as an operator in a label expression, ends the search, so the
      // span starts at the name.
      break;
    }
  }
  return name;
}

}  // namespace

ast::Vec<ast::SourceSpan> colon_name_spans(NodeRef list, Rule rule, bool nested) {
  const std::string_view source = list.tree().source;
  ast::Vec<ast::SourceSpan> out;
  uint32_t from = list.start();
  auto add = [&](NodeRef child) {
    out.push_back(ast::SourceSpan{colon_before(source, from, child.start()), child.end()});
    // The next search starts after this name, so it cannot pick up an earlier name's colon.
    from = child.end();
  };
  if (nested) {
    for_each_descendant(list, rule, add);
  } else {
    for (NodeRef child : list.children()) {
      if (child.rule() == rule) add(child);
    }
  }
  return out;
}

void names_and_spans(NodeRef list, Rule rule, ast::Vec<std::string>& names,
                     ast::Vec<ast::SourceSpan>& spans) {
  const std::string_view source = list.tree().source;
  const size_t count = count_children_of(list, rule);
  // Old contents are dropped and both lists grow together, so names[i] and spans[i] always
  // describe the same child.
  names.clear();
  spans.clear();
  names.reserve(count);
  spans.reserve(count);
  uint32_t from = list.start();
  for (NodeRef child : list.children()) {
    if (child.rule() != rule) continue;
    names.emplace_back(child.text());
    spans.push_back(ast::SourceSpan{colon_before(source, from, child.start()), child.end()});
    from = child.end();
  }
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

int64_t integer_value(std::string_view text) {
  int base = 10;
  // from_chars does not accept a base prefix, so it is cut off here: "0x1F" gives 31 and "0o17"
  // gives 15. A leading zero alone changes nothing, so "017" is decimal 17.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0' && text[1] == 'o') {
    base = 8;
    text.remove_prefix(2);
  }
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  // Trailing characters count as failure too, so "12a" gives 0, not 12.
  if (ec != std::errc() || ptr != end) return 0;
  return value;
}

double float_value(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc::result_out_of_range && ptr == end) {
    // from_chars leaves the value untouched when it does not fit: a
    // negative exponent means the value is too small, anything else too large.
    size_t e = text.find_first_of("eE");
    // "1e-400" has a minus after the e and gives 0, while "1e400" gives infinity.
    bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    return tiny ? 0.0 : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc() || ptr != end) return 0.0;
  return value;
}

std::optional<int64_t> range_bound(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, hence the plus is removed by hand. "+7" gives 7, but
    // "+-7" must be refused here, or it would be read as -7.
    if (text.empty() || text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace graphwarden::parser::builder
