// The syntax tree of one query: plain value types with exclusive ownership.
// Sum types are std::variant, read with std::visit over an Overloaded set
// (util/overloaded.h; the alternative order is part of the model only where
// a kind enum mirrors it), recursive children are Box<T>, so copy,
// move, equality and destruction come for free and copies share nothing.
//
// Depth: the builder refuses texts whose tree would nest deeper than
// kMaxTreeDepth with the "call limit reached" syntax failure. Nesting that
// follows brackets is bounded far lower by the parser's own depth limit;
// operator, NOT and property chains are repetitions in the grammar but nest
// in the tree, one level per link. Destroying a tree never recurses per
// link (see ~Expr); copies, comparisons and walks do, so a tree that nests
// more than a few hundred levels is walked on a thread with a large stack
// (util::run_on_large_stack), as the entry points that check a text do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "util/block_allocator.h"
#include "util/box.h"
#include "util/overloaded.h"

namespace graphwarden::parser::ast {

using graphwarden::Box;

// The tree's lists: their blocks come from per-thread lists, like boxes.
template <typename T>
using Vec = BlockVector<T>;

// Deepest nesting of expressions, patterns and subqueries a tree may have:
// room for operator chains of a few hundred thousand links, within what a
// recursive walk can take on the large stack.
inline constexpr size_t kMaxTreeDepth = 250'000;

struct Expr;
struct PatternElement;
struct RegularQuery;
struct ExistsSubquery;
struct QuantifiedPath;

using ExprBox = Box<Expr>;

// Where a construct was written: byte offsets [begin, end) into the query
// text. Spans take no part in tree equality: two trees of the same shape are
// equal wherever their text stood. A span left at {0, 0} was not recorded
// (trees built by hand).
struct SourceSpan {
  uint32_t begin = 0;
  uint32_t end = 0;
  bool known() const { return end > begin; }
  bool operator==(const SourceSpan&) const { return true; }
};
using OptExprBox = std::optional<Box<Expr>>;

// Members that the Neo4j dialect adds to nodes of the core have default
// initialisers, so that brace initialisation listing only the core's
// members stays complete.

// Property maps and map literals: keys are unique (a repeated key replaces
// the earlier value in place). Iteration order is unspecified to readers.
struct ExprMap {
  Vec<std::pair<std::string, Expr>> entries;
  // The span of each entry's key, in the order of `entries` (may be shorter
  // for maps built by hand).
  Vec<SourceSpan> key_spans = {};
  bool operator==(const ExprMap&) const;
};

// ---------------------------------------------------------------------------
// Expressions: 50 variants, in this order.

enum class ExprKind : uint8_t {
  Integer,
  Float,
  String,
  Boolean,
  Null,
  List,
  Map,
  Variable,
  Property,
  Index,
  Slice,
  Parameter,
  Or,
  Xor,
  And,
  Not,
  Equal,
  NotEqual,
  LessThan,
  LessThanOrEqual,
  GreaterThan,
  GreaterThanOrEqual,
  RegexMatch,
  IsNull,
  IsNotNull,
  In,
  StartsWith,
  EndsWith,
  Contains,
  Add,
  Subtract,
  Multiply,
  Divide,
  Modulo,
  Power,
  Negate,
  FunctionCall,
  CountStar,
  Case,
  ListComprehension,
  QuantifierAll,
  QuantifierAny,
  QuantifierNone,
  QuantifierSingle,
  Reduce,
  ShortestPath,
  PatternComprehension,
  Exists,
  CountSubquery,
  CollectSubquery,
  LabelPredicate,
  PatternPredicate,
  MapProjection,
  TypePredicate,
};
inline constexpr size_t kExprKindCount = 54;

struct Integer {
  int64_t value = 0;
  bool operator==(const Integer&) const = default;
};
struct Float {
  double value = 0;
  bool operator==(const Float&) const = default;
};
// The characters between the quotes; escapes are not decoded.
struct String {
  std::string value;
  bool operator==(const String&) const = default;
};
struct Boolean {
  bool value = false;
  bool operator==(const Boolean&) const = default;
};
struct Null {
  bool operator==(const Null&) const = default;
};
struct List {
  Vec<Expr> items;
  bool operator==(const List&) const;
};
struct Map {
  ExprMap map;
  bool operator==(const Map&) const = default;
};
struct Variable {
  std::string name;
  SourceSpan span = {};
  bool operator==(const Variable&) const = default;
};
struct Property {
  ExprBox expr;
  std::string key;
  SourceSpan key_span = {};
  bool operator==(const Property&) const = default;
};
struct Index {
  ExprBox expr;
  ExprBox index;
  bool operator==(const Index&) const = default;
};
struct Slice {
  ExprBox expr;
  OptExprBox start;
  OptExprBox end;
  bool operator==(const Slice&) const = default;
};
// The name without its leading "$".
struct Parameter {
  std::string name;
  bool operator==(const Parameter&) const = default;
};

// Two-operand operators; the kind tag keeps the variant alternatives distinct.
template <ExprKind K>
struct Binary {
  static constexpr ExprKind kind = K;
  ExprBox left;
  ExprBox right;
  bool operator==(const Binary&) const = default;
};
template <ExprKind K>
struct Unary {
  static constexpr ExprKind kind = K;
  ExprBox expr;
  bool operator==(const Unary&) const = default;
};

using Or = Binary<ExprKind::Or>;
using Xor = Binary<ExprKind::Xor>;
using And = Binary<ExprKind::And>;
using Not = Unary<ExprKind::Not>;
using Equal = Binary<ExprKind::Equal>;
using NotEqual = Binary<ExprKind::NotEqual>;
using LessThan = Binary<ExprKind::LessThan>;
using LessThanOrEqual = Binary<ExprKind::LessThanOrEqual>;
using GreaterThan = Binary<ExprKind::GreaterThan>;
using GreaterThanOrEqual = Binary<ExprKind::GreaterThanOrEqual>;
using RegexMatch = Binary<ExprKind::RegexMatch>;
using IsNull = Unary<ExprKind::IsNull>;
using IsNotNull = Unary<ExprKind::IsNotNull>;
using In = Binary<ExprKind::In>;
using StartsWith = Binary<ExprKind::StartsWith>;
using EndsWith = Binary<ExprKind::EndsWith>;
using Contains = Binary<ExprKind::Contains>;
using Add = Binary<ExprKind::Add>;
using Subtract = Binary<ExprKind::Subtract>;
using Multiply = Binary<ExprKind::Multiply>;
using Divide = Binary<ExprKind::Divide>;
using Modulo = Binary<ExprKind::Modulo>;
using Power = Binary<ExprKind::Power>;
using Negate = Unary<ExprKind::Negate>;

// The name as written, namespace dots included.
struct FunctionCall {
  std::string name;
  Vec<Expr> args;
  bool distinct = false;
  SourceSpan span = {};  // the whole call, name to closing parenthesis
  bool operator==(const FunctionCall&) const;
};
struct CountStar {
  bool operator==(const CountStar&) const = default;
};
struct Case {
  OptExprBox subject;
  Vec<std::pair<Expr, Expr>> whens;
  OptExprBox else_expr;
  bool operator==(const Case&) const;
};
struct ListComprehension {
  std::string variable;
  ExprBox list;
  OptExprBox predicate;
  OptExprBox projection;
  bool operator==(const ListComprehension&) const = default;
};
template <ExprKind K>
struct Quantifier {
  static constexpr ExprKind kind = K;
  std::string variable;
  ExprBox list;
  OptExprBox predicate;
  bool operator==(const Quantifier&) const = default;
};
using QuantifierAll = Quantifier<ExprKind::QuantifierAll>;
using QuantifierAny = Quantifier<ExprKind::QuantifierAny>;
using QuantifierNone = Quantifier<ExprKind::QuantifierNone>;
using QuantifierSingle = Quantifier<ExprKind::QuantifierSingle>;

// Whether an expression alternative is a two-operand operator, a one-operand
// operator or a quantifier: lets visitors treat each family in one branch.
template <typename T>
inline constexpr bool is_binary_v = false;
template <ExprKind K>
inline constexpr bool is_binary_v<Binary<K>> = true;
template <typename T>
inline constexpr bool is_unary_v = false;
template <ExprKind K>
inline constexpr bool is_unary_v<Unary<K>> = true;
template <typename T>
inline constexpr bool is_quantifier_v = false;
template <ExprKind K>
inline constexpr bool is_quantifier_v<Quantifier<K>> = true;
struct Reduce {
  std::string accumulator;
  ExprBox init;
  std::string variable;
  ExprBox list;
  ExprBox expr;
  bool operator==(const Reduce&) const = default;
};
// shortestPath(...) (all_shortest false) or allShortestPaths(...) (true).
struct ShortestPath {
  Box<PatternElement> element;
  bool all_shortest = false;
  bool operator==(const ShortestPath&) const = default;
};
struct PatternComprehension {
  Box<PatternElement> element;
  OptExprBox predicate;
  ExprBox projection;
  // Neo4j dialect: [p = (a)-->(b) | p] names the path.
  std::optional<std::string> variable = std::nullopt;
  bool operator==(const PatternComprehension&) const = default;
};
struct Exists {
  Box<ExistsSubquery> subquery;
  bool operator==(const Exists&) const = default;
};
struct CountSubquery {
  Box<RegularQuery> query;
  bool operator==(const CountSubquery&) const = default;
};
struct CollectSubquery {
  Box<RegularQuery> query;
  bool operator==(const CollectSubquery&) const = default;
};

// Label expressions of the Neo4j dialect: A (Name), % (Any), !e (Negation),
// e & e and e:e (Conjunction), e | e (Disjunction). `name` is set for Name
// only; Negation has one operand, Conjunction and Disjunction two or more.
enum class LabelOp : uint8_t { Name, Any, Negation, Conjunction, Disjunction };
struct LabelExpr {
  LabelOp op = LabelOp::Name;
  std::string name;
  Vec<LabelExpr> operands;
  bool operator==(const LabelExpr&) const = default;
};

// The constructs below occur only in the Neo4j dialect.
// n:Person, n:A:B (a Conjunction), n:A|B: whether `expr` has the labels (or, for a
// relationship, the type).
struct LabelPredicate {
  ExprBox expr;
  LabelExpr labels;
  // The span of each name as written, colon or "|" included, in order.
  Vec<SourceSpan> label_spans = {};
  bool operator==(const LabelPredicate&) const = default;
};
// A pattern used as an expression: WHERE (a)-[:KNOWS]->(:Person). It has at
// least one relationship.
struct PatternPredicate {
  Box<PatternElement> element;
  bool operator==(const PatternPredicate&) const = default;
};
struct MapProjectionItem {
  enum class Kind : uint8_t { Property, AllProperties, Variable, Entry };
  Kind kind = Kind::Property;
  std::string key;
  OptExprBox value = std::nullopt;  // Entry only
  bool operator==(const MapProjectionItem&) const = default;
};
// p {.name, .*, total: x, v}: the items in written order.
struct MapProjection {
  std::string variable;
  Vec<MapProjectionItem> items;
  bool operator==(const MapProjection&) const;
};
// x IS :: INTEGER, x IS NOT TYPED STRING, x :: LIST<INTEGER>: `type` is the
// type as written with blanks and comments squeezed to single spaces and
// letters upper-cased ("LIST<INTEGER NOT NULL>").
struct TypePredicate {
  ExprBox expr;
  std::string type;
  bool negated = false;
  bool operator==(const TypePredicate&) const = default;
};

using ExprVariant =
    std::variant<Integer, Float, String, Boolean, Null, List, Map, Variable, Property, Index, Slice,
                 Parameter, Or, Xor, And, Not, Equal, NotEqual, LessThan, LessThanOrEqual,
                 GreaterThan, GreaterThanOrEqual, RegexMatch, IsNull, IsNotNull, In, StartsWith,
                 EndsWith, Contains, Add, Subtract, Multiply, Divide, Modulo, Power, Negate,
                 FunctionCall, CountStar, Case, ListComprehension, QuantifierAll, QuantifierAny,
                 QuantifierNone, QuantifierSingle, Reduce, ShortestPath, PatternComprehension,
                 Exists, CountSubquery, CollectSubquery, LabelPredicate, PatternPredicate,
                 MapProjection, TypePredicate>;
static_assert(std::variant_size_v<ExprVariant> == kExprKindCount);

struct Expr {
  ExprVariant value;
  SourceSpan span;

