// The syntax-tree builder and the parse entry points: trees built from text
// compared in their printed form, conversions, builder errors on malformed
// parse trees, and the depth bound.
#include <doctest/doctest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "parser/ast.h"
#include "parser/ast_print.h"
#include "parser/builder/builder.h"
#include "parser/parse.h"
#include "support/testing.h"
#include "util/large_stack.h"

namespace {

using namespace graphwarden;
using namespace graphwarden::parser;

// A failure becomes text as well, so one table can hold both trees and expected error messages.
std::string printed(std::string_view text) {
  Result<ast::CypherQuery> query = parse(text);
  if (!query) return "error: " + query.error().to_string();
  return ast::to_string(*query);
}

// The expression of the single item of "RETURN {text}".
ast::Expr expr_of(const std::string& text) {
  // Wrapping the text in a RETURN lets the public parse function handle a lone expression.
  // Positions recorded in the tree then count from the start of "RETURN ", seven characters before
  // the caller's text.
  Result<ast::CypherQuery> query = parse("RETURN " + text);
  REQUIRE_MESSAGE(query.has_value(), text);
  // The std::get calls rely on the fixed shape of the wrapper: one RETURN with no WITH makes a
  // regular query with a single part.
  const auto& single = std::get<ast::SinglePartQuery>(std::get<ast::RegularQuery>(*query).query);
  const auto& items = std::get<ast::ReturnItemList>(single.return_clause->items).items;
  // Guards against text that splits into several items, such as "a, b", of which just the first
  // would be compared.
  REQUIRE(items.size() == 1);
  // Returned by value, because the tree it comes from is destroyed when this function ends.
  return items[0].expr;
}

// Unlike printed, this stops the test case on text that does not parse, through the REQUIRE in
// expr_of, so the expression tables cannot expect an error.
std::string printed_expr(const std::string& text) { return ast::to_string(expr_of(text)); }

void check_cases(const std::vector<testing::PrintCase>& cases) {
  testing::check_printed(cases, [](const std::string& text) { return printed(text); });
}

void check_expr_cases(const std::vector<testing::PrintCase>& cases) {
  testing::check_printed(cases, printed_expr);
}

}  // namespace

// In the printed form a query without WITH is "single", one with WITH is "multi" with a "part" for
// each WITH, and a UNION wraps its branches in "query". The comparison covers the entire string,
// so a clause that is lost, moved or attached to the wrong part shows up. Comments and odd spacing
// in the inputs check that a clause's options are read from grammar nodes rather than by searching
// the text. The actions of a MERGE are printed grouped, ON MATCH before ON CREATE, whatever order
// they were written in.
TEST_CASE("builder: queries and clauses") {
  check_cases({
      {"MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name",
       "(single (match (p:Person)-[:ACTED_IN]->(m:Movie)) (return (. p name)))"},
      {"RETURN 1", "(single (return 1))"},
      {"MATCH (n)", "(single (match (n)))"},
      {"CREATE (n)", "(single (create (n)))"},
      {"MATCH (n) RETURN n;", "(single (match (n)) (return n))"},
      // RETURN * and WITH * give empty item lists.
      {"MATCH (n) RETURN *", "(single (match (n)) (return *))"},
      {"MATCH (n) WITH * RETURN n", "(multi (part (match (n)) (with *)) (return n))"},
      {"MATCH (n) RETURN n UNION MATCH (b:Ball) RETURN b",
       "(query (single (match (n)) (return n)) (union (single (match (b:Ball)) (return b))))"},
      {"MATCH (n) RETURN n UNION ALL MATCH (b) RETURN b UNION MATCH (c) RETURN c",
       "(query (single (match (n)) (return n)) (union-all (single (match (b)) (return b))) "
       "(union (single (match (c)) (return c))))"},
      {"RETURN 1 UNION/* all? */ALL RETURN 2",
       "(query (single (return 1)) (union-all (single (return 2))))"},
      // DISTINCT is read from what the grammar matched, not from later text.
      {"MATCH (n) RETURN n.distinctName", "(single (match (n)) (return (. n distinctName)))"},
      {"MATCH (n) RETURN DISTINCT n", "(single (match (n)) (return :distinct n))"},
      {"MATCH (n) RETURNDISTINCT n", "(single (match (n)) (return :distinct n))"},
      {"MATCH (n) RETURN/**/DISTINCT n", "(single (match (n)) (return :distinct n))"},
      {"MATCH (n) RETURN distinctName", "(single (match (n)) (return :distinct Name))"},
      {"MATCH (n) WITH n WHERE n.x = 'DISTINCT' RETURN n",
       "(multi (part (match (n)) (with n (where (= (. n x) 'DISTINCT')))) (return n))"},
      {"MATCH (n) WITH DISTINCT n.a AS a ORDER BY a SKIP 1 LIMIT 2 WHERE a > 0 RETURN a",
       "(multi (part (match (n)) (with :distinct (as (. n a) a) (order-by a) (skip 1) "
       "(limit 2) (where (> a 0)))) (return a))"},
      {"MATCH (n) RETURN n ORDER BY n.description, n.name DESCENDING, n.x DESC, n.y ASCENDING",
       "(single (match (n)) (return n (order-by (. n description) (desc (. n name)) "
       "(desc (. n x)) (. n y))))"},
      {"MATCH (n) RETURN n ORDER BY n.x /* c */ DESC SKIP 2 LIMIT 3",
       "(single (match (n)) (return n (order-by (desc (. n x))) (skip 2) (limit 3)))"},
      // "ASC" after an item without AS reads as the alias C.
      {"MATCH (n) RETURN n.x ASC", "(single (match (n)) (return (as (. n x) C)))"},
      {"MATCH (n) RETURN n AS m, n.x", "(single (match (n)) (return (as n m) (. n x)))"},
      {"OPTIONAL MATCH (n) WHERE n.x > 1 RETURN n",
       "(single (optional-match (n) (where (> (. n x) 1))) (return n))"},
      {"optional match (n) return n", "(single (optional-match (n)) (return n))"},
      {"MATCH (n), (m) DETACH DELETE n, m", "(single (match (n), (m)) (detach-delete n, m))"},
      {"MATCH (n) DELETE n", "(single (match (n)) (delete n))"},
      {"UNWIND [1, 2] AS x RETURN x", "(single (unwind [1, 2] x) (return x))"},
      {"CALL db.labels() YIELD label", "(single (call db.labels () (yield label)))"},
      {"CALL db.labels",
       "error: Parse error:  --> 1:6\n  |\n1 | CALL db.labels\n  |      ^---\n  |\n"
       "  = expected explicit_procedure_invocation"},
      {"CALL proc.x(1, 'a') YIELD x AS y, z RETURN y",
       "(single (call proc.x (1, 'a') (yield x:y z)) (return y))"},
      {"CALL { MATCH (n) RETURN n } RETURN n",
       "(single (call-subquery (single (match (n)) (return n))) (return n))"},
      {"MERGE (n:A) ON CREATE SET n.matched = true",
       "(single (merge (n:A) (on-create n.matched = true)))"},
      {"MERGE (n:A) ON MATCH SET n.a = 1 ON CREATE SET n.b = 2 ON MATCH SET n.c = 3, n.d = 4",
       "(single (merge (n:A) (on-match n.a = 1) (on-match n.c = 3, n.d = 4) (on-create n.b = 2)))"},
      {"MATCH (n) SET n:Label:Other, n.x.y = 1, n += {a: 1}, n = {a: '+='}",
       "(single (match (n)) (set n:Label:Other, n.x.y = 1, n += {a: 1}, n = {a: '+='}))"},
      {"MATCH (n) SET n /* = */ += $p", "(single (match (n)) (set n += $p))"},
      {"MATCH (n) REMOVE n:Label, n.prop.sub", "(single (match (n)) (remove n:Label, n.prop.sub))"},
      {"MATCH (n) FOREACH (x IN [1] | CREATE (:A) SET n.x = x)",
       "(single (match (n)) (foreach x [1] (create (:A)) (set n.x = x)))"},
      // Clauses after the last WITH go to the final part.
      {"MATCH (a) WITH a CREATE (b) WITH a, b MATCH (c) SET c.x = 1 RETURN c",
       "(multi (part (match (a)) (with a)) (part (create (b)) (with a b)) (match (c)) "
       "(set c.x = 1) (return c))"},
      {"MATCH (n) // trailing\nRETURN n // end\n", "(single (match (n)) (return n))"},
  });
}

