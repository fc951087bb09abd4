// Wording and rendering of syntax failures.
#include "parser/syntax_failure.h"

#include <algorithm>
#include <string>
#include <utility>

#include "parser/limits.h"
#include "util/utf8.h"

namespace graphwarden::parser {
namespace {

// "a", "a or b", "a, b, or c".
std::string enumerate(const std::vector<Rule>& rules) {
  std::string out;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += rules.size() == 2 ? " or " : (i + 1 == rules.size() ? ", or " : ", ");
    out += rule_name(rules[i]);
  }
  return out;
}

void sort_unique(std::vector<Rule>& rules) {
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

}  // namespace

SyntaxFailure render_failure(std::string_view text, size_t offset, std::string message) {
  offset = std::min(offset, text.size());
  SyntaxFailure f;
  f.offset = offset;
  f.message = std::move(message);

  // A line feed is a break; a carriage return directly followed by a line
  // feed before the offset belongs to that break; any other carriage return
  // is an ordinary character. Columns count characters, not bytes.
  uint32_t line = 1;
  uint32_t column = 1;
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      column = 1;
    } else if (c == '\r' && i + 1 < offset && text[i + 1] == '\n') {
      continue;
    } else if (!util::is_utf8_continuation(c)) {
      ++column;
    }
  }
  f.line = line;
  f.column = column;

  // The shown line: from after the last line feed before the offset to after
  // the first line feed at or after it.
  const size_t last_break = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const size_t next_break = text.find('\n', offset);
  const size_t line_end = next_break == std::string_view::npos ? text.size() : next_break + 1;
  const std::string_view raw = text.substr(line_start, line_end - line_start);
  const bool on_break = offset < text.size() && (text[offset] == '\n' || text[offset] == '\r');
  for (const char c : raw) {
    if (c == '\r' || c == '\n') {
      if (on_break) f.line_text += c == '\r' ? "\u240D" : "\u240A";
    } else {
      f.line_text += c;
    }
  }

  // One blank (or tab) per character before the column, then the caret.
  size_t chars = 0;
  for (size_t i = 0; i < f.line_text.size() && chars < column - 1; ++i) {
    const char c = f.line_text[i];
    if (util::is_utf8_continuation(c)) continue;
    f.underline += c == '\t' ? '\t' : ' ';
    ++chars;
  }
  f.underline += "^---";

  const std::string line_number = std::to_string(line);
  const std::string spacer(line_number.size(), ' ');
  f.rendered = spacer + "--> " + line_number + ":" + std::to_string(column) + "\n" +  //
               spacer + " |\n" +                                                      //
               line_number + " | " + f.line_text + "\n" +                             //
               spacer + " | " + f.underline + "\n" +                                  //
               spacer + " |\n" +                                                      //
               spacer + " = " + f.message;
  return f;
}

SyntaxFailure rules_failure(std::string_view text, size_t offset, std::vector<Rule> expected,
                            std::vector<Rule> unexpected) {
  sort_unique(expected);
  sort_unique(unexpected);
  std::string message;
  if (!unexpected.empty() && !expected.empty()) {
    message = "unexpected " + enumerate(unexpected) + "; expected " + enumerate(expected);
  } else if (!unexpected.empty()) {
    message = "unexpected " + enumerate(unexpected);
  } else if (!expected.empty()) {
    message = "expected " + enumerate(expected);
  } else {
    message = "unknown parsing error";
  }
  SyntaxFailure f = render_failure(text, offset, std::move(message));
  f.expected = std::move(expected);
  f.unexpected = std::move(unexpected);
  return f;
}

SyntaxFailure call_limit_failure(std::string_view text, size_t offset) {
  return render_failure(text, offset, std::string(kCallLimitMessage));
}

}  // namespace graphwarden::parser
