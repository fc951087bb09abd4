// Scope rules of the semantic walk, seen through whole validations: each case
// is a query text and every diagnostic it must give, in order.
#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

#include "parser/ast.h"
#include "parser/builder/builder.h"
#include "parser/parse.h"
#include "schema/schema.h"
#include "support/testing.h"
#include "util/large_stack.h"
#include "validator/semantic/semantic_validator.h"
#include "validator/validator.h"

namespace {

using graphwarden::validator::Graphwarden;
using graphwarden::validator::ValidationResult;

using graphwarden::testing::movie_schema;

const Graphwarden& validator() {
  static const Graphwarden gw(movie_schema());
  return gw;
}

// "CODE message" per diagnostic, one per line.
std::string render(const ValidationResult& r) {
  std::string out;
  for (const auto& d : r.diagnostics) {
    out += graphwarden::validator::short_code(d.code);
    out += ' ';
    out += d.message;
    out += '\n';
  }
  return out;
}

std::string unbound(const std::string& name) {
  return "E501 Variable '" + name + "' is not bound in this scope\n";
}
std::string duplicate(const std::string& name) {
  return "E502 Duplicate projection name '" + name + "' in RETURN/WITH\n";
}

struct Case {
  const char* query;
  std::string expected;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string query = c.query;
    CAPTURE(query);
    ValidationResult r = validator().validate(c.query);
    CHECK(render(r) == c.expected);
  }
}

}  // namespace

TEST_CASE("scope: bindings within one query part") {
  check_cases({
      {"MATCH (n:Person) RETURN m", unbound("m")},
      // Everything a part binds counts in all of its clauses.
      {"MATCH (a:Person) WHERE b.name = 'x' MATCH (b:Person) RETURN a", ""},
      {"MATCH (a:Person) WHERE b.name = 'x' CREATE (b:Person) RETURN a", ""},
      {"UNWIND [1, 2] AS x RETURN x", ""},
      {"CALL db.labels() YIELD label AS l RETURN l", ""},
      {"CALL db.labels() YIELD label AS l RETURN label", unbound("label")},
      {"MATCH p = (a:Person)-[:ACTED_IN]->(m:Movie) RETURN p, a, m", ""},
      {"MERGE p = (a:Person {name: 'x'}) RETURN p, a", ""},
      // Inline property maps are not walked; SET targets are not checked.
      {"MATCH (n:Person {name: q}) RETURN n", ""},
      {"MATCH (n:Person) SET z.name = 1", ""},
      {"MATCH (n:Person) SET n.name = m DELETE k", unbound("m") + unbound("k")},
      // A node variable appears only through Expr::Variable; a variable
      // bound nowhere in the pattern is still unbound in WHERE.
      {"MATCH (n:Person) WHERE n.name = m.name RETURN n", unbound("m")},
      // Diagnostics come in walk order: pattern, WHERE, RETURN.
      {"MATCH (n:Persn) WHERE m.x = 1 RETURN k",
       "E201 Unknown node label: :Persn, did you mean :Person?\n" + unbound("m") + unbound("k")},
  });
}