// An arrow with heads at both ends is read as pointing left, so <--> prints like <--, and a
// relationship without details prints as []. A single range number sets both bounds, so *2 becomes
// 2..2, while a bare * leaves both open. A repeated key in a pattern's map keeps its last value:
// {k: 1, k: 2} gives {k: 2}.
TEST_CASE("builder: patterns") {
  check_cases({
      {"MATCH (a)-[:KNOWS|:LIKES]->(b) RETURN a",
       "(single (match (a)-[:KNOWS|LIKES]->(b)) (return a))"},
      {"MATCH (n)-[:A|:B|C]->(m) RETURN n", "(single (match (n)-[:A|B|C]->(m)) (return n))"},
      {"MATCH (a)<-[r]-(b), (a)-[r2]-(b), (a)--(b), (a)<-[r3]->(b), (a)<-->(b), (a)-->(b) "
       "RETURN a",
       "(single (match (a)<-[r]-(b), (a)-[r2]-(b), (a)-[]-(b), (a)<-[r3]-(b), (a)<-[]-(b), "
       "(a)-[]->(b)) (return a))"},
      {"MATCH (a) - [r] - > (b) RETURN a", "(single (match (a)-[r]->(b)) (return a))"},
      {"MATCH (a)< -- (b) RETURN a", "(single (match (a)<-[]-(b)) (return a))"},
      // Ranges: (min, max), either bound absent.
      {"MATCH (a)-[*]->(b)-[*2]->(c)-[*1..3]->(d)-[*2..]->(e)-[*..4]->(f)-[*..]->(g) RETURN a",
       "(single (match (a)-[*..]->(b)-[*2..2]->(c)-[*1..3]->(d)-[*2..]->(e)-[*..4]->(f)"
       "-[*..]->(g)) (return a))"},
      {"MATCH (a)-[r:T*1..2 {w: 1}]->(b) RETURN a",
       "(single (match (a)-[r:T *1..2 {w: 1}]->(b)) (return a))"},
      {"MATCH (a)-[* 1 .. 3]->(b) RETURN a", "(single (match (a)-[*1..3]->(b)) (return a))"},
      // A comment inside a range does not hide its bounds.
      {"MATCH (a)-[*1 /* to */ .. /* .. */ 3]->(b) RETURN a",
       "(single (match (a)-[*1..3]->(b)) (return a))"},
      // Unreadable bounds are absent: beyond 64 bits, or not decimal.
      {"MATCH (a)-[*12345678901234567890]->(b) RETURN a",
       "(single (match (a)-[*..]->(b)) (return a))"},
      {"MATCH (a)-[*0x10..3]->(b) RETURN a", "(single (match (a)-[*..3]->(b)) (return a))"},
      {"MATCH (a)-[*9223372036854775807]->(b) RETURN a",
       "(single (match (a)-[*9223372036854775807..9223372036854775807]->(b)) (return a))"},
      {"MATCH (n {name: $p}), (m $props) RETURN n",
       "(single (match (n {name: $p}), (m $props)) (return n))"},
      {"MATCH (:A:`B c` {k: 1, k: 2}) RETURN 1", "(single (match (:A:`B c` {k: 2})) (return 1))"},
      {"MATCH p = (a)-->(b) RETURN p", "(single (match p = (a)-[]->(b)) (return p))"},
      // shortestPath inside a pattern leaves no trace.
      {"MATCH p = shortestPath((a:X)-[*]-(b:Y)) RETURN p",
       "(single (match p = (a:X)-[*..]-(b:Y)) (return p))"},
      {"MATCH allShortestPaths((a)-[*]-(b)) RETURN a", "(single (match (a)-[*..]-(b)) (return a))"},
      {"MATCH (n:Order)-[:ORDER]->(m:`End`) RETURN n",
       "(single (match (n:Order)-[:ORDER]->(m:`End`)) (return n))"},
  });
}

