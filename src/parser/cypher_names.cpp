/*
 * Chooses between the bare and the backticked spelling of a name, testing its characters first and
 * the grammar's reserved words last.
 */
#include "parser/cypher_names.h"

#include <algorithm>

#include "parser/grammar.h"

namespace graphwarden::parser {
namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters from `b` as `a` holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

}  // namespace

bool is_bare_name(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  const auto word = [&](char c) { return letter(c) || (c >= '0' && c <= '9'); };
  // The empty test must precede front(), which is undefined on an empty view; reserved words are
  // refused in any letter case.
  return !name.empty() && letter(name.front()) && std::all_of(name.begin(), name.end(), word) &&
         std::none_of(grammar::kReservedWords.begin(), grammar::kReservedWords.end(),
                      [&](std::string_view w) { return ascii_iequal(w, name); });
}

std::string written_name(std::string_view name) {
  if (is_bare_name(name)) return std::string(name);
  return "`" + std::string(name) + "`";
}

}  // namespace graphwarden::parser
