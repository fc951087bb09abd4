// The Cypher grammar: which texts are accepted, and where and why the others
// fail.
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <variant>

#include "parser/syntax_failure.h"

namespace {

using namespace graphwarden::parser;

// One row of a grammar table. Accepted rows leave the last three fields at their defaults, and
// check_cases does not read them.
struct Case {
  std::string_view text;
  bool accepted;
  // Line and column count from 1, so the default 0 can never match a real failure position.
  uint32_t line = 0;  // failures only
  uint32_t column = 0;
  std::string_view message = {};
};

// The rules that can continue a finished expression item at the end of a
// RETURN, as listed after «RETURN 1».
constexpr std::string_view kAfterReturnItem =
    "expected EOI, union_clause, order_clause, skip_clause, limit_clause, or_kw, xor_kw, and_kw, "
    "comparison_op, or postfix_op";
// Applies where an expression is nested, for example inside a property map or a CASE, and no
// clause of the query can follow. Only operators and postfixes that extend the expression remain.
constexpr std::string_view kAfterExpression =
    "expected or_kw, xor_kw, and_kw, comparison_op, or postfix_op";

// Takes a half-open pointer range so that tables of any length can be passed.
void check_cases(const Case* first, const Case* last) {
  for (const Case* c = first; c != last; ++c) {
    CAPTURE(c->text);
    // The result is a variant. get_if gives a null pointer when the text was accepted, so the
    // pointer serves both as the verdict and as access to the details.
    const auto result = run_cypher(c->text);
    const auto* failure = std::get_if<SyntaxFailure>(&result);
    if (c->accepted) {
      // The rendered error is read only when a failure exists. It shows why a text that should
      // pass was rejected.
      CHECK_MESSAGE(failure == nullptr, (failure ? failure->rendered : std::string()));
      continue;
    }
    // Stops the test case here, because the comparisons below dereference the pointer.
    REQUIRE(failure != nullptr);
    CHECK(failure->line == c->line);
    CHECK(failure->column == c->column);
    CHECK(failure->message == c->message);
  }
}

// An accepted row shows only that the text parses, not how it was read. The exact positions in the
// failing rows are what reveal where one token ended and the next was expected.
TEST_CASE("grammar: lexical rules and literals") {
  // Many failures come from a shorter token matching first. In "0X1F" the 0 is a complete integer
  // and the X at column 9 is left over; "1e5" stops at the e for the same reason, as an exponent
  // needs the decimal point. A doubled quote ends the string, so 'it''s' fails at column 12.
  // "trueValue" is read as true followed by stray text. In the unclosed comment the slash counts
  // as division, and the star at column 21 is no operand.
  const Case cases[] = {
      {"MATCH (n:Order) RETURN n.order AS asc", true},
      {"MATCH (n:New) RETURN n", false, 1, 10, "expected label_name"},
      {"MATCH (n) RETURN ascending, descending, ends", true},
      {"MATCH (n) RETURN desc", false, 1, 18, "expected not_expr"},
      {"RETURN n.count", false, 1, 10, "expected property_key_name"},
      {"RETURN n.`count`", true},
      {"RETURN matches, index, is_active, counter", true},
      {"RETURN `a b`", true},
      {"RETURN ``", true},
      {"RETURN `x\ny MATCH`", true},
      {"RETURN 0x1F, 0o17, 42", true},
      {"RETURN 0X1F", false, 1, 9, kAfterReturnItem},
      {"RETURN 0x", false, 1, 9, kAfterReturnItem},
      {"RETURN 1.e5, 1., 0.5E-3", true},
      {"RETURN .5", false, 1, 8, "expected not_expr"},
      {"RETURN 1e5", false, 1, 9, kAfterReturnItem},
      {"RETURN 'it''s'", false, 1, 12, kAfterReturnItem},
      {"RETURN \"a\\\"b\"", false, 1, 12, kAfterReturnItem},
      {"RETURN 'unclosed", false, 1, 8, "expected not_expr"},
      {"RETURN 'two\nlines', \"it's\"", true},
      {"RETURN $match, $_x, $12", true},
      {"RETURN $1abc", false, 1, 10, kAfterReturnItem},
      {"RETURN trueValue", false, 1, 12, kAfterReturnItem},
      {"RETURN TRUE, false, Null", true},
      {"MATCH (n) RETURN n /* open", false, 1, 21, "expected atom"},
      {"MATCH (n) // find all\nRETURN n", true},
      {"MATCH /* any */ (n) RETURN n", true},
      {"MATCH (n) RETURN n // to the end", true},
      {"// only a comment", false, 1, 18, "expected statement"},
      {"/* a */ /* b */ RETURN 1 /* c */", true},
  };
  // begin and end of a built-in array are plain pointers, which is the form check_cases takes.
  check_cases(std::begin(cases), std::end(cases));
}

// The rows come in near pairs, one accepted and one rejected, so that a loosened or tightened rule
// shows up on one side.
TEST_CASE("grammar: expressions") {
  // In "x[1..3]" the number takes "1." as a float, and the second dot then starts a property
  // access that fails at the 3 in column 13; blanks around the dots avoid this. IN may be followed
  // by a bracket but not by a letter. IS NULL allows blanks and line breaks between its words but
  // no comment, unlike ENDS WITH. EXISTS braces hold a bare pattern, while COUNT and COLLECT
  // accept a whole query. A CASE without WHEN reports only the operators that could extend its
  // operand.
  const Case cases[] = {
      {"RETURN 1 + 2 * 3 % 4 ^ 5", true},
      {"RETURN -2 ^ 2", true},
      {"RETURN - -2", false, 1, 10, "expected atom"},
      {"RETURN +2", false, 1, 8, "expected not_expr"},
      {"RETURN NOT NOT a, a < b <= c", true},
      {"MATCH (n) WHERE n.name IN names RETURN n", true},
      {"MATCH (n) WHERE n.name STARTS WITH prefix RETURN n", true},
      {"MATCH (n) WHERE n.name ENDS /* c */ WITH 'x' OR n.name CONTAINS 'y' RETURN n", true},
      {"MATCH (n) WHERE n.name =~ 'A.*' RETURN n", true},
      {"MATCH (n) WHERE x IN[1] AND x IN $p RETURN n", true},
      {"MATCH (n) WHERE x INlist RETURN n", false, 1, 19,
       "expected EOI, union_clause, reading_clause, updating_clause, with_clause, return_clause, "
       "or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"MATCH (n) WHERE a != b RETURN n", false, 1, 19,
       "expected EOI, union_clause, reading_clause, updating_clause, with_clause, return_clause, "
       "or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"MATCH (n) RETURN n.x IS NULL, n.y IS  NOT\nNULL", true},
      {"MATCH (n) RETURN n.x ISNULL", false, 1, 22, kAfterReturnItem},
      {"MATCH (n) RETURN n.x IS NULLx", false, 1, 22, kAfterReturnItem},
      {"MATCH (n) RETURN n.x IS /* c */ NULL", false, 1, 22, kAfterReturnItem},
      {"RETURN x[1..3]", false, 1, 13, "expected property_key_name"},
      {"RETURN x[1 .. 3]", true},
      {"RETURN x[i..j]", true},
      {"RETURN x[..2]", true},
      {"RETURN x[0]", true},
      {"RETURN x[..]", true},
      {"RETURN [x IN range(1, 10) WHERE x % 2 = 0 | x * 2]", true},
      {"RETURN [x IN list]", true},
      {"RETURN reduce(acc = 0, x IN [1, 2, 3] | acc + x)", true},
      {"RETURN reduceAll(1), caseless(2), allOf(3)", true},
      {"RETURN all(x IN xs WHERE x > 0), none(x IN xs WHERE x = 0)", true},
      {"MATCH (n) WHERE EXISTS { (n)-[:R]->() } RETURN n", true},
      {"MATCH (n) RETURN COUNT { MATCH (n)-->(m) RETURN m } AS c", true},
      {"MATCH (n) RETURN COLLECT { MATCH (n)-->(m) RETURN m.x } AS xs", true},
      {"MATCH (n) WHERE EXISTS { MATCH (n) RETURN n } RETURN n", false, 1, 26,
       "expected pattern_part"},
      {"MATCH (n) RETURN CASE WHEN n.x IS NULL THEN 0 ELSE n.x END", true},
      {"MATCH (n) RETURN CASE n.kind WHEN 'a' THEN 1 END", true},
      {"MATCH (n) RETURN CASE n.kind END", false, 1, 30, kAfterExpression},
      {"RETURN apoc.coll.sum([1, 2])", true},
      {"RETURN count(n), exists(n.prop), count(*), count(DISTINCT n)", true},
      {"RETURN `my fn`.x()", true},
      {"RETURN end.x()", false, 1, 8, "expected not_expr"},
      {"MATCH (n) RETURN [p = (n)-->() | p]", false, 1, 28, "expected atom"},
      {"MATCH (n) RETURN [(n)-->(m) WHERE m.x > 1 | m.y]", true},
      {"RETURN nullCount", false, 1, 12, kAfterReturnItem},
      {"RETURN `nullCount`, `trueValue`", true},
      {"RETURN shortestPath(n)", true},
      {"RETURN {a: 1, `b c`: [], d: {}}", true},
      {"RETURN {count: 1}", false, 1, 9, "expected property_key_name"},
  };
  check_cases(std::begin(cases), std::end(cases));
}

// Failures are reported at the furthest position where a named rule was tried, which need not be
// the character that breaks the pattern.
TEST_CASE("grammar: patterns") {
  // Inside a relationship the order is type, range, properties. When a type follows the
  // properties, the report points to the closing brace at column 19, because an operator could
  // still have followed the 1 there; the colon comes one column later. Node labels are joined by
  // colons only, relationship types by a bar with an optional colon. Blanks are allowed between
  // the parts of a bracketed arrow, but not between the two dashes of a plain one.
  const Case cases[] = {
      {"MATCH (a)-[r:R*1..3]-(b) RETURN count(*)", true},
      {"MATCH (a)-[*..3]->(b) RETURN a", true},
      {"MATCH (a)-[*..]->(b) RETURN a", true},
      {"MATCH (a)-[*]->(b) RETURN a", true},
      {"MATCH (a)-[r*2]->(b) RETURN a", true},
      {"MATCH (a)-[r:T*1..2 {w: 1}]->(b) RETURN a", true},
      {"MATCH (a)-[r {w: 1}:T]->(b) RETURN a", false, 1, 19, kAfterExpression},
      {"MATCH (n:A|B) RETURN n", false, 1, 11, "expected properties"},
      {"MATCH (n:A:B) RETURN n", true},
      {"MATCH (n)-[:A|:B|C]->(m) RETURN n", true},
      {"MATCH (n)-[:A:B]->(m) RETURN n", false, 1, 14, "expected range_literal or properties"},
      {"MATCH (n)-[r:]->(m) RETURN r", false, 1, 14, "expected rel_type_name"},
      {"MATCH (a) - [r] - > (b) RETURN a", true},
      {"MATCH (a)< -- (b) RETURN a", true},
      {"MATCH (a)- -(b) RETURN a", false, 1, 10,
       "expected EOI, union_clause, reading_clause, updating_clause, with_clause, return_clause, "
       "where_clause, or left_arrow"},
      {"MATCH (n)<-->(m) RETURN n", true},
      {"MATCH (a)-->", false, 1, 13, "expected node_pattern"},
      {"MATCH p = shortestPath((a:X)-[*]-(b:Y)) RETURN p", true},
      {"MATCH p = allShortestPaths((a)-[*]-(b)) RETURN p", true},
      {"MATCH ((a)-->(b)) RETURN a", false, 1, 8, "expected node_labels, properties, or variable"},
      {"MATCH (n $props) RETURN n", true},
      {"MATCH (n {name: 'x'}:Person) RETURN n", false, 1, 20, kAfterExpression},
      {"MATCH (n:Order)-[:ORDER]->(m) RETURN n", true},
      {"MATCH (n:End) RETURN n", false, 1, 10, "expected label_name"},
      {"MATCH (n:`End`) RETURN n", true},
      {"MATCH (a), (b)-[:R]->(c), p = (d) RETURN a", true},
  };
  check_cases(std::begin(cases), std::end(cases));
}

// A statement may end without RETURN and may carry one closing semicolon, but no second statement
// after it.
TEST_CASE("grammar: statements and clauses") {
  // Reading after an update needs a WITH in between: "CREATE (a) MATCH (b)" fails at column 12,
  // and the next row passes. MERGE takes a single pattern, so its comma is rejected where MATCH
  // would go on. After RETURN * no further item may follow. ORDER BY, SKIP and LIMIT have a fixed
  // order, so an ORDER after LIMIT is refused and the list of choices no longer names any of the
  // three. "RETURNn" passes because the keyword needs no blank after it.
  const Case cases[] = {
      {"MATCH (n) RETURN n; ", true},
      {"MATCH (n) RETURN n; MATCH (m) RETURN m", false, 1, 21, "expected EOI"},
      {"RETURN 1", true},
      {"MATCH (n)", true},
      {"CREATE (n)", true},
      {"MATCH (n) WITH n", true},
      {"CREATE (a) MATCH (b) RETURN b", false, 1, 12,
       "expected EOI, union_clause, updating_clause, with_clause, return_clause, or left_arrow"},
      {"CREATE (a) WITH a MATCH (b) RETURN b", true},
      {"CALL db.labels()", true},
      {"CALL db.labels() YIELD label RETURN label", true},
      {"CALL db.labels", false, 1, 6, "expected explicit_procedure_invocation"},
      {"CALL db.labels() YIELD *", false, 1, 24, "expected yield_item"},
      {"CALL db.index.fulltext.queryNodes('idx', $q) YIELD node AS n, score RETURN n, score", true},
      {"CALL { MATCH (n) RETURN n } RETURN n", true},
      {"MATCH (n) SET n:Label, n.x = 1, n += {a: 1}", true},
      {"MATCH (n) REMOVE n:Label, n.prop", true},
      {"MERGE (n:P {id: $id}) ON CREATE SET n.created = timestamp() ON MATCH SET n.seen = true",
       true},
      // relationship_pattern: left_arrow, the single report inside it, stands for it.
      {"MERGE (a), (b)", false, 1, 10,
       "expected EOI, union_clause, updating_clause, on_match_or_create, with_clause, "
       "return_clause, or left_arrow"},
      {"MATCH (n) FOREACH (x IN [1] | CREATE (:A))", true},
      {"MATCH (n) DETACH DELETE n", true},
      {"MATCH (n) DELETE n, m", true},
      {"MATCH (n) RETURN *", true},
      {"MATCH (n) RETURN *, n", false, 1, 19,
       "expected EOI, union_clause, order_clause, skip_clause, or limit_clause"},
      {"RETURN 1 ORDER BY 1 SKIP 1 LIMIT 1", true},
      {"RETURN 1 SKIP 1 LIMIT 1 ORDER BY 1", false, 1, 25,
       "expected EOI, union_clause, or_kw, xor_kw, and_kw, comparison_op, or postfix_op"},
      {"MATCH (n) RETURN n.x ASC", true},
      {"MATCH (n) RETURN n ORDER BY n.x DESC, n.y ascending", true},
      {"MATCH (a) RETURN a UNION MATCH (b) RETURN b", true},
      {"MATCH (a) RETURN a UNION ALL MATCH (b) RETURN b", true},
      {"MATCH(n)RETURN n", true},
      {"MATCH (n) RETURNn", true},
      {"RETURN distinctName", true},
      {"MATCH (n) WITH DISTINCT n.x AS x WHERE x > 1 RETURN x", true},
      {"UNWIND [1, 2] AS x OPTIONAL MATCH (n {id: x}) RETURN x, n", true},
      {"MATCH (n) WITH n MATCH (m) WITH m, n RETURN m SKIP 2", true},
  };
  check_cases(std::begin(cases), std::end(cases));
}

TEST_CASE("syntax errors: position and text") {
  const Case cases[] = {
      {"", false, 1, 1, "expected statement"},
      {"   ", false, 1, 4, "expected statement"},
      {"RETURN 1 FOO", false, 1, 10, kAfterReturnItem},
      // The missing "BY" is a literal: the failure is where order_clause was
      // entered.
      {"MATCH (n) RETURN n ORDER", false, 1, 20, kAfterReturnItem},
      // not_expr stands for its chain of single-report ancestors.
      {"MATCH (n)\nRETURN n,\n", false, 3, 1, "expected not_expr"},
      {"MATCH (n)\r\nRETURN n\r\nLIMIT", false, 3, 6, "expected not_expr"},
      // Columns count characters: the failure is at byte 14.
      {"RETURN '\u00e9\u00e9' FOO", false, 1, 13, kAfterReturnItem},
      {"MATCH (n)\rRETURN n,", false, 1, 20, "expected not_expr"},
  };
  check_cases(std::begin(cases), std::end(cases));
}

// Returns the failure by value for checks on single fields. REQUIRE comes before std::get so that
// an accepted text ends the test case with a clear report and not with an exception.
SyntaxFailure failure_of(std::string_view text) {
  auto result = run_cypher(text);
  REQUIRE(std::holds_alternative<SyntaxFailure>(result));
  return std::get<SyntaxFailure>(result);
}

TEST_CASE("syntax errors: the rendering") {
  // The number gutter is as wide as the line number, and the caret has nine characters before it
  // to stand under column 10.
  CHECK(failure_of("MATCH (n RETURN n").rendered ==
        " --> 1:10\n"
        "  |\n"
        "1 | MATCH (n RETURN n\n"
        "  |          ^---\n"
        "  |\n"
        "  = expected node_labels or properties");
  const SyntaxFailure empty = failure_of("");
  // An empty source line still gets its numbered row, which ends in a blank after the bar.
  CHECK(empty.rendered == " --> 1:1\n  |\n1 | \n  | ^---\n  |\n  = expected statement");
  // The offset counts bytes from 0. RETURN and a blank take 7, the quoted text takes 6 because
  // each accented letter needs two, and one more blank puts the F at 14, although its column is
  // 13.
  CHECK(failure_of("RETURN '\u00e9\u00e9' FOO").offset == 14);
  // The failure lies on the third line, which has no characters after the final line feed.
  CHECK(failure_of("MATCH (n)\nRETURN n,\n").line_text.empty());
  // The text of the line excludes the line break before it.
  CHECK(failure_of("MATCH (n)\r\nRETURN n\r\nLIMIT").line_text == "LIMIT");
  // Blanks are skipped before a rule is entered, so the failure lies past
  // the line breaks.
  const SyntaxFailure after_breaks = failure_of("MATCH (n)\r\nRETURN n,\r\n");
  CHECK(after_breaks.line == 3);
  CHECK(after_breaks.column == 1);
  // A tab before the column is kept in the underline.
  const SyntaxFailure tab = failure_of("MATCH\t(n RETURN n");
  // The tab counts as a single column: five letters, the tab, "(n" and a blank put the R at column
  // 10.
  CHECK(tab.column == 10);
  // Copying the tab keeps the caret below its character whatever width a terminal gives to tabs.
  CHECK(tab.underline == "     \t   ^---");
  // The rules are kept in the order in which the message lists them, so reordering them would
  // change the text as well.
  CHECK(failure_of("RETURN 1 FOO").expected ==
        std::vector<Rule>{Rule::EOI, Rule::union_clause, Rule::order_clause, Rule::skip_clause,
                          Rule::limit_clause, Rule::or_kw, Rule::xor_kw, Rule::and_kw,
                          Rule::comparison_op, Rule::postfix_op});
  // This failure is described by expected rules alone; nothing is recorded as unexpected.
  CHECK(failure_of("RETURN 1 FOO").unexpected.empty());
}

}  // namespace