TEST_CASE("builder: operators fold to the left with the precedence of the grammar") {
  check_expr_cases({
      {"a - b - c", "(- (- a b) c)"},
      {"a + b - c", "(- (+ a b) c)"},
      {"a / b * c", "(* (/ a b) c)"},
      {"a /* - */ + b // -\n - c", "(- (+ a b) c)"},
      {"2 ^ 3 ^ 2", "(^ (^ 2 3) 2)"},
      {"1 + 2 * 3 % 4 ^ 5", "(+ 1 (* 2 (% 3 (^ 4 5))))"},
      {"-2 ^ 2", "(^ (neg 2) 2)"},
      {"-x", "(neg x)"},
      {"- (1 + 2)", "(neg (+ 1 2))"},
      {"a OR b OR c", "(or (or a b) c)"},
      {"a OR b XOR c AND NOT d", "(or a (xor b (and c (not d))))"},
      {"NOT NOT x", "(not (not x))"},
      {"not a = b", "(not (= a b))"},
      {"1 < 2 < 3", "(< (< 1 2) 3)"},
      {"a = b <> c <= d >= e > f =~ 'x'", "(=~ (> (>= (<= (<> (= a b) c) d) e) f) 'x')"},
      {"x IN [1, 2]", "(in x [1, 2])"},
      {"x in$p", "(in x $p)"},
      {"x STARTS WITH 'a'", "(starts-with x 'a')"},
      {"x starts /* c */ with 'a'", "(starts-with x 'a')"},
      {"x ENDS WITH 'a'", "(ends-with x 'a')"},
      {"x CONTAINS 'a'", "(contains x 'a')"},
      {"(a + b) * c", "(* (+ a b) c)"},
      {"((((x))))", "x"},
      {"n.a[0].b", "(. ([] (. n a) 0) b)"},
      {"n.x IS NULL", "(is-null (. n x))"},
      {"n.notes IS NOT NULL", "(is-not-null (. n notes))"},
      {"n.y is  not\nnull", "(is-not-null (. n y))"},
      {"n.note = 'NOT'", "(= (. n note) 'NOT')"},
      {"list[..3]", "([..] list _ 3)"},
      {"list[1 ..]", "([..] list 1 _)"},
      {"list[1 .. 3]", "([..] list 1 3)"},
      {"list[i..j]", "([..] list i j)"},
      {"list[/* .. */ ..j]", "([..] list _ j)"},
      {"list[0]", "([] list 0)"},
      {"(n).name", "(. n name)"},
  });
}

// Several inputs differ by little but take different paths: shortestPath(n) is a plain function
// call while shortestPath((a)-...) is a path, reduceAll is not REDUCE, and [x IN list] is a list
// with one IN test because it has neither WHERE nor projection. An underscore stands for a missing
// CASE subject, predicate or projection. Maps print with their keys sorted, so {b: [], a: {}}
// shows a first.
TEST_CASE("builder: atoms") {
  check_expr_cases({
      {"count(*)", "count(*)"},
      {"COUNT ( * )", "count(*)"},
      {"count(DISTINCT n)", "(fn count :distinct n)"},
      {"count(distinctValue)", "(fn count :distinct Value)"},
      {"count(/* DISTINCT */ n)", "(fn count n)"},
      {"toLower(n.name)", "(fn toLower (. n name))"},
      {"rand()", "(fn rand)"},
      {"f(DISTINCT)", "(fn f :distinct)"},
      {"apoc.coll.sum([1, 2])", "(fn apoc.coll.sum [1, 2])"},
      {"exists(n.prop)", "(fn exists (. n prop))"},
      {"shortestPath(n)", "(fn shortestPath n)"},
      {"CASE WHEN a THEN b END", "(case _ (when a b))"},
      {"CASE x WHEN 1 THEN 'one' ELSE 'other' END", "(case x (when 1 'one') (else 'other'))"},
      {"case when a then 1 when b then 2 else 3 end", "(case _ (when a 1) (when b 2) (else 3))"},
      {"CASE n.kind WHEN 'a' THEN 1 END", "(case (. n kind) (when 'a' 1))"},
      {"[x IN list WHERE x > 1 | x * 2]", "(list-comp x list (> x 1) (* x 2))"},
      {"[x IN list | x.name]", "(list-comp x list _ (. x name))"},
      {"[x IN list WHERE x > 0]", "(list-comp x list (> x 0) _)"},
      {"[x IN list]", "[(in x list)]"},
      {"[(a)-->(b) | b.name]", "(pattern-comp (a)-[]->(b) _ (. b name))"},
      {"[(a)-->(b) WHERE b.age > 1 | b.name]",
       "(pattern-comp (a)-[]->(b) (> (. b age) 1) (. b name))"},
      {"all(x IN l WHERE x > 0)", "(all x l (> x 0))"},
      {"any(x IN l WHERE x)", "(any x l x)"},
      {"none(x IN l)", "(none x l _)"},
      {"single(x IN l WHERE x = 1)", "(single x l (= x 1))"},
      {"reduce(acc = 0, x IN [1, 2, 3] | acc + x)", "(reduce acc 0 x [1, 2, 3] (+ acc x))"},
      {"reduceAll(x)", "(fn reduceAll x)"},
      {"allShortestPaths((a)-[*]-(b))", "(all-shortest-paths (a)-[*..]-(b))"},
      {"shortestPath((a)-[:R*..5]->(b:B))", "(shortest-path (a)-[:R *..5]->(b:B))"},
      {"EXISTS { (n)-[:R]->() }", "(exists (n)-[:R]->())"},
      {"COUNT { MATCH (n)-->(m) RETURN m }",
       "(count-subquery (single (match (n)-[]->(m)) (return m)))"},
      {"COLLECT { MATCH (m) RETURN m.x UNION MATCH (m) RETURN m.y }",
       "(collect-subquery (query (single (match (m)) (return (. m x))) "
       "(union (single (match (m)) (return (. m y))))))"},
      {"$param", "$param"},
      {"$1", "$1"},
      {"`a b`", "`a b`"},
      {"{a: 1, a: 2}", "{a: 2}"},
      {"{b: [], a: {}}", "{a: {}, b: []}"},
      {"[1, 'a', null, true]", "[1, 'a', null, true]"},
  });
}

