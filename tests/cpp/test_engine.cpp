// The PEG engine on a toy grammar of a few rules (rule ids borrowed from the
// Rule enumeration), and the rendering of syntax failures.
#include <doctest/doctest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "parser/engine.h"
#include "parser/syntax_failure.h"

namespace {

using namespace graphwarden::parser;
using peg::RuleKind;

// The toy grammar: sums of numbers, names and parenthesised sums.
//   WHITESPACE (silent): " "
//   COMMENT (silent):    "#" ~ LETTER*     (the ~ must not skip: silent is atomic)
//   cypher:              SOI ~ !keyword ~ add_sub_expr ~ EOI
//   add_sub_expr:        atom ~ ("+" ~ atom)*
//   atom:                integer_literal | variable | parenthesized_expr
//   parenthesized_expr:  "(" ~ add_sub_expr ~ ")"
//   integer_literal (atomic): DIGIT ~ DIGIT*
//   variable (atomic):   !keyword ~ LETTER ~ LETTER*
//   keyword:             ^"LET" WB
//   EOI:                 end of text
namespace toy {
struct WHITESPACE;
struct COMMENT;
struct add_sub_expr;
struct atom;
struct keyword;
using Skip = peg::skipper<WHITESPACE, COMMENT>;
template <class... E>
using seq = peg::seq<Skip, E...>;
template <class E>
using star = peg::star<Skip, E>;

struct WHITESPACE : peg::rule<Rule::WHITESPACE, RuleKind::Silent, peg::lit<" ">> {};
struct COMMENT : peg::rule<Rule::COMMENT, RuleKind::Silent, seq<peg::lit<"#">, star<peg::letter>>> {
};
struct EOI : peg::rule<Rule::EOI, RuleKind::Normal, peg::eoi> {};
struct keyword : peg::rule<Rule::keyword, RuleKind::Normal, seq<peg::ilit<"LET">, peg::wb>> {};
struct integer_literal
    : peg::rule<Rule::integer_literal, RuleKind::Atomic, seq<peg::digit, star<peg::digit>>> {};
struct variable : peg::rule<Rule::variable, RuleKind::Atomic,
                            seq<peg::not_at<keyword>, peg::letter, star<peg::letter>>> {};
struct parenthesized_expr : peg::rule<Rule::parenthesized_expr, RuleKind::Normal,
                                      seq<peg::lit<"(">, add_sub_expr, peg::lit<")">>> {};
struct atom : peg::rule<Rule::atom, RuleKind::Normal,
                        peg::choice<integer_literal, variable, parenthesized_expr>> {};
struct add_sub_expr
    : peg::rule<Rule::add_sub_expr, RuleKind::Normal, seq<atom, star<seq<peg::lit<"+">, atom>>>> {};
struct cypher : peg::rule<Rule::cypher, RuleKind::Normal,
                          seq<peg::soi, peg::not_at<keyword>, add_sub_expr, EOI>> {};
// Nested lookaheads: & inside ! counts as negative, ! inside ! as positive.
struct statement : peg::rule<Rule::statement, RuleKind::Normal,
                             seq<peg::not_at<peg::at<keyword>>, add_sub_expr, EOI>> {};
struct regular_query : peg::rule<Rule::regular_query, RuleKind::Normal,
                                 seq<peg::not_at<peg::not_at<keyword>>, keyword, EOI>> {};
}  // namespace toy

// A choice among rules only, picked by the first byte (and by the opening
// literals of the rules that have one), and the same choice with each rule
// wrapped in a sequence of one, which tries them in turn:
//   list: SOI ~ item* ~ EOI
//   item: at_group | compare | integer_literal | variable | group | keyword
//   at_group: ^"AT" ~ "(" ~ item* ~ ")"
//   compare (atomic): "<=" | "<>"
//   group: "(" ~ item* ~ ")"
namespace pick {
using toy::seq;
using toy::Skip;
using toy::star;
template <bool InTurn, class E>
using alt = std::conditional_t<InTurn, seq<E>, E>;
template <bool InTurn>
struct group;
template <bool InTurn>
struct item;
template <bool InTurn>
struct at_group
    : peg::rule<Rule::list_literal, RuleKind::Normal,
                seq<peg::ilit<"AT">, peg::lit<"(">, star<item<InTurn>>, peg::lit<")">>> {};
struct compare : peg::rule<Rule::comparison_op, RuleKind::Atomic,
                           peg::choice<peg::lit<"<=">, peg::lit<"<>">>> {};
template <bool InTurn>
struct item : peg::rule<Rule::atom, RuleKind::Normal,
                        peg::choice<alt<InTurn, at_group<InTurn>>, alt<InTurn, compare>,
                                    alt<InTurn, toy::integer_literal>, alt<InTurn, toy::variable>,
                                    alt<InTurn, group<InTurn>>, alt<InTurn, toy::keyword>>> {};
template <bool InTurn>
struct group : peg::rule<Rule::parenthesized_expr, RuleKind::Normal,
                         seq<peg::lit<"(">, star<item<InTurn>>, peg::lit<")">>> {};
template <bool InTurn>
struct list
    : peg::rule<Rule::cypher, RuleKind::Normal, seq<peg::soi, star<item<InTurn>>, toy::EOI>> {};
}  // namespace pick

// Names that are not reserved words, read in one step and as written:
//   list: SOI ~ item* ~ EOI
//   item: name | integer_literal | group
//   group: "(" ~ item* ~ ")"
//   name (atomic): !keyword ~ (LETTER | "_") ~ WORDCHAR*
//   keyword: (^"LET" | ^"IN" | ^"INTO") WB  (INTO never matches: IN is tried first)
namespace names {
using toy::seq;
using toy::Skip;
using toy::star;
struct keyword : peg::rule<Rule::keyword, RuleKind::Normal,
                           peg::iwords_whole<peg::iwords<"LET", "IN", "INTO">>> {};
template <bool Written>
using name_body = std::conditional_t<
    Written,
    seq<peg::not_at<keyword>, peg::choice<peg::letter, peg::lit<"_">>, star<peg::word_char>>,
    peg::name_unless<Skip, keyword>>;
template <bool Written>
struct name : peg::rule<Rule::identifier, RuleKind::Atomic, name_body<Written>> {};
template <bool Written>
struct group;
template <bool Written>
struct item : peg::rule<Rule::atom, RuleKind::Normal,
                        peg::choice<name<Written>, toy::integer_literal, group<Written>>> {};
template <bool Written>
struct group : peg::rule<Rule::parenthesized_expr, RuleKind::Normal,
                         seq<peg::lit<"(">, star<item<Written>>, peg::lit<")">>> {};
template <bool Written>
struct list
    : peg::rule<Rule::cypher, RuleKind::Normal, seq<peg::soi, star<item<Written>>, toy::EOI>> {};
}  // namespace names

// Function invocations among other operands that start with a name, the
// invocation tried ahead of a name (call_ahead) or as written:
//   list: SOI ~ item* ~ EOI
//   item: invocation | name | integer_literal | group
//   group: "(" ~ item* ~ ")"
//   invocation: function_name ~ "(" ~ item* ~ ")"
//   function_name (atomic): namespace? ~ (LETTER | "_") ~ WORDCHAR*
//   namespace (atomic): (name ~ ".")+
//   name (atomic): !keyword ~ (LETTER | "_") ~ WORDCHAR* | quoted
//              or: (LETTER | "_") ~ WORDCHAR* | quoted   (any word)
//   quoted (atomic): "`" ~ (!"`" ~ ANY)* ~ "`"
//   keyword: (^"LET" | ^"IN") WB
namespace calls {
using toy::seq;
using toy::Skip;
using toy::star;
using word = seq<peg::choice<peg::letter, peg::lit<"_">>, star<peg::word_char>>;
struct keyword
    : peg::rule<Rule::keyword, RuleKind::Normal, peg::iwords_whole<peg::iwords<"LET", "IN">>> {};
struct quoted
    : peg::rule<
          Rule::backtick_identifier, RuleKind::Atomic,
          seq<peg::lit<"`">, star<seq<peg::not_at<peg::lit<"`">>, peg::any>>, peg::lit<"`">>> {};
template <bool AnyWord>
struct name
    : peg::rule<
          Rule::identifier, RuleKind::Atomic,
          peg::choice<std::conditional_t<AnyWord, word, peg::name_unless<Skip, keyword>>, quoted>> {
};
template <bool AnyWord>
struct namespace_ : peg::rule<Rule::namespace_, RuleKind::Atomic,
                              peg::plus<Skip, seq<name<AnyWord>, peg::lit<".">>>> {};
template <bool AnyWord>
struct function_name
    : peg::rule<Rule::function_name, RuleKind::Atomic,
                seq<peg::opt<namespace_<AnyWord>>, peg::choice<peg::letter, peg::lit<"_">>,
                    star<peg::word_char>>> {};
template <bool Ahead, bool AnyWord>
struct item;
template <bool Ahead, bool AnyWord>
struct invocation
    : peg::rule<
          Rule::function_invocation, RuleKind::Normal,
          seq<function_name<AnyWord>, peg::lit<"(">, star<item<Ahead, AnyWord>>, peg::lit<")">>> {};
template <bool Ahead, bool AnyWord>
struct group : peg::rule<Rule::parenthesized_expr, RuleKind::Normal,
                         seq<peg::lit<"(">, star<item<Ahead, AnyWord>>, peg::lit<")">>> {};
template <bool Ahead, bool AnyWord>
struct item
    : peg::rule<Rule::atom, RuleKind::Normal,
                peg::choice<std::conditional_t<Ahead, peg::call_ahead<invocation<Ahead, AnyWord>>,
                                               invocation<Ahead, AnyWord>>,
                            name<AnyWord>, toy::integer_literal, group<Ahead, AnyWord>>> {};
template <bool Ahead, bool AnyWord>
struct list : peg::rule<Rule::cypher, RuleKind::Normal,
                        seq<peg::soi, star<item<Ahead, AnyWord>>, toy::EOI>> {};
}  // namespace calls

// The Cypher grammars' blanks and comments, as rules for the generic skipper.
namespace blanks {
struct WHITESPACE;
struct COMMENT;
using Skip = peg::skipper<WHITESPACE, COMMENT>;
template <class... E>
using seq = peg::seq<Skip, E...>;
template <class E>
using star = peg::star<Skip, E>;
struct WHITESPACE
    : peg::rule<Rule::WHITESPACE, RuleKind::Silent,
                peg::choice<peg::lit<" ">, peg::lit<"\t">, peg::lit<"\r">, peg::lit<"\n">>> {};
struct COMMENT
    : peg::rule<Rule::COMMENT, RuleKind::Silent,
                peg::choice<seq<peg::lit<"//">, star<seq<peg::not_at<peg::lit<"\n">>, peg::any>>,
                                peg::opt<peg::lit<"\n">>>,
                            seq<peg::lit<"/*">, star<seq<peg::not_at<peg::lit<"*/">>, peg::any>>,
                                peg::lit<"*/">>>> {};
// A run that only skips: no nodes, no failure tracking.
struct Run : peg::State {
  static constexpr bool kTracking = false;
  explicit Run(std::string_view t) : State(t, false, false, peg::Limits{}) {}
};
}  // namespace blanks

// "rule[start,end](children...)" for every node, in pre-order.
std::string dump(const ParseTree& tree) {
  std::string out;
  auto visit = [&](auto& self, NodeRef n) -> void {
    out += std::string(rule_name(n.rule())) + "[" + std::to_string(n.start()) + "," +
           std::to_string(n.end()) + "]";
    if (!n.has_children()) return;
    out += "(";
    bool first = true;
    for (NodeRef c : n.children()) {
      if (!first) out += " ";
      first = false;
      self(self, c);
    }
    out += ")";
  };
  bool first = true;
  for (NodeRef r : tree.roots()) {
    if (!first) out += " ";
    first = false;
    visit(visit, r);
  }
  return out;
}

std::string toy_dump(std::string_view text) {
  auto result = peg::run<toy::cypher>(text);
  if (auto* f = std::get_if<SyntaxFailure>(&result)) return "failure: " + f->message;
  return dump(std::get<ParseTree>(result));
}

SyntaxFailure toy_failure(std::string_view text, const peg::Limits& limits = {}) {
  auto result = peg::run<toy::cypher>(text, limits);
  REQUIRE(std::holds_alternative<SyntaxFailure>(result));
  return std::get<SyntaxFailure>(result);
}

TEST_CASE("engine: tree shape, atomic leaves and the spans of skipped blanks") {
  // Atomic rules make leaves; silent rules make nothing; the star gives back
  // the blanks before a failed repetition, the enclosing ~ takes them again.
  CHECK(toy_dump("1+ab") ==
        "cypher[0,4](add_sub_expr[0,4](atom[0,1](integer_literal[0,1]) "
        "atom[2,4](variable[2,4])) EOI[4,4])");
  CHECK(toy_dump(" (1 ) + x ") ==
        "cypher[0,10](add_sub_expr[1,9](atom[1,5](parenthesized_expr[1,5](add_sub_expr[2,4]("
        "atom[2,3](integer_literal[2,3])))) atom[8,9](variable[8,9])) EOI[10,10])");
  // Blanks that a repetition did not use are outside the rule; the comment
  // is skipped like a blank; nodes of a failed alternative are dropped.
  CHECK(toy_dump("x #note + 2 ") ==
        "cypher[0,12](add_sub_expr[0,11](atom[0,1](variable[0,1]) "
        "atom[10,11](integer_literal[10,11])) "
        "EOI[12,12])");
}

TEST_CASE("engine: the written-out blank skipper ends where the skipper over the rules does") {
  // Every text of up to six symbols, skipped from every offset, in normal
  // and atomic mode: blanks, comment marks, a letter and the lead byte of a
  // three-byte character (which ANY steps over whole, newline or not).
  const std::string_view symbols[] = {" ", "\t", "\r", "\n", "/", "*", "a", "\xE2"};
  std::vector<std::string> texts{""};
  for (size_t begin = 0; begin < texts.size(); ++begin) {
    if (texts[begin].size() == 6) break;
    for (std::string_view c : symbols) texts.push_back(texts[begin] + std::string(c));
  }
  size_t compared = 0;
  size_t moved = 0;
  for (const std::string& text : texts) {
    for (uint32_t start = 0; start <= text.size(); ++start) {
      for (bool atomic : {false, true}) {
        blanks::Run generic(text);
        blanks::Run written(text);
        generic.pos = written.pos = start;
        generic.atomic = written.atomic = atomic;
        blanks::Skip::run(generic);
        peg::blank_skipper::run(written);
        if (generic.pos != written.pos) {
          CAPTURE(text);
          CAPTURE(start);
          CHECK(generic.pos == written.pos);
        }
        ++compared;
        moved += generic.pos != start;
      }
    }
  }
  CHECK(compared > 1'000'000);
  CHECK(moved > compared / 8);
}

TEST_CASE("engine: atomic and silent rules do not skip inside") {
  // "1 2" is no integer: inside the atomic rule, ~ joins directly.
  CHECK(toy_failure("1 2").message == "expected EOI");
  CHECK(toy_failure("1 2").column == 3);
  // The silent COMMENT is atomic too: "# a" ends the comment after "#".
  CHECK(toy_failure("1 # a").column == 5);
}

TEST_CASE("engine: failure tracking") {
  struct Case {
    std::string_view text;
    uint32_t column;
    std::string_view message;
  };
  const Case cases[] = {
      // The furthest rule entry wins; literal mismatches are not reported.
      {"1 + ", 5, "expected atom"},
      // atom was the single report inside add_sub_expr at offset 1, so it
      // stands for add_sub_expr; rules entered at 0 leave no trace.
      {"(", 2, "expected atom"},
      // "1 +" fails inside the star; EOI is expected where the sum stopped.
      {"1 )", 3, "expected EOI"},
      // A rule that succeeds under a negative lookahead is unexpected.
      {"let", 1, "unexpected keyword"},
      {"LET + 1", 1, "unexpected keyword"},
      // Under the atomic variable the same lookahead reports nothing.
      {"1 + let", 5, "expected atom"},
      {"", 1, "expected atom"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const SyntaxFailure f = toy_failure(c.text);
    CHECK(f.line == 1);
    CHECK(f.column == c.column);
    CHECK(f.message == c.message);
  }
}

TEST_CASE("engine: nested lookaheads") {
  auto failure = [](auto result) {
    REQUIRE(std::holds_alternative<SyntaxFailure>(result));
    return std::get<SyntaxFailure>(result).message;
  };
  // keyword matches under & inside !: a success under a negative lookahead.
  CHECK(failure(peg::run<toy::statement>("let")) == "unexpected keyword");
  CHECK(std::holds_alternative<ParseTree>(peg::run<toy::statement>("1")));
  // keyword fails under ! inside !: a failure under a positive lookahead.
  CHECK(failure(peg::run<toy::regular_query>("1")) == "expected keyword");
  CHECK(std::holds_alternative<ParseTree>(peg::run<toy::regular_query>("let")));
}

TEST_CASE("engine: limits end the run with \"call limit reached\"") {
  // Nesting: each parenthesis level opens atom, parenthesized_expr and
  // add_sub_expr.
  std::string nested = std::string(40, '(') + "1" + std::string(40, ')');
  CHECK(std::holds_alternative<ParseTree>(peg::run<toy::cypher>(nested)));
  SyntaxFailure deep = toy_failure(nested, peg::Limits{60, 1'000'000, 0});
  CHECK(deep.message == "call limit reached");
  CHECK(deep.rendered.find(" = call limit reached") != std::string::npos);
  // Invocations: the same text needs about 200 rule invocations.
  SyntaxFailure busy = toy_failure(nested, peg::Limits{1000, 100, 0});
  CHECK(busy.message == "call limit reached");
  CHECK(std::holds_alternative<ParseTree>(peg::run<toy::cypher>(nested, peg::Limits{1000, 0, 10})));
}

TEST_CASE("rendering: line, column and the shown line") {
  struct Case {
    std::string_view text;
    size_t offset;
    uint32_t line;
    uint32_t column;
    std::string_view line_text;
    std::string_view underline;
  };
  const Case cases[] = {
      {"", 0, 1, 1, "", "^---"},
      {"abc", 3, 1, 4, "abc", "   ^---"},
      // Line feeds end lines; the shown line loses its line break.
      {"ab\ncd\nef", 4, 2, 2, "cd", " ^---"},
      {"ab\n", 3, 2, 1, "", "^---"},
      // CR LF is one break; a lone CR is an ordinary character.
      {"ab\r\ncd", 5, 2, 2, "cd", " ^---"},
      {"ab\rcd", 4, 1, 5, "abcd", "    ^---"},
      // On a line break, CR and LF are shown as symbols; the CR before the
      // offset counts as a character of the line.
      {"ab\r\ncd", 3, 1, 4, "ab\u240D\u240A", "   ^---"},
      {"ab\ncd", 2, 1, 3, "ab\u240A", "  ^---"},
      // Tabs stay tabs in the underline; characters are not bytes.
      {"\ta\tb", 3, 1, 4, "\ta\tb", "\t \t^---"},
      {"\u00e9\u00e9x", 4, 1, 3, "\u00e9\u00e9x", "  ^---"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    const SyntaxFailure f = render_failure(c.text, c.offset, "m");
    CHECK(f.line == c.line);
    CHECK(f.column == c.column);
    CHECK(f.line_text == c.line_text);
    CHECK(f.underline == c.underline);
  }
}

TEST_CASE("rendering: six lines with a spacer as wide as the line number") {
  const SyntaxFailure f =
      render_failure("MATCH (n RETURN n", 9, "expected node_labels or properties");
  CHECK(f.rendered ==
        " --> 1:10\n"
        "  |\n"
        "1 | MATCH (n RETURN n\n"
        "  |          ^---\n"
        "  |\n"
        "  = expected node_labels or properties");
  const SyntaxFailure tenth = render_failure("\n\n\n\n\n\n\n\n\nxy", 10, "m");
  CHECK(tenth.rendered ==
        "  --> 10:2\n"
        "   |\n"
        "10 | xy\n"
        "   |  ^---\n"
        "   |\n"
        "   = m");
}

TEST_CASE("rendering: rule lists are sorted, deduplicated and worded") {
  using R = Rule;
  CHECK(rules_failure("x", 0, {}, {}).message == "unknown parsing error");
  CHECK(rules_failure("x", 0, {R::atom}, {}).message == "expected atom");
  CHECK(rules_failure("x", 0, {R::variable, R::atom, R::atom}, {}).message ==
        "expected atom or variable");
  CHECK(rules_failure("x", 0, {R::variable, R::EOI, R::atom}, {}).message ==
        "expected EOI, atom, or variable");
  CHECK(rules_failure("x", 0, {}, {R::keyword}).message == "unexpected keyword");
  CHECK(rules_failure("x", 0, {R::atom}, {R::keyword, R::cypher}).message ==
        "unexpected cypher or keyword; expected atom");
  const SyntaxFailure limit = call_limit_failure("abc");
  CHECK(limit.message == "call limit reached");
  CHECK(limit.line == 1);
  CHECK(limit.column == 1);
}

}  // namespace

namespace {

// Runs `text` through two grammars that must agree under every call budget
// and depth limit up to what the text needs (invocation counts, nesting and
// limits are observable): each ends the same way, with the same counts.
template <typename Fast, typename Written>
void check_same_under_every_limit(std::string_view text) {
  auto outcome = [](auto result, const peg::RunStats& stats) {
    std::string out = std::to_string(stats.calls) + "/" + std::to_string(stats.peak_depth) + "/" +
                      std::to_string(stats.tracking_calls) + ":";
    if (auto* f = std::get_if<SyntaxFailure>(&result)) {
      return out + std::to_string(f->offset) + " " + f->message;
    }
    return out + dump(std::get<ParseTree>(result));
  };
  CAPTURE(text);
  peg::RunStats needed;
  (void)peg::run<Written>(text, {}, &needed);
  for (uint64_t calls = 0; calls <= needed.calls + 1; ++calls) {
    for (uint32_t depth = 1; depth <= needed.peak_depth + 1; ++depth) {
      CAPTURE(calls);
      CAPTURE(depth);
      const peg::Limits limits{depth, calls, 0};
      peg::RunStats fast;
      peg::RunStats written;
      const std::string a = outcome(peg::run<Fast>(text, limits, &fast), fast);
      const std::string b = outcome(peg::run<Written>(text, limits, &written), written);
      CHECK(a == b);
    }
  }
}

}  // namespace

TEST_CASE("engine: a choice picked by its first byte counts and limits as one tried in turn") {
  const std::string_view texts[] = {
      "",           "1 x (2 (y let) 3) z", "((((1))))", "(1 x",    "1 ) 2", "?",
      "a at(1) ax", "At(x aT(<= 2)) a",    "at",        "<> <= <", "<x",    "a AT (y"};
  for (std::string_view text : texts) {
    check_same_under_every_limit<pick::list<false>, pick::list<true>>(text);
  }
}

TEST_CASE("engine: an invocation tried only ahead of a call counts and limits as one tried") {
  const std::string_view texts[] = {"",           "f(1)",       "a.b",
                                    "a.b.c(x) y", "a.let.x(1)", "let.x",
                                    "x.let(",     "x.in",       "a.`b`.c(1)",
                                    "`a`.b",      "a.1",        "a.",
                                    "a.(",        "f (1)",      "f #c (1)",
                                    "f #c x",     "a. b(1)",    "a.b .c(1)",
                                    "_x.y",       "in(1)",      "(a.b(c.d e.f(g)) h)",
                                    "a.b.c.d.e",  "x\xC3\xA9(", "f(a.b(1) 2",
                                    "n.name(n.x)"};
  for (std::string_view text : texts) {
    check_same_under_every_limit<calls::list<true, false>, calls::list<false, false>>(text);
    check_same_under_every_limit<calls::list<true, true>, calls::list<false, true>>(text);
  }
  CHECK(dump(std::get<ParseTree>(peg::run<calls::list<true, false>>("a.b.c(x) f (y)"))) ==
        "cypher[0,14](atom[0,8](function_invocation[0,8](function_name[0,5] "
        "atom[6,7](identifier[6,7]))) atom[9,14](function_invocation[9,14](function_name[9,10] "
        "atom[12,13](identifier[12,13]))) EOI[14,14])");
}

TEST_CASE("engine: a name read in one step counts and limits as the lookahead written out") {
  const std::string_view texts[] = {"",         "x",         "let",      "LET x",
                                    "letx let", "in into _", "a1 1a _9", "(let (x) iN)",
                                    "x let(",   "In\xC3\xA9"};
  for (std::string_view text : texts) {
    check_same_under_every_limit<names::list<false>, names::list<true>>(text);
  }
  // The words and the names they are told from.
  CHECK(dump(std::get<ParseTree>(peg::run<names::list<false>>("into inx _in x"))) ==
        "cypher[0,14](atom[0,4](identifier[0,4]) atom[5,8](identifier[5,8]) "
        "atom[9,12](identifier[9,12]) atom[13,14](identifier[13,14]) EOI[14,14])");
  CHECK(std::holds_alternative<SyntaxFailure>(peg::run<names::list<false>>("x LET")));
}
