// The Neo4j dialect's syntax: trees of the constructs only that dialect
// reads, in their printed form, and texts it refuses.
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "parser/ast.h"
#include "parser/ast_print.h"
#include "parser/parse.h"
#include "parser/rule.h"
#include "support/testing.h"

namespace {

using namespace graphwarden;
using namespace graphwarden::parser;

// Folds success and failure into one string, so that a table can expect either a tree or a
// message. The "error: " prefix is added here and is what the refusal tests below look for.
std::string printed(std::string_view text, Dialect dialect = Dialect::Neo4j) {
  Result<ast::CypherQuery> query = parse(text, dialect);
  if (!query) return "error: " + query.error().to_string();
  return ast::to_string(*query);
}

// The lambda fixes the dialect to the default, Neo4j: printed takes two parameters, and its
// default argument would be lost if the function itself were passed on as a callable.
void check_cases(const std::vector<testing::PrintCase>& cases) {
  testing::check_printed(cases, [](const std::string& text) { return printed(text); });
}

}  // namespace

// The printed map lists its keys as end, in although the text has them the other way round, so an
// expected string must follow the printer's order. A CALL without parentheses prints as
// standalone-call with an empty argument list. The last row fails at column 22, the start of DESC,
// as no ORDER BY precedes it.
TEST_CASE("neo4j dialect: words as names") {
  check_cases({
      {"MATCH (f:Folder)-[:CONTAINS]->(x:Match) RETURN f.end, x.count AS count",
       "(single (match (f:Folder)-[:CONTAINS]->(x:Match)) (return (. f end) (as (. x count) "
       "count)))"},
      {"RETURN {in: 1, end: 2} AS map", "(single (return (as {end: 2, in: 1} map)))"},
      {"CALL apoc.create.node(['A'], {}) YIELD node RETURN node",
       "(single (call apoc.create.node (['A'], {}) (yield node)) (return node))"},
      {"CALL db.labels", "(standalone-call db.labels ())"},
      // Words that would make a clause ambiguous stay keywords.
      {"MATCH (n) RETURN n.x DESC",
       "error: Parse error:  --> 1:22\n  |\n1 | MATCH (n) RETURN n.x DESC\n  |                     "
       " ^---\n"
       "  |\n  = expected \"%\", \"(\", \"*\", \"+\", \",\", \"-\", \".\", \"/\", \":\", \"::\", "
       "\";\", \"[\", \"^\", AND, AS, IS, LIMIT, OR, ORDER BY, SKIP, UNION, XOR, a comparison "
       "operator, or the end of the query"},
  });
}

// EXISTS has two printed forms: a bare pattern gives "exists", while adding WHERE turns it into
// "exists-query" around a query of one MATCH. Label operators nest by precedence, so A|B&!C prints
// as (A | (B & !C)), and the chained n:A:B prints like A & B. An underscore marks an absent part,
// here the WHERE of the pattern comprehension.
TEST_CASE("neo4j dialect: subqueries and predicates in expressions") {
  check_cases({
      // COUNT and EXISTS with a pattern and WHERE read as a query of one MATCH.
      {"MATCH (a) RETURN COUNT { (a)-[:R]->(b) WHERE b.x > 1 }",
       "(single (match (a)) (return (count-subquery (single (match (a)-[:R]->(b) "
       "(where (> (. b x) 1)))))))"},
      {"MATCH (a) WHERE EXISTS { (a)-->(b) WHERE b.x } RETURN a",
       "(single (match (a) (where (exists-query (single (match (a)-[]->(b) (where (. b x)))))))"
       " (return a))"},
      {"MATCH (a) WHERE EXISTS { (a)-->() } RETURN a",
       "(single (match (a) (where (exists (a)-[]->()))) (return a))"},
      {"MATCH (a) WHERE NOT (a)-[:KNOWS]->(:Person) RETURN a",
       "(single (match (a) (where (not (pattern (a)-[:KNOWS]->(:Person))))) (return a))"},
      // A node alone in parentheses is an expression, with a label predicate.
      {"MATCH (n) WHERE (n:A) RETURN n",
       "(single (match (n) (where (has-labels n A))) (return n))"},
      {"MATCH (n) WHERE n:A:B OR n:A|B&!C RETURN n",
       "(single (match (n) (where (or (has-labels n (A & B)) (has-labels n (A | (B & !C)))))) "
       "(return n))"},
      // In a list comprehension "| name ]" is the projection.
      {"RETURN [x IN xs WHERE x:A | x], [x IN xs WHERE x:A|B | x.name]",
       "(single (return (list-comp x xs (has-labels x A) x) "
       "(list-comp x xs (has-labels x (A | B)) (. x name))))"},
      {"MATCH (p) RETURN p {.name, .*, total: 1, q}",
       "(single (match (p)) (return (projection p {.name, .*, total: 1, q})))"},
      {"RETURN 1 IS :: INTEGER NOT NULL, 2 IS NOT TYPED LIST < STRING >, 3 :: FLOAT | INTEGER",
       "(single (return (is-type 1 INTEGER NOT NULL) (is-not-type 2 LIST < STRING >) "
       "(is-type 3 FLOAT | INTEGER)))"},
      {"MATCH (n) RETURN [p = (n)-->() | p]",
       "(single (match (n)) (return (pattern-comp p = (n)-[]->() _ p)))"},
  });
}