// Compares tree values instead of printed text, so the node type counts too: 1. must be a Float,
// not an Integer. The limits are taken from both sides: 9223372036854775807 is the largest signed
// 64-bit value and is kept, one more gives 0. Floats go to infinity or zero instead when the
// exponent is too large or too small.
TEST_CASE("builder: literal conversions") {
  struct Literal {
    const char* text;
    ast::Expr value;
  };
  const Literal cases[] = {
      {"0x1F", ast::Integer{31}},
      {"0o17", ast::Integer{15}},
      {"42", ast::Integer{42}},
      {"007", ast::Integer{7}},
      {"9223372036854775807", ast::Integer{std::numeric_limits<int64_t>::max()}},
      // Out of the signed 64-bit range: 0, not an error.
      {"9223372036854775808", ast::Integer{0}},
      {"0x8000000000000000", ast::Integer{0}},
      {"0x7FFFFFFFFFFFFFFF", ast::Integer{std::numeric_limits<int64_t>::max()}},
      {"1.5", ast::Float{1.5}},
      {"1.", ast::Float{1.0}},
      {"1.e5", ast::Float{100000.0}},
      {"0.5E-3", ast::Float{0.0005}},
      {"1.0e400", ast::Float{std::numeric_limits<double>::infinity()}},
      {"1.0e-400", ast::Float{0.0}},
      {"'abc'", ast::String{"abc"}},
      {"\"abc\"", ast::String{"abc"}},
      // Escapes are not decoded: four characters.
      {"'a\\nb'", ast::String{"a\\nb"}},
      {"''", ast::String{""}},
      {"'it is \"x\"'", ast::String{"it is \"x\""}},
      {"true", ast::Boolean{true}},
      {"TRUE", ast::Boolean{true}},
      {"True", ast::Boolean{true}},
      {"false", ast::Boolean{false}},
      {"NULL", ast::Null{}},
      {"$param", ast::Parameter{"param"}},
  };
  for (const Literal& c : cases) {
    std::string text = c.text;
    CAPTURE(text);
    // The expected literal is turned into an expression for the comparison, so both the
    // alternative held and its value have to agree.
    CHECK(expr_of(c.text) == c.value);
  }
}

// With three keys the text is {k0: 0, k1: 1, k2: 2, k1: 'x', k2: 'y'}. The result must have three
// entries in the order k0, k1, k2, with the later strings in the second and third. Running it
// again with forty keys holds a longer map to the same rule.
TEST_CASE("builder: a repeated key replaces the earlier value in place, in small and large maps") {
  for (size_t keys : {size_t{3}, size_t{40}}) {
    // k0 .. k{keys-1}, then k1 and the last key again.
    std::string text = "{";
    for (size_t i = 0; i < keys; ++i)
      text += "k" + std::to_string(i) + ": " + std::to_string(i) + ", ";
    // The second repeat is the final key, so a replacement is tried at the end of the map as well
    // as near its start.
    const std::string last = "k" + std::to_string(keys - 1);
    text += "k1: 'x', " + last + ": 'y'}";
    CAPTURE(text);
    const ast::Expr map_expr = expr_of(text);
    // Points into map_expr, which is therefore kept in a variable for the rest of the loop body.
    const auto* map = map_expr.get_if<ast::Map>();
    REQUIRE(map != nullptr);
    const auto& entries = map->map.entries;
    // The text has two pairs more than the map may have entries; a repeat that was appended would
    // raise this count.
    REQUIRE(entries.size() == keys);
    // Spans run parallel to the entries, one for each key, so a repeated key must not add a span
    // either.
    REQUIRE(map->map.key_spans.size() == keys);
    for (size_t i = 0; i < keys; ++i) {
      CHECK(entries[i].first == "k" + std::to_string(i));
      // Each key's span is where it was first written.
      const ast::SourceSpan span = map->map.key_spans[i];
      // Spans count from the start of the parsed query, and expr_of put "RETURN " in front, so 7
      // is taken off to index into this text. The key k0 begins at 8 in the query and at 1 here,
      // just after the brace.
      CHECK(std::string_view(text).substr(span.begin - 7, span.end - span.begin) ==
            entries[i].first);
    }
    // Entries 1 and last have taken the repeated values, while entry 0, never repeated, must still
    // hold its integer.
    CHECK(entries[1].second == ast::Expr(ast::String{"x"}));
    CHECK(entries[keys - 1].second == ast::Expr(ast::String{"y"}));
    CHECK(entries[0].second == ast::Expr(ast::Integer{0}));
  }
}

TEST_CASE("builder: names keep their text exactly as written") {
  // Covers a quoted name in each place one can stand here: variable, label, relationship variable
  // and type, property key and alias. The backticks stay part of the name, even around `KNOWS`,
  // which does not need them.
  Result<ast::CypherQuery> query =
      parse("MATCH (`my var`:`Per son`)-[`r`:`KNOWS`]->(x) RETURN `my var`.`na me` AS `al ias`");
  REQUIRE(query.has_value());
  CHECK(ast::to_string(*query) ==
        "(single (match (`my var`:`Per son`)-[`r`:`KNOWS`]->(x)) "
        "(return (as (. `my var` `na me`) `al ias`)))");
}

// Changes a copy in two places that lie behind nested nodes, then checks that the original prints
// as before. A node shared between the two would make the change appear in both.
TEST_CASE("builder: copies share nothing and maps compare as maps") {
  Result<ast::CypherQuery> query = parse("MATCH (n:A {k: [1, 2]}) RETURN n.x + 1");
  REQUIRE(query.has_value());
  ast::CypherQuery copy = *query;
  CHECK(copy == *query);
  auto& single = std::get<ast::SinglePartQuery>(std::get<ast::RegularQuery>(copy).query);
  auto& item = std::get<ast::ReturnItemList>(single.return_clause->items).items[0];
  // Replaces the 1 of n.x + 1. The std::get also confirms that the item is an addition at its top.
  std::get<ast::Add>(item.expr.value).right = ast::Expr(ast::Integer{2});
  auto& match = std::get<ast::Match>(single.reading_clauses[0]);
  // Renames the key k in the node's property map to j, which reaches through clause, pattern part
  // and node.
  std::get<ast::ExprMap>(*match.pattern[0].element.start.properties).entries[0].first = "j";
  CHECK_FALSE(copy == *query);
  // Equality alone could not tell which tree changed, so both are printed: the original must still
  // show k and 1, the copy j and 2.
  CHECK(ast::to_string(*query) == "(single (match (n:A {k: [1, 2]})) (return (+ (. n x) 1)))");
  CHECK(ast::to_string(copy) == "(single (match (n:A {j: [1, 2]})) (return (+ (. n x) 2)))");

  // The order in which a map was written does not matter.
  CHECK(expr_of("{a: 1, b: 2}") == expr_of("{b: 2, a: 1}"));
  // The same keys with their values exchanged must differ, so comparing the sets of keys would not
  // be enough.
  CHECK_FALSE(expr_of("{a: 1, b: 2}") == expr_of("{a: 2, b: 1}"));
  // The smaller map agrees on each key it has; the difference in size must still make the two
  // unequal.
  CHECK_FALSE(expr_of("{a: 1}") == expr_of("{a: 1, b: 2}"));
}

