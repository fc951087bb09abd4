// Facts that other parts of the tree state once and that must agree with
// it: the expression kinds and the tree's variant, the diagnostic registry
// and its documentation, and the grammar analysis that refuses repetitions
// of expressions that can match the empty text.
#include <doctest/doctest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "parser/ast.h"
#include "parser/engine.h"
#include "support/testing.h"
#include "validator/diagnostics.h"

namespace {

using namespace graphwarden;
namespace ast = parser::ast;

// ---------------------------------------------------------------------------
// The compiler's own spelling of a type or an enumerator, taken from the
// signature of a function template instantiated for it; the last name of
// the qualified spelling is returned ("Integer" for
// graphwarden::parser::ast::ExprKind::Integer).

template <typename T>
constexpr std::string_view type_signature() {
  return __PRETTY_FUNCTION__;
}
template <auto V>
constexpr std::string_view value_signature() {
  return __PRETTY_FUNCTION__;
}

std::string_view spelled(std::string_view signature) {
  const size_t begin = signature.find("= ") + 2;
  const std::string_view arg =
      signature.substr(begin, signature.find_first_of(";]", begin) - begin);
  return arg.substr(arg.rfind(':') + 1);
}

template <size_t I>
void check_kind_of_alternative() {
  using T = std::variant_alternative_t<I, ast::ExprVariant>;
  constexpr auto kind = static_cast<ast::ExprKind>(I);
  const std::string_view enumerator = spelled(value_signature<kind>());
  CAPTURE(I);
  CAPTURE(enumerator);
  if constexpr (requires { T::kind; }) {
    CHECK(T::kind == kind);
  } else {
    CHECK(spelled(type_signature<T>()) == enumerator);
  }
}

template <size_t... I>
void check_kinds(std::index_sequence<I...>) {
  (check_kind_of_alternative<I>(), ...);
}

}  // namespace

TEST_CASE("consistency: each expression kind names the variant alternative at its index") {
  check_kinds(std::make_index_sequence<std::variant_size_v<ast::ExprVariant>>{});
  // The enumeration ends where the variant does: its last value has a name,
  // the next one has none (the compiler spells it as a cast).
  constexpr auto last = static_cast<ast::ExprKind>(ast::kExprKindCount - 1);
  constexpr auto past = static_cast<ast::ExprKind>(ast::kExprKindCount);
  CHECK(spelled(value_signature<last>()) == "TypePredicate");
  CHECK(spelled(value_signature<past>()).find(')') != std::string_view::npos);
}

// ---------------------------------------------------------------------------
// Every code of the registry has one documented example.

TEST_CASE("consistency: every diagnostic code has one documented example") {
  std::ifstream in(testing::source_dir() / "docs" / "diagnostics.md");
  REQUIRE(in.good());
  const std::string doc(std::istreambuf_iterator<char>(in), {});
  // The sections of the document, "## E201 UnknownNodeLabel (error)": the
  // heading line, then the text up to the next heading.
  auto section_of = [&](size_t at) {
    size_t end = doc.find("\n#", at + 1);
    return std::string_view(doc).substr(at,
                                        end == std::string::npos ? std::string::npos : end - at);
  };
  size_t documented = 0;
  for (size_t i = 0; i < validator::kDiagnosticCodeCount; ++i) {
    const auto code = static_cast<validator::DiagnosticCode>(i);
    const std::string heading =
        "\n## " + std::string(validator::short_code(code)) + " " +
        std::string(validator::code_name(code)) + " (" +
        std::string(validator::severity_text(validator::severity_of(code))) + ")\n";
    CAPTURE(heading);
    const size_t at = doc.find(heading);
    REQUIRE(at != std::string::npos);
    CHECK(doc.find(heading, at + 1) == std::string::npos);
    const std::string_view section = section_of(at + 1);
    const size_t query = std::min(section.find("```cypher\n"), section.find("~~~cypher\n"));
    CHECK(query != std::string_view::npos);
    CHECK(section.find("```text\n", query) != std::string_view::npos);
    ++documented;
  }
  // No section documents a code the registry does not have.
  size_t headings = 0;
  for (size_t at = doc.find("\n## "); at != std::string::npos; at = doc.find("\n## ", at + 1)) {
    const std::string_view title = std::string_view(doc).substr(at + 4, 5);
    auto digit = [&](size_t k) { return title[k] >= '0' && title[k] <= '9'; };
    if ((title[0] == 'E' || title[0] == 'W') && digit(1) && digit(2) && digit(3) && title[4] == ' ')
      ++headings;
  }
  CHECK(headings == documented);
}

// ---------------------------------------------------------------------------
// The grammar analysis behind the repetitions' compile-time check: a body
// that can match the empty text is refused, conservatively (an expression
// the analysis knows nothing of counts as one that can).

namespace {

namespace peg = parser::peg;

struct NoSkip {
  static constexpr peg::FirstInfo first_info() { return {{}, true}; }
  static void run(peg::State&) {}
};
struct Unknown {};

using A = peg::lit<"a">;
using B = peg::lit<"b">;

static_assert(peg::kConsumesInput<A>);
static_assert(peg::kConsumesInput<peg::seq<NoSkip, peg::opt<A>, B>>);
static_assert(peg::kConsumesInput<peg::choice<A, B>>);
static_assert(peg::kConsumesInput<peg::plus<NoSkip, A>>);
static_assert(peg::kConsumesInput<peg::seq<NoSkip, peg::not_at<B>, A>>);

static_assert(!peg::kConsumesInput<peg::opt<A>>);
static_assert(!peg::kConsumesInput<peg::star<NoSkip, A>>);
static_assert(!peg::kConsumesInput<peg::seq<NoSkip, peg::opt<A>, peg::star<NoSkip, B>>>);
static_assert(!peg::kConsumesInput<peg::choice<A, peg::opt<B>>>);
static_assert(!peg::kConsumesInput<peg::not_at<A>>);
static_assert(!peg::kConsumesInput<peg::at<A>>);
static_assert(!peg::kConsumesInput<Unknown>);

}  // namespace
