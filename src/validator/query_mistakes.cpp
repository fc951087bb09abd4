/*
 * Recognises text that is not plain Cypher in a few typical ways and reports the first one found,
 * with its byte range. Checks on whole lines come first, for prose and Markdown fences; then the
 * text is cut into tokens and searched for SQL words, `x NOT IN list` and doubled quotes. Working
 * on tokens keeps words inside strings and comments from matching. The order of the checks decides
 * which mistake is reported when a text has several, since each check returns at once.
 */
#include "validator/query_mistakes.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace graphwarden::validator {
namespace {

// ASCII only: a byte of a multi-byte UTF-8 character is neither a letter nor a word character.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_word_char(char c) { return is_letter(c) || (c >= '0' && c <= '9'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string upper_word(std::string_view w) {
  std::string out(w);
  for (char& c : out) c = upper(c);
  return out;
}

// The words that can start a Cypher statement.
constexpr std::array<std::string_view, 17> kStatementStarts = {
    "MATCH",  "OPTIONAL", "WITH",   "UNWIND",  "CALL", "RETURN", "CREATE",  "MERGE",   "DELETE",
    "DETACH", "SET",      "REMOVE", "FOREACH", "LOAD", "USE",    "EXPLAIN", "PROFILE",
};

bool starts_statement(std::string_view word) {
  const std::string up = upper_word(word);
  // These three are accepted in addition to the table, so a line starting with one of them is not
  // prose either.
  return up == "CYPHER" || up == "UNION" || up == "SHOW" ||
         std::find(kStatementStarts.begin(), kStatementStarts.end(), up) != kStatementStarts.end();
}

// The other words a line of a query can start with.
// SQL's words count too: a line of SQL is no prose.
constexpr std::array<std::string_view, 33> kLineStarts = {
    "ORDER", "SKIP",    "LIMIT", "WHERE",  "AND",   "OR",     "XOR",    "NOT",      "ON",
    "WHEN",  "THEN",    "ELSE",  "END",    "CASE",  "AS",     "ASC",    "DESC",     "BY",
    "IN",    "IS",      "YIELD", "ALL",    "ANY",   "NONE",   "SINGLE", "DISTINCT", "EXISTS",
    "COUNT", "COLLECT", "FROM",  "SELECT", "GROUP", "HAVING",
};

bool is_cypher_word(std::string_view word) {
  const std::string up = upper_word(word);
  return starts_statement(word) ||
         std::find(kLineStarts.begin(), kLineStarts.end(), up) != kLineStarts.end();
}

// One token of the query outside strings and comments: a word, or one
// punctuation character. `string` marks a whole string literal, `quote` its
// quote character.
struct Token {
  std::string_view text;
  // In bytes from the start of the whole text, which lets a token's position go straight into a
  // diagnostic's span.
  size_t offset;
  // Also true for a name in backticks and for a number.
  bool word;
  char quote;  // '\'' or '"' for a string literal, else 0
};

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (is_blank(c)) {
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      // A comment that is never closed swallows the rest of the text.
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      // A backslash skips the character after it, so an escaped quote does not end the literal;
      // inside backticks it is an ordinary character. A doubled quote does end it: 'it''s' becomes
      // the two tokens 'it' and 's'.
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) j += (s[j] == '\\' && c != '`') ? 2 : 1;
      // Steps over the closing quote. The limit matters when the literal is not closed or ends in
      // a backslash, where j would pass the end of the text.
      j = std::min(j + 1, s.size());
      // The quotes stay part of the text, so a name written `SELECT` in backticks is a word but
      // never equals the keyword.
      tokens.push_back({s.substr(i, j - i), i, c == '`', c == '`' ? '\0' : c});
      i = j;
    } else if (is_word_char(c)) {
      size_t j = i;
      while (j < s.size() && is_word_char(s[j])) ++j;
      tokens.push_back({s.substr(i, j - i), i, true, '\0'});
      i = j;
    } else {
      tokens.push_back({s.substr(i, 1), i, false, '\0'});
      ++i;
    }
  }
  return tokens;
}

// `up` must be given in upper case, since only the token's text is converted.
bool is_word(const Token& t, std::string_view up) { return t.word && upper_word(t.text) == up; }

// A line of prose: at least four plain words, the first of which is not a
// word a line of Cypher starts with.
bool is_prose_line(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  line.remove_prefix(i);
  // Lines opening with a digit, a bracket or a comment sign drop out here, as does a blank line.
  if (line.empty() || !is_letter(line.front())) return false;
  size_t words = 0;
  size_t at = 0;
  std::string_view first;
  // Four words decide, and what follows them is not looked at beyond the next character or two.
  // "Here is the query:" passes with "Here" as its first word; "Here is it:" has three words and
  // does not.
  while (at < line.size() && words < 4) {
    size_t end = at;
    while (end < line.size() && (is_word_char(line[end]) || line[end] == '\'')) ++end;
    // No word where one must start, as after a double space or before a bracket, means the line is
    // not prose.
    if (end == at) return false;
    if (words == 0) first = line.substr(at, end - at);
    ++words;
    // A word may end with one punctuation mark, then a single space.
    if (end < line.size() && (line[end] == ',' || line[end] == ':' || line[end] == '.')) ++end;
    if (end >= line.size()) break;
    // Rejects code such as `n.name`: the dot is taken as punctuation, but a letter follows it
    // where a space must be.
    if (line[end] != ' ') return false;
    at = end + 1;
  }
  return words >= 4 && !is_cypher_word(first);
}