TEST_CASE("parse entry: failures") {
  SUBCASE("a syntax error keeps its position apart from its text") {
    // parse_with_detail returns a variant with either the tree or a ParseFailure, where parse
    // folds the failure into one error text. Both are tried on the same input to show how they
    // relate.
    auto detail = parse_with_detail("MATCH (n RETURN n");
    auto* failure = std::get_if<ParseFailure>(&detail);
    REQUIRE(failure);
    // Line and column count from 1. The column is that of the R in RETURN: six characters for
    // "MATCH ", then "(n" and a space come before it.
    CHECK(failure->position == std::make_pair(1u, 10u));
    const char* rendering =
        " --> 1:10\n  |\n1 | MATCH (n RETURN n\n  |          ^---\n  |\n"
        "  = expected node_labels or properties";
    // The message starts directly with the position and has no "Parse error: " in front; that
    // prefix belongs to the error that parse returns.
    CHECK(failure->message == rendering);
    Result<ast::CypherQuery> plain = parse("MATCH (n RETURN n");
    REQUIRE_FALSE(plain.has_value());
    CHECK(plain.error().kind() == CypherError::Kind::Parse);
    // Ties the two entry points together: the plain error is the detailed message with the prefix
    // added and nothing else changed.
    CHECK(plain.error().to_string() == std::string("Parse error: ") + rendering);
  }
  SUBCASE("the empty text") {
    auto detail = parse_with_detail("");
    auto* failure = std::get_if<ParseFailure>(&detail);
    REQUIRE(failure);
    // Even a text without characters has a position, the first column of the first line.
    CHECK(failure->position == std::make_pair(1u, 1u));
    CHECK(failure->message.ends_with("  = expected statement"));
    CHECK_FALSE(parse("").has_value());
  }
  SUBCASE("success") {
    auto detail = parse_with_detail("MATCH (n) RETURN n");
    REQUIRE(std::holds_alternative<ast::CypherQuery>(detail));
    CHECK(ast::to_string(std::get<ast::CypherQuery>(detail)) == "(single (match (n)) (return n))");
  }
}

// ---------------------------------------------------------------------------
// Builder errors. The grammar never produces the shapes these guard against,
// so the cases build parse trees by hand.

namespace {

// A parse tree in nested form, which is easier to write down than the flat array the builder
// reads; flatten turns one into the other.
struct Shape {
  Rule rule;
  std::vector<Shape> kids;
};

Shape n(Rule rule, std::vector<Shape> kids = {}) { return Shape{rule, std::move(kids)}; }
// The smallest complete expression. A null needs no characters of its own, so it builds even over
// the empty text that most cases use.
Shape null_atom() { return n(Rule::atom, {n(Rule::literal, {n(Rule::null_literal)})}); }

// Lays the nodes out in preorder, each parent directly before its descendants. A root with two
// leaves becomes nodes 0, 1 and 2 with subtree_end 3, 2 and 3.
void flatten(const Shape& shape, uint32_t text_size, ParseTree& tree) {
  // An index is kept rather than a reference, because adding the kids may move the array.
  size_t index = tree.nodes.size();
  tree.nodes.push_back({shape.rule, 0, text_size, 0});
  for (const Shape& kid : shape.kids) flatten(kid, text_size, tree);
  // Known once the kids are in: the end is one past the last descendant, and a leaf ends at its
  // own index plus one. The 0 pushed above is a placeholder until then.
  tree.nodes[index].subtree_end = static_cast<uint32_t>(tree.nodes.size());
}

// Every node spans the whole text.
ParseTree make_tree(std::string_view text, const Shape& root) {
  ParseTree tree;
  tree.source = text;
  // With the whole text as its span, an operator node reads the text of the case as its operator.
  // That is how "like" and "!=" reach the builder.
  flatten(root, static_cast<uint32_t>(text.size()), tree);
  return tree;
}

template <typename T>
std::string outcome(const Result<T>& result) {
  // Uses message, which has no kind prefix, unlike to_string. The word "ok" makes a tree that was
  // built by mistake fail its comparison with a readable text.
  return result.has_value() ? "ok" : result.error().message();
}

// Builds the tree with the builder function for its root rule.
std::string build(std::string_view text, const Shape& root) {
  // The node refers into this local tree, so the tree has to live until the builder call below has
  // returned.
  ParseTree tree = make_tree(text, root);
  builder::Builder b;
  NodeRef node = tree.root();
  // The builder functions return results of different types, which outcome reduces to a string. A
  // rule that is not listed goes to build_expression, which refuses one it does not know: a bare
  // variable gives "Unexpected rule in expression: variable".
  switch (root.rule) {
    case Rule::cypher: return outcome(b.build_query(node));
    case Rule::regular_query: return outcome(b.build_regular_query(node));
    case Rule::single_query: return outcome(b.build_single_query(node));
    case Rule::reading_clause: return outcome(b.build_reading_clause(node));
    case Rule::updating_clause: return outcome(b.build_updating_clause(node));
    case Rule::return_body: return outcome(b.build_return_body(node));
    case Rule::pattern: return outcome(b.build_pattern(node));
    case Rule::pattern_element: return outcome(b.build_pattern_element(node));
    case Rule::properties: return outcome(b.build_properties(node));
    case Rule::map_literal: return outcome(b.build_map_literal(node));
    case Rule::property_expression: return outcome(b.build_property_expression(node));
    default: return outcome(b.build_expression(node));
  }
}

}  // namespace