TEST_CASE("scope: WITH replaces the scope, WITH * keeps it") {
  check_cases({
      {"MATCH (n:Person) WITH n.name AS name RETURN n", unbound("n")},
      {"MATCH (n:Person) WITH n.name AS name RETURN name", ""},
      {"MATCH (n:Person) WITH * RETURN n", ""},
      // A projected variable keeps its labels, also under an alias.
      {"MATCH (n:Person) WITH n AS m RETURN m.nme",
       "E303 Unknown property 'nme' on variable 'm' with label :Person, did you mean .name?\n"},
      {"MATCH (n:Person) WITH n RETURN n.nme",
       "E303 Unknown property 'nme' on variable 'n' with label :Person, did you mean .name?\n"},
      // An aliased expression carries no labels.
      {"MATCH (n:Person) WITH n.name AS m RETURN m.nme", ""},
      // ORDER BY, SKIP, LIMIT and WHERE of a WITH see only what it projects.
      {"MATCH (n:Person) WITH n.name AS x ORDER BY n.age RETURN x", unbound("n")},
      {"MATCH (n:Person) WITH n.name AS nm WHERE n.age > 1 RETURN nm", unbound("n")},
      {"MATCH (n:Person) WITH n.name AS nm LIMIT n.age RETURN nm", unbound("n")},
      {"MATCH (n:Person) WITH n.name AS nm ORDER BY nm WHERE nm <> '' RETURN nm", ""},
      // Later MATCHes of the next part do not reach back across the WITH.
      {"MATCH (a:Person) WITH a WHERE b.name = 'x' MATCH (b:Person) RETURN a, b", unbound("b")},
      {"MATCH (a:Person) WITH a MATCH (a:Person)-[:ACTED_IN]->(m:Movie) RETURN m.title", ""},
      {"MATCH (n:Person) WITH n AS x, n AS x RETURN x", duplicate("x")},
  });
}

TEST_CASE("scope: RETURN projections, ORDER BY and duplicates") {
  check_cases({
      {"MATCH (n:Person) RETURN n.name AS x ORDER BY x", ""},
      {"MATCH (n:Person) RETURN n.name AS x ORDER BY n.age", ""},
      // SKIP and LIMIT see only the scope before the RETURN.
      {"MATCH (n:Person) RETURN n.name AS x LIMIT x", unbound("x")},
      // ORDER BY sees an alias with the labels of the variable it names.
      {"MATCH (n:Person) RETURN n AS x ORDER BY x.nme",
       "E303 Unknown property 'nme' on variable 'x' with label :Person, did you mean .name?\n"},
      // Lists come from the scope before the RETURN, not from earlier items.
      {"MATCH (n:Person) RETURN n.name AS n, n AS m ORDER BY m.nme",
       "E303 Unknown property 'nme' on variable 'm' with label :Person, did you mean .name?\n"},
      {"MATCH (n:Person) RETURN n, n", duplicate("n")},
      {"MATCH (n:Person) RETURN n.name, n.name", ""},
      {"MATCH (n:Person) RETURN n AS x, n.name AS x, 1 AS x", duplicate("x") + duplicate("x")},
      {"MATCH (n:Person) RETURN *", ""},
  });
}

TEST_CASE("scope: UNION branches start empty") {
  check_cases({
      {"MATCH (a:Person) RETURN a UNION MATCH (b:Person) RETURN a", unbound("a")},
      {"MATCH (a:Person) RETURN a UNION ALL MATCH (a:Person) RETURN a", ""},
      {"MATCH (n:Person) CALL { RETURN 1 AS one UNION RETURN n AS one } RETURN one, n",
       unbound("n")},
  });
}

TEST_CASE("scope: local variables of expressions and FOREACH") {
  check_cases({
      {"RETURN [x IN range(1, 3) | x * 2]", ""},
      {"RETURN [x IN range(1, 3) | x], x", unbound("x")},
      {"RETURN [x IN range(1, 3) WHERE x > 1] AS l, x", unbound("x")},
      {"RETURN all(y IN [1] WHERE y > 0) AS ok, y", unbound("y")},
      {"RETURN single(y IN [1] WHERE y > 0) AS ok", ""},
      {"RETURN reduce(acc = 0, v IN [1, 2] | acc + v) AS s, acc, v", unbound("acc") + unbound("v")},
      // The list of a comprehension is outside the comprehension's scope.
      {"RETURN [x IN x | x] AS l", unbound("x")},
      {"RETURN reduce(acc = acc, v IN [1] | acc) AS s", unbound("acc")},
      // An outer binding stays in force inside and after, with its labels.
      {"MATCH (x:Person) RETURN [x IN [1] | x.nme] AS l, x",
       "E303 Unknown property 'nme' on variable 'x' with label :Person, did you mean .name?\n"},
      {"MATCH (n:Person) FOREACH (x IN [1, 2] | SET n.name = x) RETURN x", unbound("x")},
      {"MATCH (x:Person) FOREACH (x IN [1] | SET x.name = 1) RETURN x", ""},
      {"MATCH (n:Person) FOREACH (x IN [y] | SET n.name = x)", unbound("y")},
      // Nested FOREACH: the inner variable is gone after its body.
      {"MATCH (n:Person) FOREACH (x IN [1] | FOREACH (y IN [x] | SET n.age = y) SET n.age = y)",
       unbound("y")},
      // Clauses in a FOREACH body bind nothing.
      {"MATCH (n:Person) FOREACH (x IN [1] | CREATE (z:Person) SET z.name = x) RETURN z",
       unbound("z")},
  });
}

