// Parser throughput on realistic queries.
//
//   parse_bench [FILE.jsonl ...]   parse the "cypher" field of every line
//                                  (default: ../shared/corpus/text2cypher_gpt4turbo.jsonl
//                                  when present, else a small built-in set)
//                                  and print queries/s and MB/s
//   parse_bench --stats FILE...    also print rule invocations per byte and
//                                  nesting depth, the figures behind the limits
//   parse_bench --stack            measure the stack one nested rule costs
//   parse_bench --nesting          time and rule invocations against nesting
//                                  depth (8 to 50 levels of nested COUNT { }
//                                  and list comprehensions), with the memo
//                                  as built and without it
//
// Besides the parse alone, it times parse + build (the syntax tree of every
// accepted query), the work of the public entry points.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "parser/grammar.h"
#include "parser/parse.h"
#include "parser/syntax_failure.h"
#include "support/queries.h"
#include "util/large_stack.h"

namespace {

using namespace graphwarden::parser;
using graphwarden::testing::nested;

const char* const kBuiltIn[] = {
    "MATCH (p:Person)-[:ACTED_IN]->(m:Movie) WHERE m.released > 2000 RETURN p.name, count(m) AS "
    "movies ORDER BY movies DESC LIMIT 10",
    "MATCH (c:Customer) OPTIONAL MATCH (c)-[:PLACED]->(o:Order) WITH c, count(o) AS orders WHERE "
    "orders = 0 RETURN c.name",
    "UNWIND $names AS name MATCH (u:User {name: name}) RETURN u.id, u.email",
    "MATCH (a:Airport {code: 'LHR'})-[r:ROUTE*1..2]->(b:Airport) RETURN DISTINCT b.code, "
    "size(r) AS hops",
    "MATCH (m:Movie) WHERE EXISTS { (m)<-[:REVIEWED]-(:Person) } RETURN m.title, COUNT { MATCH "
    "(m)<-[:ACTED_IN]-(a) RETURN a } AS cast ORDER BY cast DESC",
    "MATCH (o:Organization)-[:HAS_SUBSIDIARY*]->(s) WITH o, collect(s.name) AS subs RETURN o.name, "
    "[x IN subs WHERE x STARTS WITH 'A' | toUpper(x)] AS a_subs, size(subs) AS n",
    "MATCH (q:Question)-[:TAGGED]->(t:Tag) WITH t, avg(q.score) AS s, max(q.createdAt) AS last "
    "RETURN t.name, round(s * 100) / 100.0 AS avg_score, last ORDER BY avg_score DESC SKIP 5 LIMIT "
    "20",
    "MATCH (n:Person) RETURN CASE WHEN n.age IS NULL THEN 'unknown' WHEN n.age < 18 THEN 'minor' "
    "ELSE 'adult' END AS group, count(*) AS c",
};

std::vector<std::string> load(const std::vector<std::string>& files) {
  std::vector<std::string> queries;
  for (const std::string& path : files) {
    if (!std::ifstream(path)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      continue;
    }
    for (std::string& q : graphwarden::testing::read_queries(path)) queries.push_back(std::move(q));
  }
  return queries;
}

double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The seconds one pass of `work` over every query takes: the whole set is
// repeated for about a second, and the best of three trials is kept, in CPU
// time of this thread (the machine may be shared).
template <class Work>
double best_round(const Work& work, const std::vector<std::string>& queries, size_t bytes) {
  double best = 1e30;
  const size_t rounds = std::max<size_t>(1, 3'000'000 / (bytes + 1));
  for (int trial = 0; trial < 3; ++trial) {
    const double start = thread_seconds();
    size_t sink = 0;
    for (size_t r = 0; r < rounds; ++r) {
      for (const std::string& q : queries) sink += work(q);
    }
    best = std::min(best, (thread_seconds() - start) / double(rounds));
    if (sink == SIZE_MAX) std::puts("");
  }
  return best;
}

void throughput(const std::vector<std::string>& queries, bool stats) {
  size_t bytes = 0, accepted = 0;
  for (const std::string& q : queries) {
    bytes += q.size();
    accepted += std::holds_alternative<ParseTree>(run_cypher(q)) ? 1 : 0;
  }
  std::printf("%zu queries, %zu bytes (mean %.0f), %zu accepted\n", queries.size(), bytes,
              double(bytes) / double(queries.size()), accepted);

  const double best =
      best_round([](const std::string& q) { return run_cypher(q).index(); }, queries, bytes);
  std::printf("%.0f queries/s, %.1f MB/s, %.2f us/query\n", double(queries.size()) / best,
              double(bytes) / best / 1e6, best / double(queries.size()) * 1e6);

  if (!stats) return;
  double max_per_byte = 0;
  uint64_t max_calls = 0;
  uint32_t max_depth = 0;
  double total_calls = 0;
  for (const std::string& q : queries) {
    peg::RunStats s;
    (void)grammar::run_cypher(q, peg::Limits{100000, UINT64_MAX / 2, 0}, &s);
    total_calls += double(s.calls);
    max_per_byte = std::max(max_per_byte, double(s.calls) / double(q.size() + 1));
    max_calls = std::max(max_calls, s.calls);
    max_depth = std::max(max_depth, s.peak_depth);
  }
  std::printf(
      "rule invocations: %.1f per byte on average, at most %.1f per byte, at most %llu "
      "per query; deepest nesting %u rules\n",
      total_calls / double(bytes), max_per_byte, static_cast<unsigned long long>(max_calls),
      max_depth);
}

// The same measurement for the parse entry point: parse, then build the
// syntax tree of every accepted query.
void build_throughput(const std::vector<std::string>& queries) {
  size_t bytes = 0;
  for (const std::string& q : queries) bytes += q.size();
  const double best = best_round(
      [](const std::string& q) -> size_t { return parse(q).has_value() ? 1 : 0; }, queries, bytes);
  std::printf("parse + build: %.0f queries/s, %.1f MB/s, %.2f us/query\n",
              double(queries.size()) / best, double(bytes) / best / 1e6,
              best / double(queries.size()) * 1e6);
}

// --stack: runs parses on a thread whose stack is painted beforehand and
// reports the bytes used per open rule.
struct StackProbe {
  std::string text;
  uint32_t peak_depth = 0;
};

void* probe_thread(void* arg) {
  auto* p = static_cast<StackProbe*>(arg);
  peg::RunStats s;
  (void)grammar::run_cypher(p->text, peg::Limits{1'000'000, UINT64_MAX / 2, 0}, &s);
  p->peak_depth = s.peak_depth;
  return nullptr;
}

size_t stack_used(const std::string& text, uint32_t& depth) {
  constexpr size_t kSize = 64 << 20;
  std::vector<unsigned char> stack(kSize, 0xA5);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack.data(), kSize);
  StackProbe probe{text};
  pthread_t thread;
  pthread_create(&thread, &attr, probe_thread, &probe);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  size_t untouched = 0;
  while (untouched < kSize && stack[untouched] == 0xA5) ++untouched;
  depth = probe.peak_depth;
  return kSize - untouched;
}