  Expr() : value(Null{}) {}
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Expr>>>
  Expr(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit from any alternative

  Expr(const Expr&) = default;
  Expr(Expr&&) = default;
  Expr& operator=(const Expr&) = default;
  Expr& operator=(Expr&&) = default;
  // Operator, property and subscript chains nest one level per link, as
  // deep as the text is long: tearing a tree down takes a loop, not one
  // frame per level (see the definition below).
  ~Expr();

  ExprKind kind() const { return static_cast<ExprKind>(value.index()); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
  bool operator==(const Expr& other) const { return value == other.value; }
};

// An item of a map projection: .key (Property), .* (AllProperties), a
// variable v (Variable, key "v") or key: value (Entry).
inline bool MapProjection::operator==(const MapProjection& o) const {
  return variable == o.variable && items == o.items;
}

// ---------------------------------------------------------------------------
// Patterns.

enum class Direction : uint8_t { Outgoing, Incoming, Undirected };

// A parameter in place of a property map; the name without "$".
struct Param {
  std::string name;
  bool operator==(const Param&) const = default;
};
using MapOrParam = std::variant<ExprMap, Param>;

// A written range: a star alone gives (absent, absent), *3 gives (3, 3).
struct Range {
  std::optional<int64_t> min;
  std::optional<int64_t> max;
  bool operator==(const Range&) const = default;
};

struct NodePattern {
  std::optional<std::string> variable;
  Vec<std::string> labels;
  std::optional<MapOrParam> properties;
  // Neo4j dialect: set when the labels were written with |, &, !, % or
  // parentheses; `labels` then holds the names every match must carry (the
  // names joined by & or : at the top).
  std::optional<LabelExpr> label_expression = std::nullopt;
  SourceSpan span = {};  // parenthesis to parenthesis
  // Each label from its colon to the end of its name.
  Vec<SourceSpan> label_spans = {};
  bool operator==(const NodePattern&) const = default;
};

struct RelationshipPattern {
  std::optional<std::string> variable;
  Vec<std::string> rel_types;  // the alternatives written with |
  std::optional<MapOrParam> properties;
  Direction direction = Direction::Undirected;
  std::optional<Range> range;  // absent when no star was written
  // Neo4j dialect: set when the types were written as more than names
  // joined by |; `rel_types` is then empty.
  std::optional<LabelExpr> type_expression = std::nullopt;
  // Neo4j dialect: the range came from a quantifier after the relationship
  // (-[:R]->+, -[:R]->{1,3}) rather than from a star inside it.
  bool quantified = false;
  // Neo4j dialect: a quantified path pattern, ((x)-[:R]->(y)){1,3}, stands
  // in the chain as a relationship that holds it and nothing else (no
  // variable, types or properties; undirected). Its neighbours in the chain
  // are the node patterns written next to it, or empty ones.
  std::optional<Box<QuantifiedPath>> quantified_path = std::nullopt;
  SourceSpan span = {};  // arrow to arrow
  // Each type from its colon (where one was written) to the end of its name.
  Vec<SourceSpan> type_spans = {};
  bool operator==(const RelationshipPattern&) const = default;
};

struct PatternElement {
  NodePattern start;
  Vec<std::pair<RelationshipPattern, NodePattern>> chain;
  bool operator==(const PatternElement&) const = default;
};

// Neo4j dialect: ( element [WHERE e] ) with a quantifier.
struct QuantifiedPath {
  PatternElement element;
  Range range;
  std::optional<Expr> where_clause = std::nullopt;
  bool operator==(const QuantifiedPath&) const = default;
};

struct PatternPart {
  std::optional<std::string> variable;
  PatternElement element;
  // Neo4j dialect: the path selector written before the element, upper-cased
  // with single blanks ("SHORTEST 2", "ALL SHORTEST"), empty when none.
  std::string selector = {};
  SourceSpan span = {};
  bool operator==(const PatternPart&) const = default;
};

using Pattern = Vec<PatternPart>;

// ---------------------------------------------------------------------------
// Clauses.

// n.a.b gives variable "n" and keys ["a", "b"].
struct PropertyExpr {
  std::string variable;
  Vec<std::string> keys;
  Vec<SourceSpan> key_spans = {};  // one per key
  bool operator==(const PropertyExpr&) const = default;
};

// SetItem variants: SET n.a = e | SET n = e | SET n += e | SET n:A:B.
struct SetProperty {
  PropertyExpr property;
  Expr value;
  bool operator==(const SetProperty&) const = default;
};
struct SetAllProperties {
  std::string variable;
  Expr value;
  bool operator==(const SetAllProperties&) const = default;
};
struct SetMergeProperties {
  std::string variable;
  Expr value;
  bool operator==(const SetMergeProperties&) const = default;
};
struct SetLabels {
  std::string variable;
  Vec<std::string> labels;
  Vec<SourceSpan> label_spans = {};  // colon to end of name
  bool operator==(const SetLabels&) const = default;
};
using SetItem = std::variant<SetProperty, SetAllProperties, SetMergeProperties, SetLabels>;

// RemoveItem variants: REMOVE n:A:B | REMOVE n.a.
struct RemoveLabels {
  std::string variable;
  Vec<std::string> labels;
  Vec<SourceSpan> label_spans = {};  // colon to end of name
  bool operator==(const RemoveLabels&) const = default;
};
using RemoveItem = std::variant<RemoveLabels, PropertyExpr>;

struct ReturnItem {
  Expr expr;
  std::optional<std::string> alias;
  SourceSpan span = {};  // the expression and its alias
  bool operator==(const ReturnItem&) const = default;
};

struct SortItem {
  Expr expr;
  bool descending = false;
  bool operator==(const SortItem&) const = default;
};

// YIELD field AS variable (field present) or YIELD variable.
struct YieldItem {
  std::optional<std::string> field;
  std::string variable;
  bool operator==(const YieldItem&) const = default;
};

// ReturnItems: `All` only for a return clause without a body; RETURN * is
// an item list that is empty.
struct ReturnAll {
  bool operator==(const ReturnAll&) const = default;
};
struct ReturnItemList {
  Vec<ReturnItem> items;
  bool operator==(const ReturnItemList&) const = default;
};
using ReturnItems = std::variant<ReturnAll, ReturnItemList>;

struct WithClause {
  bool distinct = false;
  Vec<ReturnItem> items;
  std::optional<Vec<SortItem>> order_by;
  std::optional<Expr> skip;
  std::optional<Expr> limit;
  std::optional<Expr> where_clause;
  bool operator==(const WithClause&) const = default;
};

struct ReturnClause {
  bool distinct = false;
  ReturnItems items;
  std::optional<Vec<SortItem>> order_by;
  std::optional<Expr> skip;
  std::optional<Expr> limit;
  SourceSpan span = {};  // RETURN to the end of its body
  bool operator==(const ReturnClause&) const = default;
};

// ReadingClause variants.
struct Match {
  bool optional = false;
  Pattern pattern;
  std::optional<Expr> where_clause;
  bool operator==(const Match&) const = default;
};
struct Unwind {
  Expr expr;
  std::string variable;
  bool operator==(const Unwind&) const = default;
};
struct InQueryCall {
  std::string procedure;
  Vec<Expr> args;
  Vec<YieldItem> yield_items;
  std::optional<Expr> where_clause = std::nullopt;  // Neo4j dialect: YIELD ... WHERE
  bool operator==(const InQueryCall&) const = default;
};
struct CallSubquery {
  Box<RegularQuery> query;
  // Neo4j dialect: CALL (a, b) { } imports the names listed; CALL (*) { }
  // imports every name (`import_all`). Absent without the parentheses.
  std::optional<Vec<std::string>> imports = std::nullopt;
  bool import_all = false;
  bool in_transactions = false;  // Neo4j dialect: ... } IN TRANSACTIONS
  bool operator==(const CallSubquery&) const = default;
};
// Neo4j dialect: LOAD CSV [WITH HEADERS] FROM source AS variable.
struct LoadCsv {
  bool with_headers = false;
  Expr source;
  std::string variable;
  bool operator==(const LoadCsv&) const = default;
};
using ReadingClause = std::variant<Match, Unwind, InQueryCall, CallSubquery, LoadCsv>;

// UpdatingClause variants.
struct Create {
  Pattern pattern;
  bool operator==(const Create&) const = default;
};
struct Merge {
  PatternPart part;
  Vec<Vec<SetItem>> on_match;   // one list per ON MATCH SET
  Vec<Vec<SetItem>> on_create;  // one list per ON CREATE SET
  bool operator==(const Merge&) const = default;
};
struct Set {
  Vec<SetItem> items;
  bool operator==(const Set&) const = default;
};
struct Remove {
  Vec<RemoveItem> items;
  bool operator==(const Remove&) const = default;
};
struct Delete {
  bool detach = false;
  Vec<Expr> exprs;
  bool operator==(const Delete&) const = default;
};
struct Foreach;
// Foreach is boxed: it holds a list of updating clauses itself.
using UpdatingClause = std::variant<Create, Merge, Set, Remove, Delete, Box<Foreach>>;
struct Foreach {
  std::string variable;
  Expr list;
  Vec<UpdatingClause> body;  // never empty
  bool operator==(const Foreach&) const = default;
};

// ---------------------------------------------------------------------------
// Queries.

struct SinglePartQuery {
  Vec<ReadingClause> reading_clauses;
  Vec<UpdatingClause> updating_clauses;
  std::optional<ReturnClause> return_clause;
  bool operator==(const SinglePartQuery&) const = default;
};

// The clauses written since the previous WITH (or the start) and the WITH.
struct QueryPart {
  Vec<ReadingClause> reading_clauses;
  Vec<UpdatingClause> updating_clauses;
  WithClause with;
  bool operator==(const QueryPart&) const = default;
};

struct MultiPartQuery {
  Vec<QueryPart> parts;  // never empty
  Vec<ReadingClause> reading_clauses;
  Vec<UpdatingClause> updating_clauses;
  std::optional<ReturnClause> return_clause;
  bool operator==(const MultiPartQuery&) const = default;
};

using SingleQuery = std::variant<SinglePartQuery, MultiPartQuery>;

struct UnionPart {
  bool all = false;
  SingleQuery query;
  bool operator==(const UnionPart&) const = default;
};

struct RegularQuery {
  SingleQuery query;
  Vec<UnionPart> unions;
  bool operator==(const RegularQuery&) const = default;
};

struct StandaloneCall {
  std::string procedure;
  Vec<Expr> args;
  Vec<YieldItem> yield_items;
  bool operator==(const StandaloneCall&) const = default;
};

using CypherQuery = std::variant<RegularQuery, StandaloneCall>;

// EXISTS { pattern } (index 0) or EXISTS { query } (index 1).
struct ExistsSubquery {
  std::variant<Pattern, RegularQuery> value;
  bool operator==(const ExistsSubquery&) const = default;
};

// Out-of-line equality for the types that hold Expr before it is complete.
// Maps are equal when they bind the same keys to equal values, in any order.
inline bool ExprMap::operator==(const ExprMap& o) const {
  if (entries.size() != o.entries.size()) return false;
  for (const auto& [key, value] : entries) {
    auto it = std::find_if(o.entries.begin(), o.entries.end(),
                           [&key = key](const auto& entry) { return entry.first == key; });
    if (it == o.entries.end() || !(it->second == value)) return false;
  }
  return true;
}
inline bool List::operator==(const List& o) const { return items == o.items; }
inline bool FunctionCall::operator==(const FunctionCall& o) const {
  return name == o.name && args == o.args && distinct == o.distinct;
}
inline bool Case::operator==(const Case& o) const {
  return subject == o.subject && whens == o.whens && else_expr == o.else_expr;
}

// Tear-down. The alternatives a chain nests through (operators, property
// lookups, subscripts, slices, label and type predicates: the links) are
// destroyed in a loop: the outermost link of a chain detaches the operands
// that are links themselves, one after the other, so that none of them is
// destroyed from inside another. A chain of two links (n.a = 1) is short
// enough to be destroyed in the plain way. Other nesting (lists, calls,
// subqueries) follows brackets, which the builder bounds.
namespace teardown {
template <typename T>
inline constexpr bool kLink = is_binary_v<T> || is_unary_v<T>;
template <>
inline constexpr bool kLink<Property> = true;
template <>
inline constexpr bool kLink<Index> = true;
template <>
inline constexpr bool kLink<Slice> = true;
template <>
inline constexpr bool kLink<LabelPredicate> = true;
template <>
inline constexpr bool kLink<TypePredicate> = true;

template <typename V>
struct LinkTable;
template <typename... T>
struct LinkTable<std::variant<T...>> {
  static constexpr bool kIsLink[sizeof...(T)] = {kLink<T>...};
};
inline bool is_link(const Expr& e) { return LinkTable<ExprVariant>::kIsLink[e.value.index()]; }

// Calls `fn` on each operand of a link that is a link itself.
template <typename Fn>
void for_each_linked_operand(Expr& link, Fn&& fn) {
  auto take = [&fn](ExprBox& operand) {
    if (!operand.empty() && is_link(*operand)) fn(operand);
  };
  std::visit(Overloaded{[&](Property& p) { take(p.expr); },
                        [&](Index& i) {
                          take(i.expr);
                          take(i.index);
                        },
                        [&](Slice& s) { take(s.expr); }, [&](LabelPredicate& l) { take(l.expr); },
                        [&](TypePredicate& t) { take(t.expr); },
                        [&](auto& node) {
                          using T = std::decay_t<decltype(node)>;
                          if constexpr (is_binary_v<T>) {
                            take(node.left);
                            take(node.right);
                          } else if constexpr (is_unary_v<T>) {
                            take(node.expr);
                          }
                        }},
             link.value);
}

// Whether a link holds an operand that is a link itself.
inline bool has_linked_operand(Expr& link) {
  bool found = false;
  for_each_linked_operand(link, [&found](ExprBox&) { found = true; });
  return found;
}

// Whether a link holds an operand that is a link holding a link: below
// that, destruction in the plain way nests at most two links deep.
inline bool has_deep_linked_operand(Expr& link) {
  bool found = false;
  for_each_linked_operand(
      link, [&found](ExprBox& operand) { found = found || has_linked_operand(*operand); });
  return found;
}

// Destroys the chain below `link` in a loop (see above).
[[gnu::noinline]] inline void drop_chain(Expr& link) {
  constexpr size_t kInline = 8;
  ExprBox::Owner inline_pending[kInline];
  size_t inline_count = 0;
  std::vector<ExprBox::Owner> more_pending;
  auto keep = [&](ExprBox& operand) {
    ExprBox::Owner owned = operand.release_ptr();
    if (inline_count < kInline) {
      inline_pending[inline_count++] = std::move(owned);
      return;
    }
    try {
      more_pending.push_back(std::move(owned));
    } catch (...) {
      // No room to set it aside: destroyed here, with recursion.
    }
  };
  for_each_linked_operand(link, keep);
  for (;;) {
    ExprBox::Owner next;
    if (!more_pending.empty()) {
      next = std::move(more_pending.back());
      more_pending.pop_back();
    } else if (inline_count > 0) {
      next = std::move(inline_pending[--inline_count]);
    } else {
      break;
    }
    for_each_linked_operand(*next, keep);
  }
}
}  // namespace teardown

inline Expr::~Expr() {
  if (teardown::is_link(*this) && teardown::has_deep_linked_operand(*this)) {
    teardown::drop_chain(*this);
  }
}

}  // namespace graphwarden::parser::ast