TEST_CASE("scope: patterns and subqueries inside expressions leak nothing") {
  check_cases({
      {"MATCH (a:Person) RETURN [(a)-[:ACTED_IN]->(m:Movie) | m.title] AS t, m", unbound("m")},
      {"MATCH (a:Person) RETURN [(a)-[:ACTED_IN]->(m:Movie) WHERE m.year > 2000 | m.title] AS t",
       ""},
      {"MATCH (a:Person) WHERE EXISTS { (a)-[:ACTED_IN]->(m:Movie) } RETURN a, m", unbound("m")},
      {"MATCH (a:Person) RETURN COUNT { MATCH (a:Person)-[:ACTED_IN]->(m:Movie) RETURN m } AS c, m",
       unbound("m")},
      {"MATCH (a:Person) RETURN COLLECT { MATCH (m:Movie) WITH m RETURN m.title } AS c, a", ""},
      // A subquery sees the outer variables.
      {"MATCH (a:Person) RETURN COUNT { MATCH (m:Movie) WHERE a.age > 1 RETURN m } AS c", ""},
      // shortestPath binds nothing; its pattern variables are not checked.
      {"MATCH (a:Person) MATCH (b:Person) RETURN shortestPath((a)-[:ACTED_IN*..3]-(q)) AS p, q",
       unbound("q")},
  });
}

TEST_CASE("scope: CALL subqueries keep outer variables and bind their returned columns") {
  check_cases({
      // Returned aliases are visible after the CALL.
      {"CALL { MATCH (n:Person) RETURN n.name AS nm } RETURN nm", ""},
      // An importing WITH inside does not drop the outer variables.
      {"MATCH (a:Person) MATCH (c:Movie) "
       "CALL { WITH a MATCH (a:Person)-[:ACTED_IN]->(b:Movie) RETURN b } RETURN c, a, b",
       ""},
      // Outer variables come back with their labels.
      {"MATCH (a:Person) CALL { WITH a RETURN a.age AS age } RETURN a.nme, age",
       "E303 Unknown property 'nme' on variable 'a' with label :Person, did you mean .name?\n"},
      // A returned variable keeps its labels under its alias and replaces an
      // outer entry of the same name.
      {"CALL { MATCH (p:Person) RETURN p AS q } RETURN q.nme",
       "E303 Unknown property 'nme' on variable 'q' with label :Person, did you mean .name?\n"},
      {"MATCH (n:Movie) CALL { MATCH (p:Person) RETURN p AS n } RETURN n.name", ""},
      // Variables bound inside stay in scope after the CALL.
      {"CALL { MATCH (p:Person) RETURN p.name AS nm } RETURN p, nm", ""},
      // The returned names are bound when the CALL is checked, so a clause
      // of the same part checked earlier does not see them.
      {"UNWIND [nm] AS z CALL { RETURN 1 AS nm } RETURN z", unbound("nm")},
      // Inside, the enclosing scope is visible; an unbound name is reported.
      {"MATCH (a:Person) CALL { RETURN a.name AS x, zz AS y } RETURN x, y", unbound("zz")},
      {"CALL { RETURN 1 AS x, 2 AS x } RETURN x", duplicate("x")},
  });
}

TEST_CASE("scope: only the final RETURN of a CALL subquery's first query projects") {
  check_cases({
      {"CALL { RETURN 1 AS x UNION RETURN 2 AS x } RETURN x", ""},
      {"CALL { MATCH (p:Person) WITH p.name AS nm RETURN nm AS out } RETURN out, nm", ""},
  });
}

