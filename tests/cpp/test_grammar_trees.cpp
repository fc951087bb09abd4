// The parse trees of the Cypher grammar: which nodes exist and what they
// span (blanks skipped before trailing optional or repeated elements stay in
// the spans of the rules that skipped them).
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/syntax_failure.h"

namespace {

using namespace graphwarden::parser;

// Parses text that has to be well formed. On a syntax failure FAIL reports the rendered message
// and throws, which ends the running test case, so the std::get below is reached only when the
// variant holds a tree.
ParseTree parse_ok(std::string_view text) {
  auto result = run_cypher(text);
  if (auto* f = std::get_if<SyntaxFailure>(&result)) FAIL(f->rendered);
  return std::get<ParseTree>(std::move(result));
}

// One line per node, "rule start..end", indented by depth.
std::string dump(std::string_view text) {
  const ParseTree tree = parse_ok(text);
  std::string out;
  // Nodes lie in pre-order, each parent before its children, and subtree_end is the index just
  // past a node's last descendant. The size of this stack is therefore the depth of the current
  // node, once the ends at or before i have been popped.
  std::vector<uint32_t> open;  // subtree ends of the enclosing nodes
  for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
    while (!open.empty() && open.back() <= i) open.pop_back();
    const ParseNode& n = tree.nodes[i];
    // Two spaces per open ancestor. The offsets are half-open: in "MATCH (n) RETURN n" the first
    // variable sits at offset 7 and prints as 7..8.
    out += std::string(2 * open.size(), ' ') + std::string(rule_name(n.rule)) + " " +
           std::to_string(n.start) + ".." + std::to_string(n.end) + "\n";
    // Pushed after printing, so a node does not indent itself. A leaf at index i has subtree_end i
    // + 1 and is popped on the next turn. In the first test below, return_clause is node 12;
    // reaching it pops reading_clause and everything inside it, which leaves five ancestors and
    // ten spaces.
    open.push_back(n.subtree_end);
  }
  return out;
}

// The texts of all nodes of one rule, in order, joined by "|".
std::string texts(std::string_view text, Rule rule) {
  // NodeRef keeps a pointer to the tree, so the tree needs a name and must outlive the loop.
  const ParseTree tree = parse_ok(text);
  std::string out;
  // A flat scan finds matches at every depth, including one nested in another of the same rule;
  // the outer one comes first because of the pre-order.
  for (uint32_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].rule != rule) continue;
    // The separator is written only once there is some text before it. No match at all gives "",
    // which is how the table below states that a rule left no node.
    if (!out.empty()) out += "|";
    out += NodeRef(&tree, i).text();
  }
  return out;
}

// node_pattern ends at 9, right after the parenthesis. pattern_element then skips the blank while
// looking for a relationship, finds none and keeps the blank, so it ends at 10, and so does each
// ancestor up to reading_clause. return_clause starts at 10 for that reason. The EOI node is empty
// and sits at the end of the text.
TEST_CASE("trees: a clause keeps the blank before the next clause") {
  CHECK(dump("MATCH (n) RETURN n") ==
        "cypher 0..18\n"
        "  statement 0..18\n"
        "    regular_query 0..18\n"
        "      single_query 0..18\n"
        "        single_part_query 0..18\n"
        "          reading_clause 0..10\n"
        "            match_clause 0..10\n"
        "              pattern 6..10\n"
        "                pattern_part 6..10\n"
        "                  pattern_element 6..10\n"
        "                    node_pattern 6..9\n"
        "                      variable 7..8\n"
        "          return_clause 10..18\n"
        "            return_body 17..18\n"
        "              return_items 17..18\n"
        "                return_item 17..18\n"
        "                  expression 17..18\n"
        "                    atom 17..18\n"
        "                      variable 17..18\n"
        "  EOI 18..18\n");
}

// The newline at offset 15 goes with the comment, so the spans end at 16, the length of the text.
// Compare the first test, where nothing follows the last variable: there expression holds atom
// directly, with no postfix_expr between them.
TEST_CASE("trees: a trailing comment lies inside the statement") {
  // postfix_expr skips the comment before trying postfix_op* and keeps it,
  // so it spans more than its atom and keeps its node; the levels above it
  // span no more and keep none. Every ancestor up to statement ends there.
  CHECK(dump("RETURN 1 // end\n") ==
        "cypher 0..16\n"
        "  statement 0..16\n"
        "    regular_query 0..16\n"
        "      single_query 0..16\n"
        "        single_part_query 0..16\n"
        "          return_clause 0..16\n"
        "            return_body 7..16\n"
        "              return_items 7..16\n"
        "                return_item 7..16\n"
        "                  expression 7..16\n"
        "                    postfix_expr 7..16\n"
        "                      atom 7..8\n"
        "                        literal 7..8\n"
        "                          integer_literal 7..8\n"
        "  EOI 16..16\n");
}