// Each case leaves out or replaces one child and expects the message for exactly that gap. The
// messages depend on the order in which children are checked, so a change in that order can alter
// the outcome of a case.
TEST_CASE("builder: errors on parse trees the grammar does not produce") {
  using R = Rule;
  // Does double duty: a valid variable where one is due, and a node of the wrong rule where
  // something else is expected.
  const Shape var = n(R::variable);
  const Shape atom = null_atom();
  // The text defaults to empty since most messages depend on the shape alone; the two unknown
  // comparison operators are the cases that set it.
  struct ErrorCase {
    Shape tree;
    const char* message;
    const char* text = "";
  };
  // Series of cases add one child at a time to show which is asked for next: REDUCE without
  // children lacks its accumulator, with one its initial value, and so on to the projection after
  // four. A MATCH with just an empty WHERE reports the WHERE, so that error comes before the one
  // for the missing pattern. The last case nests the fault seven rules deep.
  const std::vector<ErrorCase> cases = {
      {n(R::cypher), "Empty query"},
      {n(R::cypher, {n(R::match_clause)}), "Expected statement, got match_clause"},
      {n(R::cypher, {n(R::statement)}), "Empty statement"},
      {n(R::cypher, {n(R::statement, {var})}), "Unknown statement type: variable"},
      {n(R::regular_query), "Missing single_query"},
      {n(R::regular_query, {n(R::single_query, {n(R::single_part_query)}), n(R::union_clause)}),
       "Missing union single_query"},
      {n(R::single_query), "Empty single_query"},
      {n(R::single_query, {var}), "Unknown single_query: variable"},
      {n(R::single_query, {n(R::multi_part_query, {n(R::with_clause, {n(R::where_clause)})})}),
       "Empty WHERE"},
      {n(R::reading_clause), "Empty reading_clause"},
      {n(R::reading_clause, {var}), "Unknown reading clause: variable"},
      {n(R::reading_clause, {n(R::match_clause, {n(R::where_clause)})}), "Empty WHERE"},
      {n(R::reading_clause, {n(R::match_clause)}), "MATCH missing pattern"},
      {n(R::reading_clause, {n(R::unwind_clause)}), "UNWIND missing expr"},
      {n(R::reading_clause, {n(R::unwind_clause, {atom})}), "UNWIND missing variable"},
      {n(R::reading_clause, {n(R::call_subquery)}), "Empty CALL subquery"},
      {n(R::updating_clause), "Empty updating_clause"},
      {n(R::updating_clause, {var}), "Unknown updating clause: variable"},
      {n(R::updating_clause, {n(R::create_clause)}), "CREATE missing pattern"},
      {n(R::updating_clause, {n(R::merge_clause)}), "MERGE missing pattern_part"},
      {n(R::updating_clause, {n(R::foreach_clause)}), "FOREACH missing variable"},
      {n(R::updating_clause, {n(R::foreach_clause, {var})}), "FOREACH missing list expression"},
      {n(R::updating_clause, {n(R::foreach_clause, {var, atom})}), "FOREACH body is empty"},
      {n(R::updating_clause, {n(R::set_clause, {n(R::set_item, {var})})}), "Invalid SET item"},
      {n(R::updating_clause, {n(R::set_clause, {n(R::set_item, {atom, atom})})}),
       "Unknown SET item"},
      {n(R::updating_clause, {n(R::remove_clause, {n(R::remove_item)})}), "Empty remove_item"},
      {n(R::updating_clause, {n(R::remove_clause, {n(R::remove_item, {atom})})}),
       "Unknown REMOVE item"},
      {n(R::return_body, {n(R::return_items, {n(R::return_item)})}), "Return item missing expr"},
      {n(R::return_body, {n(R::skip_clause)}), "SKIP missing expr"},
      {n(R::return_body, {n(R::limit_clause)}), "LIMIT missing expr"},
      {n(R::return_body, {n(R::order_clause, {n(R::sort_item)})}), "Sort item missing expr"},
      {n(R::pattern, {n(R::pattern_part, {var})}), "Pattern part missing element"},
      {n(R::pattern_element), "Pattern element missing node"},
      {n(R::pattern_element, {n(R::shortest_path_call)}), "shortestPath missing node"},
      {n(R::properties), "Empty properties"},
      {n(R::properties, {var}), "Unknown properties type"},
      {n(R::map_literal, {n(R::property_key_value_pair, {n(R::property_key_name)})}),
       "Map missing value"},
      {n(R::property_expression, {var, n(R::property_lookup)}), "Property lookup missing key"},
      {n(R::expression), "Empty expression"},
      {n(R::or_expr), "Empty or_expr"},
      {n(R::xor_expr, {n(R::xor_kw)}), "Empty xor_expr"},
      {n(R::and_expr), "Empty and_expr"},
      {n(R::not_expr, {n(R::not_kw)}), "NOT missing comparison_expr"},
      {n(R::comparison_expr), "Empty comparison_expr"},
      {n(R::comparison_expr, {atom, n(R::comparison_op), atom}), "Unknown comparison op: LIKE",
       "like"},
      {n(R::comparison_expr, {atom, n(R::comparison_op), atom}), "Unknown comparison op: !=", "!="},
      {n(R::add_sub_expr), "Empty add_sub_expr"},
      {n(R::mul_div_expr), "Empty mul_div_expr"},
      {n(R::mod_expr), "Empty mod_expr"},
      {n(R::power_expr), "Empty power_expr"},
      {n(R::unary_expr), "Unary missing postfix"},
      {var, "Unexpected rule in expression: variable"},
      {n(R::postfix_expr), "Postfix missing atom"},
      {n(R::postfix_expr, {atom, n(R::postfix_op)}), "Empty postfix_op"},
      {n(R::postfix_expr, {atom, n(R::postfix_op, {n(R::property_lookup)})}),
       "Property lookup missing key"},
      {n(R::postfix_expr, {atom, n(R::postfix_op, {n(R::subscript_op)})}),
       "Subscript missing index"},
      {n(R::atom), "Empty atom"},
      {n(R::atom, {n(R::and_kw)}), "Unknown atom: and_kw"},
      {n(R::atom, {n(R::parenthesized_expr)}), "Empty paren expr"},
      {n(R::atom, {n(R::function_invocation)}), "Function missing name"},
      {n(R::atom, {n(R::reduce_expression)}), "REDUCE missing accumulator"},
      {n(R::atom, {n(R::reduce_expression, {var})}), "REDUCE missing init expression"},
      {n(R::atom, {n(R::reduce_expression, {var, atom})}), "REDUCE missing loop variable"},
      {n(R::atom, {n(R::reduce_expression, {var, atom, var})}), "REDUCE missing source expression"},
      {n(R::atom, {n(R::reduce_expression, {var, atom, var, atom})}),
       "REDUCE missing projection expression"},
      {n(R::atom, {n(R::shortest_path_call)}), "shortestPath missing start node"},
      {n(R::atom, {n(R::exists_subquery)}), "Empty EXISTS"},
      {n(R::atom, {n(R::exists_subquery, {var})}), "Unknown EXISTS subquery type"},
      {n(R::atom, {n(R::pattern_comprehension)}), "Pattern comprehension missing pattern"},
      {n(R::atom, {n(R::pattern_comprehension, {n(R::pattern_element, {n(R::node_pattern)})})}),
       "Pattern comprehension missing projection"},
      {n(R::atom, {n(R::count_subquery)}), "Empty COUNT subquery"},
      {n(R::atom, {n(R::collect_subquery)}), "Empty COLLECT subquery"},
      {n(R::atom, {n(R::literal)}), "Empty literal"},
      {n(R::atom, {n(R::literal, {var})}), "Unknown literal: variable"},
      // Errors inside nested constructs pass up unchanged.
      {n(R::cypher,
         {n(R::statement,
            {n(R::regular_query,
               {n(R::single_query,
                  {n(R::single_part_query,
                     {n(R::return_clause, {n(R::return_body, {n(R::skip_clause)})})})})})})}),
       "SKIP missing expr"},
  };
  for (const ErrorCase& c : cases) {
    std::string expected = c.message;
    CAPTURE(expected);
    // The default text is empty, so all nodes of such a tree have the span 0 to 0.
    CHECK(build(c.text, c.tree) == c.message);
  }
}