void stack_cost() {
  // Subqueries and comprehensions are parsed twice per level (the first
  // alternative fails late), so they are measured at small depths.
  struct Shape {
    const char* name;
    std::string open, inner, close;
    int levels[2];
  };
  const Shape shapes[] = {
      {"parentheses", "(", "1", ")", {50, 100}},
      {"lists", "[", "1", "]", {50, 100}},
      {"maps", "{a: ", "1", "}", {50, 100}},
      {"CASE", "CASE WHEN ", "1", " THEN 1 END", {50, 100}},
      {"COUNT subqueries", "COUNT { MATCH (n) WHERE ", "1", " RETURN n }", {8, 12}},
      {"list comprehensions", "[x IN ", "[1]", " WHERE x | x]", {8, 12}},
  };
  for (const Shape& s : shapes) {
    double worst = 0;
    for (int levels : s.levels) {
      const std::string text = "RETURN " + nested(levels, s.open, s.inner, s.close);
      uint32_t depth = 0;
      const size_t used = stack_used(text, depth);
      worst = std::max(worst, double(used) / depth);
      std::printf("%-20s %3d levels: %4u rules deep, %7zu bytes of stack, %.1f bytes per rule\n",
                  s.name, levels, depth, used, double(used) / depth);
    }
  }
}

}  // namespace

// --nesting: parse (and parse + build) time per query at growing depth.
void nesting_cost() {
  struct Shape {
    const char* name;
    std::string prefix, open, inner, close, suffix;
  };
  const Shape shapes[] = {
      {"COUNT { }", "MATCH (n) WHERE ", "COUNT { MATCH (n) WHERE ", "true", " RETURN n } > 0",
       " RETURN n"},
      {"list comprehension", "RETURN ", "[x IN ", "[1]", " WHERE x | x]", ""},
  };
  for (const Shape& shape : shapes) {
    std::printf(
        "%s\n  depth  bytes  invocations  parse us  parse+build us  plain-engine invocations\n",
        shape.name);
    for (int depth = 8; depth <= 50; depth += 6) {
      const std::string text =
          shape.prefix + nested(depth, shape.open, shape.inner, shape.close) + shape.suffix;
      peg::RunStats s;
      (void)grammar::run_cypher(text, peg::Limits{}, &s);
      peg::Limits plain;
      plain.memo = peg::Memo::Never;
      peg::RunStats p;
      (void)grammar::run_cypher(text, plain, &p);
      // CPU time of the thread that does the work (deep texts run on a
      // thread with a large stack; starting it is not counted here).
      auto best_of = [&](auto&& fn) {
        double best = 1e30;
        for (int trial = 0; trial < 5; ++trial) {
          const double start = thread_seconds();
          for (int r = 0; r < 20; ++r) fn();
          best = std::min(best, (thread_seconds() - start) / 20);
        }
        return best * 1e6;
      };
      const auto [parse_us, build_us] = graphwarden::util::run_on_large_stack([&] {
        return std::make_pair(
            best_of([&] { (void)grammar::run_cypher(text, peg::Limits{}, nullptr); }),
            best_of([&] { (void)parse(text).has_value(); }));
      });
      std::printf(
          "  %5d  %5zu  %11llu  %8.1f  %14.1f  %llu%s\n", depth, text.size(),
          static_cast<unsigned long long>(s.calls), parse_us, build_us,
          static_cast<unsigned long long>(p.calls),
          p.calls >= plain.calls_base + plain.calls_per_byte * text.size() ? " (limit)" : "");
    }
  }
}

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bool stats = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stack") == 0) {
      stack_cost();
      return 0;
    }
    if (std::strcmp(argv[i], "--nesting") == 0) {
      nesting_cost();
      return 0;
    }
    if (std::strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    const char* corpus = "../shared/corpus/text2cypher_gpt4turbo.jsonl";
    if (std::ifstream(corpus)) files.emplace_back(corpus);
  }
  std::vector<std::string> queries = load(files);
  if (queries.empty()) queries.assign(std::begin(kBuiltIn), std::end(kBuiltIn));
  throughput(queries, stats);
  build_throughput(queries);
  return 0;
}