// Numbers are printed by value, not as written: 0x1F is 16 + 15 = 31, 0o17 is 8 + 7 = 15, 1E3 is
// 1000.0, and the sign of +1 leaves no trace. A slice always prints two bounds, with an underscore
// for the one left out.
TEST_CASE("neo4j dialect: literals and operators") {
  check_cases({
      {"RETURN 1E3, 2.5e-1, .5, 0x1F, 0o17, +1", "(single (return 1000.0 0.25 0.5 31 15 1))"},
      {"WITH [1] AS xs RETURN xs[0..2], xs[..2], xs[1..]",
       "(multi (part (with (as [1] xs))) (return ([..] xs 0 2) ([..] xs _ 2) ([..] xs 1 _)))"},
      // Escapes are kept as written.
      {"RETURN 'it\\'s'", "(single (return 'it\\'s'))"},
  });
}

// Quantifiers are normalised to a range: "+" becomes {1..}, {2,} becomes {2..}, {,3} becomes
// {0..3} and {4} becomes {4..4}. Two quantified paths in a row need an empty node before, between
// and after them, hence the three "()" in that row. Some input is read but not printed, such as
// the batch size of IN TRANSACTIONS, the field terminator and the EXPLAIN CYPHER prefix, so these
// rows show only that it is accepted.
TEST_CASE("neo4j dialect: patterns and clauses") {
  check_cases({
      // Names joined by & are plain labels, by | plain type alternatives.
      {"MATCH (n:A&B)-[r:R|S]->(m:A|B)-[:!R]->(:%) RETURN n",
       "(single (match (n:A:B)-[r:R|S]->(m:(A | B))-[:!R]->(:%)) (return n))"},
      {"MATCH p = SHORTEST 2 (a)-[:R]->+(b) RETURN p",
       "(single (match p = SHORTEST 2 (a)-[:R {1..}]->(b)) (return p))"},
      {"MATCH p = ALL SHORTEST (a)<-[:R]-{2,}(b)-[]-{,3}(c)-->{4}(d) RETURN p",
       "(single (match p = ALL SHORTEST (a)<-[:R {2..}]-(b)-[{0..3}]-(c)-[{4..4}]->(d)) "
       "(return p))"},
      // A quantified path pattern stands in the chain between the nodes next
      // to it, or empty ones.
      {"MATCH (a:A) ((x)-[:R]->(y) WHERE y.v > 1){1,3} (b) RETURN b",
       "(single (match (a:A)((x)-[:R]->(y) (where (> (. y v) 1))){1..3}(b)) (return b))"},
      {"MATCH ((x)-[:R]->(y))+ ((u)--(v)){2} RETURN 1",
       "(single (match ()((x)-[:R]->(y)){1..}()((u)-[]-(v)){2..2}()) (return 1))"},
      {"MATCH (a) CALL (a) { MATCH (a)-->(b) RETURN b } IN TRANSACTIONS OF 10 ROWS RETURN b",
       "(single (match (a)) (call-subquery (a) (single (match (a)-[]->(b)) (return b)) "
       ":in-transactions) (return b))"},
      {"CALL (*) { RETURN 1 AS x } RETURN x",
       "(single (call-subquery (*) (single (return (as 1 x)))) (return x))"},
      {"LOAD CSV WITH HEADERS FROM $url AS row FIELDTERMINATOR ';' RETURN row.id",
       "(single (load-csv-headers $url row) (return (. row id)))"},
      {"LOAD CSV FROM 'f' AS line RETURN line", "(single (load-csv 'f' line) (return line))"},
      {"CALL db.labels() YIELD label WHERE label = 'A' RETURN label",
       "(single (call db.labels () (yield label) (where (= label 'A'))) (return label))"},
      {"EXPLAIN CYPHER 5 runtime=slotted MATCH (n) RETURN n", "(single (match (n)) (return n))"},
      {"MATCH (n) SET (n).x = 1", "(single (match (n)) (set n.x = 1))"},
  });
}