TEST_CASE("builder: EXISTS with a query, which no text produces, builds like COUNT") {
  // The parse tree of RETURN null, written by hand down to the single item.
  Shape query =
      n(Rule::regular_query,
        {n(Rule::single_query,
           {n(Rule::single_part_query,
              {n(Rule::return_clause,
                 {n(Rule::return_body,
                    {n(Rule::return_items, {n(Rule::return_item, {null_atom()})})})})})})});
  // The root is an atom, the rule under which build_expression finds EXISTS. The tree is a named
  // local because the node passed to the builder refers to it.
  ParseTree tree = make_tree("", n(Rule::atom, {n(Rule::exists_subquery, {query})}));
  builder::Builder b;
  Result<ast::Expr> built = b.build_expression(tree.root());
  REQUIRE(built.has_value());
  // Printed as "exists-query", which sets it apart from "exists", the form used for a bare
  // pattern.
  CHECK(ast::to_string(*built) == "(exists-query (single (return null)))");
}

// ---------------------------------------------------------------------------
// Depth. Chains are repetitions in the grammar but nest in the tree; trees
// deeper than ast::kMaxTreeDepth are refused as "call limit reached".

namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  // The deep cases repeat a piece tens of thousands of times; the exact size is known, so it is
  // reserved once.
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Gives one operator fewer than operands: chain("1", " + ", 3) is "1 + 1 + 1". The first operand
// is written before the loop, so the result never begins with an operator.
std::string chain(std::string_view operand, std::string_view op, size_t operands) {
  std::string out(operand);
  for (size_t i = 1; i < operands; ++i) {
    out += op;
    out += operand;
  }
  return out;
}

using testing::on_small_stack;

}  // namespace

// The grammar reads most of these texts by plain repetition, so it is the bound on the tree that
// must stop them. Each text has to be refused with a message, neither built nor allowed to exhaust
// the stack.
TEST_CASE("builder: trees deeper than the bound are refused as a syntax failure") {
  // Far beyond the bound, not just past it, so that any work on the calling thread that recursed
  // once per link would overrun the small stack.
  constexpr size_t kHuge = ast::kMaxTreeDepth + 50'000;
  struct DeepCase {
    const char* name;
    std::string text;
    // Counted from 1 and taken at the first operand: after "RETURN " that is 8, after "MATCH (n)
    // WHERE " 17, and after "MATCH (n) SET n.x = " 21.
    uint32_t column;  // where the chain starts; 0: reported by the engine
  };
  const std::vector<DeepCase> cases = {
      {"NOT", "RETURN " + repeat("NOT ", kHuge) + "x", 8},
      {"+", "RETURN " + chain("1", " + ", kHuge), 8},
      {"-", "RETURN " + chain("x", "-", kHuge), 8},
      {"AND", "MATCH (n) WHERE " + chain("n.a", " AND ", kHuge) + " RETURN n", 17},
      {"<", "RETURN " + chain("1", " < ", kHuge), 8},
      {"^", "RETURN " + chain("-1", "^", kHuge), 8},
      {"property chain", "RETURN n" + repeat(".a", kHuge), 8},
      {"index chain", "RETURN n" + repeat("[0]", kHuge), 8},
      {"SET value", "MATCH (n) SET n.x = " + chain("1", "*", kHuge), 21},
      {"unary minus", "RETURN " + repeat("-(", kHuge) + "1" + repeat(")", kHuge), 0},
  };
  // One slot for each case, filled on the small thread and checked after it has ended, so no
  // assertion has to run on the small stack.
  std::vector<std::string> outcomes(cases.size());
  on_small_stack([&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      // The result is also destroyed within the loop body, so freeing whatever was built before
      // the refusal has to fit on the small stack too.
      auto detail = parse_with_detail(cases[i].text);
      auto* failure = std::get_if<ParseFailure>(&detail);
      // The tests go from the worst outcome to the wanted one, and the text stored says which
      // failed: a tree was built, another error was given, or the right error came at the wrong
      // column.
      if (!failure) {
        outcomes[i] = "built";
      } else if (!failure->message.ends_with("  = call limit reached")) {
        // The unexpected message itself is stored, so that the failed check shows it.
        outcomes[i] = failure->message;
      } else if (cases[i].column && failure->position != std::make_pair(1u, cases[i].column)) {
        // The position is optional; 0, which is no valid column, stands for a missing one.
        outcomes[i] =
            "at column " + std::to_string(failure->position ? failure->position->second : 0);
      } else {
        outcomes[i] = "refused";
      }
    }
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string name = cases[i].name;
    CAPTURE(name);
    CHECK(outcomes[i] == "refused");
  }
  // The plain entry point must refuse in the same way and name the start of the chain, here column
  // 8, rather than report an error without a position.
  Result<ast::CypherQuery> plain = parse("RETURN " + chain("1", "+", kHuge));
  REQUIRE_FALSE(plain.has_value());
  CHECK(plain.error().to_string().starts_with("Parse error:  --> 1:8\n"));
}