// Only named parts get nodes: the dashes and brackets of 9..20 show up just in the span of
// relationship_pattern, and left_arrow covers the "<" alone. rel_types includes the colon,
// rel_type_name does not. The open range "*2.." has a single integer_literal, so which bound is
// missing can be told only from the text around it. No blank follows the last node, hence
// pattern_element ends exactly with it.
TEST_CASE("trees: a relationship chain with arrows, types and a range") {
  CHECK(dump("MATCH (a)<-[:T*2..]-(b)") ==
        "cypher 0..23\n"
        "  statement 0..23\n"
        "    regular_query 0..23\n"
        "      single_query 0..23\n"
        "        single_part_query 0..23\n"
        "          reading_clause 0..23\n"
        "            match_clause 0..23\n"
        "              pattern 6..23\n"
        "                pattern_part 6..23\n"
        "                  pattern_element 6..23\n"
        "                    node_pattern 6..9\n"
        "                      variable 7..8\n"
        "                    relationship_pattern 9..20\n"
        "                      left_arrow 9..10\n"
        "                      rel_types 12..14\n"
        "                        rel_type_name 13..14\n"
        "                      range_literal 14..18\n"
        "                        integer_literal 15..16\n"
        "                    node_pattern 20..23\n"
        "                      variable 21..22\n"
        "  EOI 23..23\n");
}

TEST_CASE("trees: the root, leading blanks and the final semicolon") {
  const ParseTree tree = parse_ok(" /* c */ RETURN 1 ; // x\n");
  // Checked before root() is called, since the rest of the test needs a first root.
  REQUIRE(tree.roots().begin() != tree.roots().end());
  const NodeRef root = tree.root();
  CHECK(root.rule() == Rule::cypher);
  // One step from the first root reaches the end, so cypher is the only root and EOI is its child,
  // not a second root beside it.
  CHECK(++tree.roots().begin() == tree.roots().end());
  // The root covers the whole source, with the leading comment and what follows the semicolon.
  CHECK(root.text() == tree.source);
  std::vector<NodeRef> children(root.children().begin(), root.children().end());
  // Stops the test here if the count differs, because the lines below index both children.
  REQUIRE(children.size() == 2);
  CHECK(children[0].rule() == Rule::statement);
  // The statement starts after the leading blanks and ends before the semicolon, yet keeps the
  // blank it skipped after "1". The semicolon and the last comment belong to no child of the root.
  CHECK(children[0].text() == "RETURN 1 ");
  CHECK(children[1].rule() == Rule::EOI);
  CHECK(children[1].start() == tree.source.size());
  CHECK(children[1].text().empty());
}