// ---------------------------------------------------------------------------
// Deep trees on a small stack.

namespace {

// The stack of a small Python thread; sanitizer builds take several times
// the stack per frame, and get as many times the room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSmallStack = size_t{4} * 512 * 1024;
#else
constexpr size_t kSmallStack = size_t{512} * 1024;
#endif

// Walks the tree on a thread with a small stack (kSmallStack); returns the
// number of diagnostics.
size_t walk_on_small_stack(const graphwarden::parser::ast::RegularQuery& query) {
  size_t diagnostics = 0;
  graphwarden::testing::on_small_stack(
      [&] {
        graphwarden::validator::SemanticValidator semantic(validator().schema());
        semantic.validate_regular_query(query);
        diagnostics = semantic.diagnostics().size();
      },
      kSmallStack);
  return diagnostics;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

bool parses(const std::string& text) { return graphwarden::parser::parse(text).has_value(); }

// The deepest nesting n <= limit the parser accepts for `make(n)`.
size_t deepest_accepted(const std::function<std::string(size_t)>& make, size_t limit) {
  size_t lo = 0, hi = limit;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (parses(make(mid))) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo;
}

}  // namespace

TEST_CASE("walk: the deepest accepted bracket nesting is walked on a 512 KiB stack") {
  // Each shape ends in one unbound variable, so a walk that gave up early
  // would be seen.
  const std::vector<std::pair<const char*, std::function<std::string(size_t)>>> shapes = {
      {"nested lists", [](size_t n) { return "RETURN " + repeat("[", n) + "u" + repeat("]", n); }},
      {"nested comprehensions",
       [](size_t n) { return "RETURN " + repeat("[x IN ", n) + "[u]" + repeat(" | x]", n); }},
      {"nested COUNT subqueries",
       [](size_t n) { return repeat("RETURN COUNT { ", n) + "RETURN u" + repeat(" } AS c", n); }},
      {"nested CALL subqueries",
       [](size_t n) {
         return repeat("CALL { ", n) + "RETURN u" + repeat(" } RETURN 1 AS one", n);
       }},
  };
  for (const auto& [name, make] : shapes) {
    std::string shape = name;
    CAPTURE(shape);
    size_t depth = deepest_accepted(make, 1000);
    CAPTURE(depth);
    CHECK(depth >= 10);  // the parser's depth limit stops each shape
    CHECK(depth < 1000);
    auto tree = graphwarden::parser::parse(make(depth));
    REQUIRE(tree.has_value());
    const auto& query = std::get<graphwarden::parser::ast::RegularQuery>(*tree);
    CHECK(walk_on_small_stack(query) == 1);
  }
}

TEST_CASE("walk: chains as long as the tree may nest are walked on the large stack") {
  // Chains nest one tree level per link, so trees this deep are checked on
  // a large stack (as Graphwarden::validate does) and dropped anywhere.
  const size_t links = graphwarden::parser::builder::kMaxChainLinks - 10;
  const std::vector<std::pair<const char*, std::string>> shapes = {
      {"NOT chain", "RETURN " + repeat("NOT ", links) + "u"},
      {"+ chain", "RETURN 1" + repeat(" + 1", links) + " + u"},
      {"property chain", "RETURN u" + repeat(".name", links)},
  };
  for (const auto& [name, text] : shapes) {
    std::string shape = name;
    CAPTURE(shape);
    auto tree = graphwarden::parser::parse(text);
    REQUIRE(tree.has_value());
    const auto& query = std::get<graphwarden::parser::ast::RegularQuery>(*tree);
    size_t found = graphwarden::util::run_on_large_stack([&] {
      graphwarden::validator::SemanticValidator semantic(validator().schema());
      semantic.validate_regular_query(query);
      return semantic.diagnostics().size();
    });
    CHECK(found == 1);
    CHECK(validator().validate(text).diagnostics.size() == 1);
  }
}