TEST_CASE("builder: chains within the bound build and drop on a small stack") {
  // Just under the limit on chain links, so the trees are close to the deepest that may be built
  // and their destruction is put to a real test.
  const size_t longest = builder::kMaxChainLinks - 10;
  // Each text nests through a different kind of node: AND, addition, NOT, property access, index,
  // comparison and power. The last has operands that are trees themselves, with a list, a map and
  // a call, and uses a quarter of the links.
  std::vector<std::string> texts = {
      "MATCH (n) WHERE " + chain("n.a = 1", " AND ", 100) + " RETURN n",
      "RETURN " + chain("1", " + ", longest),
      "RETURN " + repeat("NOT ", longest) + "x",
      "RETURN n" + repeat(".a", longest),
      "RETURN n" + repeat("[0]", longest),
      "RETURN " + chain("1", " < ", longest),
      "RETURN " + chain("[1, {a: x.y}, f(1)]", " ^ ", longest / 4),
  };
  std::vector<std::string> outcomes(texts.size());
  on_small_stack([&] {
    for (size_t i = 0; i < texts.size(); ++i) {
      Result<ast::CypherQuery> query = parse(texts[i]);
      if (!query) {
        // Storing the error in place of "ok" makes an unexpected refusal readable in the check
        // below.
        outcomes[i] = query.error().to_string();
        continue;
      }
      // Copying and comparing recurse once per link: the test does them on
      // a large stack. The trees are dropped here, on the small one.
      outcomes[i] = util::run_on_large_stack([&]() -> std::string {
        // The copy is local to this function and so is freed on the large stack. The original is
        // freed at the end of the loop body, back on the small one.
        ast::CypherQuery copy = *query;
        // Compares the structure and the printed form, so a difference that one of them misses is
        // caught by the other.
        bool same = copy == *query && ast::to_string(copy) == ast::to_string(*query);
        return same ? "ok" : "copy differs";
      });
    }
  });
  for (size_t i = 0; i < texts.size(); ++i) {
    CAPTURE(i);
    CHECK(outcomes[i] == "ok");
  }
  // The AND chain folds to the left.
  std::string ands = printed("MATCH (n) WHERE " + chain("n.a", " AND ", 4) + " RETURN n");
  // Four operands need three ANDs, and the innermost one holds the first two.
  CHECK(ands ==
        "(single (match (n) (where (and (and (and (. n a) (. n a)) (. n a)) (. n a)))) "
        "(return n))");
}

// Pins each limit from both sides: for COUNT, 165 levels must build and 166 must be refused. A
// change to the grammar that adds or removes a rule on the way down shifts these numbers, and the
// table then has to follow.
TEST_CASE("builder: each nesting construct is built to a fixed depth, refused one level deeper") {
  // Describes a query text and hides the parse-tree Shape above within this test. The text is the
  // prefix, `open` repeated, the inner text, `close` repeated as often, and the suffix.
  struct Shape {
    const char* name;
    std::string prefix, open, inner, close, suffix;
    // Counted in repetitions of `open`, not in grammar rules or tree nodes. That is why constructs
    // which pass through more rules on each level have smaller numbers.
    size_t deepest;  // accepted; one level more is "call limit reached"
  };
  // The parser's bound on open rules stops most constructs (each level
  // passes through 14 to 25 rules); the tree's depth stops FOREACH and the
  // operator chains. Both are counted, so a small thread gives the same.
  const std::vector<Shape> shapes = {
      {"COUNT", "RETURN ", "COUNT { RETURN ", "1", " }", "", 165},
      {"COLLECT", "RETURN ", "COLLECT { RETURN ", "1", " }", "", 165},
      {"EXISTS", "MATCH (n) WHERE ", "EXISTS { (n {p: ", "true", "}) }", " RETURN n", 165},
      {"CALL", "", "CALL { ", "RETURN 1 AS x", " } RETURN x", "", 248},
      {"list comprehension", "RETURN ", "[x IN ", "[1]", " | x]", "", 263},
      {"pattern comprehension", "MATCH (a) RETURN ", "[(a)-->(b) WHERE ", "true", " | b]", "", 282},
      {"quantifier", "RETURN ", "all(x IN [1] WHERE ", "true", ")", "", 264},
      {"reduce", "RETURN ", "reduce(s = 0, x IN [1] | ", "s", ")", "", 282},
      {"CASE", "RETURN ", "CASE WHEN ", "true", " THEN 1 END", "", 283},
      {"parentheses", "RETURN ", "(", "1", ")", "", 284},
      {"list", "RETURN ", "[", "1", "]", "", 265},
      {"map", "RETURN ", "{a: ", "1", "}", "", 248},
      {"FOREACH", "MATCH (n) ", "FOREACH (x IN [1] | ", "SET n.a = 1", ")", "", 497},
      {"shortestPath", "MATCH (a) RETURN ", "shortestPath((a {p: ", "1", "})-->(b))", "", 165},
      {"1 + (1 + ...)", "RETURN ", "1 + (", "1", ")", "", 284},
      {"NOT", "RETURN ", "NOT ", "true", "", "", builder::kMaxChainLinks},
  };
  // For parentheses and two levels this gives RETURN ((1)). NOT has an empty `close`, so it grows
  // on the left side alone.
  auto text = [](const Shape& s, size_t levels) {
    return s.prefix + repeat(s.open, levels) + s.inner + repeat(s.close, levels) + s.suffix;
  };
  // One result for the deepest accepted text and one for the next level, both made on the small
  // thread and read after it has ended.
  std::vector<std::string> at(shapes.size()), past(shapes.size());
  auto outcome = [](const std::string& query) -> std::string {
    auto detail = parse_with_detail(query);
    auto* failure = std::get_if<ParseFailure>(&detail);
    if (!failure) {
      // Copying, comparing and dropping a tree this deep is the test's own
      // work: under the sanitizers it needs more than the small thread has.
      return util::run_on_large_stack([&]() -> std::string {
        // Moves the tree out of `detail`, so that it is destroyed here on the large stack. Left in
        // place, it would be freed on the small thread when the outer function returns.
        auto tree = std::get<ast::CypherQuery>(std::move(detail));
        ast::CypherQuery copy = tree;
        // A tree that builds but does not equal its own copy is reported apart from a refusal.
        return copy == tree ? "built" : "copy differs";
      });
    }
    // A refusal for any other reason returns its full message, so a mistake in a generated text
    // cannot pass for the depth limit.
    return failure->message.ends_with("  = call limit reached") ? "refused" : failure->message;
  };
  on_small_stack([&] {
    for (size_t i = 0; i < shapes.size(); ++i) {
      // Both depths run on the same small stack, so the limit has to come from counting levels and
      // not from the stack space that happens to be free.
      at[i] = outcome(text(shapes[i], shapes[i].deepest));
      past[i] = outcome(text(shapes[i], shapes[i].deepest + 1));
    }
  });
  for (size_t i = 0; i < shapes.size(); ++i) {
    std::string name = shapes[i].name;
    CAPTURE(name);
    CHECK(at[i] == "built");
    // Without this second check a bound that had been loosened, or no longer worked, would go
    // unnoticed.
    CHECK(past[i] == "refused");
  }
}