TEST_CASE("trees: node texts") {
  struct Case {
    std::string_view text;
    Rule rule;
    std::string_view texts;
  };
  // Several rows repeat a text to look at it through different rules. The arithmetic rows together
  // pin the grouping 1 + (2 * (3 % (4 ^ 5))), and "-2 ^ 2" groups as (-2) ^ 2, its unary_expr
  // keeping the blank before "^". In "RETURN n.x ASC" the letters AS are taken as the alias
  // keyword, which leaves C as a variable.
  const Case cases[] = {
      // Atomic rules are leaves holding the whole token.
      {"RETURN `a b`, ``", Rule::variable, "`a b`|``"},
      {"RETURN 0x1F, 0o17, 42", Rule::integer_literal, "0x1F|0o17|42"},
      {"RETURN 1.e5, 1., 0.5E-3", Rule::float_literal, "1.e5|1.|0.5E-3"},
      {"RETURN 'a\"b', \"c'd\"", Rule::string_literal, "'a\"b'|\"c'd\""},
      {"RETURN $match, $_x, $12", Rule::parameter, "$match|$_x|$12"},
      {"MATCH (n:`A b`:C) RETURN n", Rule::label_name, "`A b`|C"},
      {"MATCH (n)-[:A|:B|C]->(m) RETURN n", Rule::rel_type_name, "A|B|C"},
      {"RETURN apoc.coll.sum([1])", Rule::function_name, "apoc.coll.sum"},
      {"CALL db.index.query() YIELD x", Rule::procedure_name, "db.index.query"},
      // Atomic rules have no children.
      {"RETURN a.b", Rule::identifier, ""},
      {"RETURN a.b", Rule::namespace_, ""},
      // Operators that are rules.
      {"RETURN a < b <> c =~ d IN e STARTS /* c */ WITH f ends with g CONTAINS h",
       Rule::comparison_op, "<|<>|=~|IN|STARTS /* c */ WITH|ends with|CONTAINS"},
      {"RETURN a.x IS NULL, a.y is not  null", Rule::null_check_op, "IS NULL|is not  null"},
      {"RETURN a OR b XOR c AND NOT NOT d", Rule::not_kw, "NOT|NOT"},
      {"RETURN a OR b XOR c AND d", Rule::or_kw, "OR"},
      // Precedence: "%" binds tighter than "*"; unary minus inside "^". A
      // level of the chain keeps a node only where it found an operator.
      {"RETURN 1 + 2 * 3 % 4 ^ 5", Rule::add_sub_expr, "1 + 2 * 3 % 4 ^ 5"},
      {"RETURN 1 + 2 * 3 % 4 ^ 5", Rule::mod_expr, "3 % 4 ^ 5"},
      {"RETURN 1 + 2 * 3 % 4 ^ 5", Rule::mul_div_expr, "2 * 3 % 4 ^ 5"},
      {"RETURN 1 + 2 * 3 % 4 ^ 5", Rule::power_expr, "4 ^ 5"},
      {"RETURN -2 ^ 2", Rule::unary_expr, "-2 "},
      {"RETURN NOT a = b, NOT c, a.b", Rule::not_expr, "NOT a = b|NOT c"},
      {"RETURN NOT a = b, NOT c, a.b", Rule::comparison_expr, "a = b"},
      // postfix_expr keeps the blank it skipped before postfix_op*, and so a
      // node of its own, when a blank follows its atom.
      {"RETURN NOT a = b, NOT c, a.b", Rule::postfix_expr, "a |a.b"},
      // Atoms that are tried in order.
      {"RETURN [x IN list]", Rule::list_literal, "[x IN list]"},
      {"RETURN [x IN list WHERE x > 0]", Rule::list_comprehension, "[x IN list WHERE x > 0]"},
      {"RETURN count(*), count(n), COUNT { MATCH (n) }", Rule::count_star, "count(*)"},
      {"RETURN count(*), count(n), COUNT { MATCH (n) }", Rule::function_name, "count"},
      {"RETURN count(*), count(n), COUNT { MATCH (n) }", Rule::count_subquery,
       "COUNT { MATCH (n) }"},
      {"RETURN shortestPath(n)", Rule::function_name, "shortestPath"},
      {"RETURN shortestPath((a)-->(b))", Rule::shortest_path_call, "shortestPath((a)-->(b))"},
      {"RETURN x[1 .. 3], x[0], x[..2]", Rule::list_slice_op, "[1 .. 3]|[..2]"},
      {"RETURN x[1 .. 3], x[0], x[..2]", Rule::subscript_op, "[0]"},
      // Keywords without a word boundary split names.
      {"RETURN distinctName", Rule::variable, "Name"},
      {"RETURN count(distinctValue)", Rule::variable, "Value"},
      {"MATCH (n) RETURN n.x ASC", Rule::variable, "n|n|C"},
      {"MATCH (n) RETURNn", Rule::variable, "n|n"},
      // Patterns.
      {"MATCH (n)<-->(m) RETURN n", Rule::left_arrow, "<"},
      {"MATCH (n)<-->(m) RETURN n", Rule::right_arrow, ">"},
      {"MATCH (a) - [r] - > (b) RETURN a", Rule::relationship_pattern, "- [r] - >"},
      {"MATCH (a)-[*..3]->(b), (c)-[*2]->(d)", Rule::range_literal, "*..3|*2"},
      {"MATCH (n $props) RETURN n", Rule::properties, "$props"},
      // Clauses.
      {"MATCH (n) SET n:Label, n.x = 1, n += {a: 1}", Rule::set_item,
       "n:Label|n.x = 1|n += {a: 1}"},
      {"MATCH (n) REMOVE n:Label, n.prop", Rule::remove_item, "n:Label|n.prop"},
      {"MERGE (n) ON CREATE SET n.c = 1 ON MATCH SET n.s = 2", Rule::on_match_or_create,
       "ON CREATE SET n.c = 1 |ON MATCH SET n.s = 2"},
      {"CALL db.labels()", Rule::in_query_call, "CALL db.labels()"},
      {"CALL db.labels()", Rule::standalone_call, ""},
      {"CALL { MATCH (n) RETURN n } RETURN n", Rule::call_subquery, "CALL { MATCH (n) RETURN n }"},
      {"MATCH (n) RETURN *", Rule::return_items, "*"},
      {"MATCH (n) RETURN n AS m, n ORDER BY m", Rule::return_item, "n AS m|n "},
      {"MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b", Rule::union_clause,
       "UNION ALL MATCH (b) RETURN b"},
      {"MATCH (n) WITH n RETURN n", Rule::multi_part_query, "MATCH (n) WITH n RETURN n"},
  };
  for (const Case& c : cases) {
    // Both captures are needed to identify a failing row, since a text may occur in several rows.
    CAPTURE(c.text);
    CAPTURE(rule_name(c.rule));
    // The comparison is exact, so a surplus node fails as surely as a missing one. A wrong span
    // lets the loop go on, but a row that does not parse ends the test case inside parse_ok and
    // the later rows are not run.
    CHECK(texts(c.text, c.rule) == c.texts);
  }
}

}  // namespace