TEST_CASE("neo4j dialect: the core dialect reads none of it and keeps its rules") {
  for (const char* text :
       {"MATCH (n) WHERE n:A RETURN n", "RETURN 1E3", "MATCH (a) RETURN COUNT { (a)-->() }",
        "RETURN x.end", "LOAD CSV FROM 'f' AS l RETURN l"}) {
    CAPTURE(text);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // wording of the error is left open.
    CHECK(printed(text, Dialect::Core).rfind("error: ", 0) == 0);
  }
  // The dialect's rules follow the core's, so the core's rule order (and
  // with it every list of expected rules) stays as it was.
  CHECK(static_cast<size_t>(Rule::keyword) + 1 == kCoreRuleCount);
  // Together the two checks make query_prefix the direct successor of keyword. A rule inserted
  // between them breaks at least one of the checks, whichever dialect it was meant for.
  CHECK(static_cast<size_t>(Rule::query_prefix) == kCoreRuleCount);
}

TEST_CASE("neo4j dialect: several statements") {
  const char* text = "MATCH (n) RETURN n; EXPLAIN CALL db.labels(); CREATE (:A);";
  Result<std::vector<ast::CypherQuery>> statements = parse_statements(text, Dialect::Neo4j);
  // The list is dereferenced below, so a failed parse has to stop the test here.
  REQUIRE(statements.has_value());
  std::vector<std::string> trees;
  // The trees are compared in source order. The final semicolon adds no empty fourth statement,
  // and EXPLAIN does not appear in the second tree.
  for (const ast::CypherQuery& q : *statements) trees.push_back(ast::to_string(q));
  CHECK(trees == std::vector<std::string>{"(single (match (n)) (return n))",
                                          "(single (call db.labels ()))",
                                          "(single (create (:A)))"});
  // parse reads one statement, so that none goes unchecked.
  CHECK(printed(text) ==
        "error: Parse error: several statements separated by \";\"; check them one at a time");
  // One statement, in either dialect, is a list of one; errors are parse's.
  for (Dialect d : {Dialect::Core, Dialect::Neo4j}) {
    Result<std::vector<ast::CypherQuery>> one = parse_statements("RETURN 1;", d);
    REQUIRE(one.has_value());
    CHECK(one->size() == 1);
    // "RETURN" with nothing after it fails in both dialects, so both results hold an error to
    // compare. Comparing the full strings also covers the position and the expected items.
    CHECK(parse_statements("RETURN", d).error().to_string() ==
          parse("RETURN", d).error().to_string());
  }
  // The core dialect accepts the final semicolon of "RETURN 1;" above, but not a second statement
  // after it.
  CHECK_FALSE(parse_statements("RETURN 1; RETURN 2", Dialect::Core).has_value());
}

// Several of these lie close to accepted syntax: a quote inside a string is written \' and not
// doubled, a condition in EXISTS { } comes after WHERE and not after AND, and a label alternative
// needs a name on both sides of "|". Loosening a rule for one of the accepted forms can let its
// neighbour here through.
TEST_CASE("neo4j dialect: mistakes stay refused") {
  for (const char* text : {
           "SELECT n.name FROM Person n",
           "MATCH (n) RETURN n.city, count(*) GROUP BY n.city",
           "MATCH (m) WHERE 'x' NOT IN m.list RETURN m",
           "MATCH (n) WHERE size{(n)-->()} > 3 RETURN n",
           "MATCH (u {year: > 1980}) RETURN u",
           "MATCH (m {title: 'it''s'}) RETURN m",
           "MATCH (n) WHERE EXISTS { (n)-->() AND (n)<--() } RETURN n",
           "MATCH (n:A|) RETURN n",
       }) {
    CAPTURE(text);
    // The longer prefix demands a parse error in particular, not just some error.
    CHECK(printed(text).rfind("error: Parse error:", 0) == 0);
  }
}