std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // `<=` gives an empty text one empty line, and a text ending in a newline a last empty one.
  // After the final line, start is size + 1 and the loop ends.
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    lines.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool is_fence(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  // Only the start is compared, so a language name after the backticks is allowed.
  return line.substr(i, 3) == "```";
}

// `from`..`to`: the bytes of the text the mistake is about.
ValidationDiagnostic mistake(DiagnosticCode code, std::string message, size_t from, size_t to) {
  ValidationDiagnostic d{code, Severity::Error, std::move(message), std::nullopt, {}};
  // The span holds 32-bit offsets, so positions must fit in them.
  d.span = ByteRange{static_cast<uint32_t>(from), static_cast<uint32_t>(to)};
  return d;
}

// Where a line (a view into the text) stands in the text.
size_t offset_in(std::string_view text, std::string_view line) {
  // Holds only for a view into the same buffer as `text`, which is what lines_of returns.
  return static_cast<size_t>(line.data() - text.data());
}

}  // namespace

std::optional<ValidationDiagnostic> find_query_mistake(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  // Skips leading blank lines. In a text of blanks alone this is lines.end(), and the searches
  // below then find nothing.
  const auto first_line = std::find_if(lines.begin(), lines.end(), [](std::string_view l) {
    return std::any_of(l.begin(), l.end(), [](char c) { return !is_blank(c); });
  });
  // Tested before the fence, so an introduction followed by a fenced query is reported as prose.
  if (first_line != lines.end() && is_prose_line(*first_line)) {
    const size_t at = offset_in(text, *first_line);
    return mistake(DiagnosticCode::ProseAroundQuery,
                   "The text starts with prose, not with a Cypher clause; send only the "
                   "query, without explanations or Markdown around it",
                   at, at + first_line->size());
  }
  if (auto fence = std::find_if(lines.begin(), lines.end(), is_fence); fence != lines.end()) {
    const size_t at = offset_in(text, *fence);
    return mistake(DiagnosticCode::MarkdownFence,
                   "The query is wrapped in a Markdown code fence; send the Cypher text "
                   "alone, without the fence",
                   at, at + fence->size());
  }
  // The first line was already found not to be prose, so a match here is a later line.
  if (auto prose = std::find_if(first_line, lines.end(), is_prose_line); prose != lines.end()) {
    const size_t at = offset_in(text, *prose);
    return mistake(DiagnosticCode::ProseAroundQuery,
                   "The query is followed by prose; send only the query, without explanations "
                   "around it",
                   at, at + prose->size());
  }

  const std::vector<Token> tokens = tokenize(text);
  for (const Token& t : tokens) {
    // Comes before the grouping check, so a full SQL statement with GROUP BY is reported for its
    // SELECT.
    if (is_word(t, "SELECT")) {
      return mistake(DiagnosticCode::SqlSelect,
                     "SELECT ... FROM is SQL, not Cypher: match a pattern with MATCH and "
                     "return values with RETURN; for a value computed over other nodes use "
                     "a COUNT { } or COLLECT { } subquery, or WITH and an aggregate",
                     t.offset, t.offset + t.text.size());
    }
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    // GROUP alone could be a name, so it counts only with BY right after it; HAVING counts by
    // itself.
    const bool group_by =
        is_word(tokens[i], "GROUP") && i + 1 < tokens.size() && is_word(tokens[i + 1], "BY");
    if (group_by || is_word(tokens[i], "HAVING")) {
      return mistake(DiagnosticCode::SqlGrouping,
                     "GROUP BY and HAVING are SQL, not Cypher: grouping is implicit (the "
                     "items of RETURN or WITH that are not aggregates are the grouping keys); "
                     "to filter on an aggregate, use WITH ... WHERE",
                     tokens[i].offset,
                     group_by ? tokens[i + 1].offset + tokens[i + 1].text.size()
                              : tokens[i].offset + tokens[i].text.size());
    }
  }
  // Starts at 1 and stops one short of the end because both neighbours of the token are read; with
  // fewer than three tokens the body does not run.
  for (size_t i = 1; i + 1 < tokens.size(); ++i) {
    if (!is_word(tokens[i], "NOT") || !is_word(tokens[i + 1], "IN")) continue;
    const Token& before = tokens[i - 1];
    // After an operand, NOT cannot start a negation: `x NOT IN list`.
    const bool operand =
        before.quote != '\0' || before.text == ")" || before.text == "]" || before.text == "}" ||
        (before.word && !is_word(before, "WHERE") && !is_word(before, "AND") &&
         !is_word(before, "OR") && !is_word(before, "XOR") && !is_word(before, "NOT") &&
         !is_word(before, "WHEN") && !is_word(before, "RETURN") && !is_word(before, "WITH"));
    if (operand) {
      return mistake(DiagnosticCode::NotInOperator,
                     "Cypher has no NOT IN operator: write NOT x IN list instead of "
                     "x NOT IN list",
                     tokens[i].offset, tokens[i + 1].offset + tokens[i + 1].text.size());
    }
  }
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& a = tokens[i];
    const Token& b = tokens[i + 1];
    // The literals must touch and use the same quote. In 'it''s' the first starts at 0 with 4
    // bytes and the second at 4, so they match and the span is 0 to 7. An empty string '' is a
    // single token and does not match by itself.
    if (a.quote != '\0' && a.quote == b.quote && a.offset + a.text.size() == b.offset) {
      return mistake(DiagnosticCode::DoubledQuote,
                     "A quote inside a Cypher string is escaped with a backslash, not doubled: "
                     "write 'it\\'s' or \"it's\" instead of 'it''s'",
                     a.offset, b.offset + b.text.size());
    }
  }
  return std::nullopt;
}

}  // namespace graphwarden::validator
