// Building expressions: the precedence chain, postfix operators, atoms and
// literals.
//
// Depth bookkeeping: `depth_` counts the nesting levels above the
// expression being built, that expression included, and `links_` the chain
// links. build_expression enters one level and then follows levels that
// only pass an expression through in a loop. A chain of k operands folded
// to the left nests k - 1 operators, so the first operand lies k - 1 links
// below the chain; the whole chain is checked against the bound before any
// operand is built.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "parser/builder/builder.h"
#include "parser/builder/support.h"

namespace graphwarden::parser::builder {

namespace {

using ast::Expr;

// Makes `out` the one-operand operator `Op` of its former value (which
// keeps its span; the operator has none yet).
template <typename Op>
void wrap_unary(Expr& out) {
  ast::ExprBox operand(std::move(out));
  out.value.emplace<Op>(Op{std::move(operand)});
  out.span = {};
}

// Makes `out` the node `Node` whose first member is `out`'s former value
// and whose other members are `rest`; returns the node.
template <typename Node, typename... Rest>
Node& wrap(Expr& out, Rest&&... rest) {
  ast::ExprBox operand(std::move(out));
  Node& node = out.value.emplace<Node>(Node{std::move(operand), std::forward<Rest>(rest)...});
  out.span = {};
  return node;
}

// Makes `out` the two-operand operator `Op` with `out`'s former value on
// the left; returns the right operand, a fresh expression to build.
template <typename Op>
Expr& wrap_binary(Expr& out) {
  return *wrap<Op>(out, ast::ExprBox()).right;
}

// Chains are built from the outside in: each link's operator is made
// first, around fresh operands, and every operand is then built in its
// place, so that nothing built is moved into a new box.

// Makes `out`, a fresh expression, the two-operand operator `Op` of two
// fresh operands; returns the left and the right one.
template <typename Op>
std::pair<Expr*, Expr*> binary_shell(Expr& out) {
  Op& op = out.value.emplace<Op>(Op{ast::ExprBox(), ast::ExprBox()});
  return {op.left.get(), op.right.get()};
}

// Makes `out`, a fresh expression, the operator of `child` (a postfix_op)
// around a fresh operand, which it returns; the operator's other members
// are filled once its operand is built (see build_postfix_expr).
Expr& postfix_shell(NodeRef child, Expr& out) {
  auto op = first_child(child);
  switch (op ? op->rule() : Rule::property_lookup) {
    case Rule::null_check_op:
      if (ascii_upper(op->text()).find("NOT") != std::string::npos) {
        return *out.value.emplace<ast::IsNotNull>(ast::IsNotNull{ast::ExprBox()}).expr;
      }
      return *out.value.emplace<ast::IsNull>(ast::IsNull{ast::ExprBox()}).expr;
    case Rule::subscript_op:
      return *out.value.emplace<ast::Index>(ast::Index{ast::ExprBox(), ast::ExprBox()}).expr;
    case Rule::list_slice_op:
      return *out.value.emplace<ast::Slice>(ast::Slice{ast::ExprBox(), std::nullopt, std::nullopt})
                  .expr;
    case Rule::label_predicate:
      return *out.value
                  .emplace<ast::LabelPredicate>(
                      ast::LabelPredicate{ast::ExprBox(), ast::LabelExpr{}, {}})
                  .expr;
    case Rule::type_predicate:
      return *out.value
                  .emplace<ast::TypePredicate>(
                      ast::TypePredicate{ast::ExprBox(), std::string(), false})
                  .expr;
    default:
      return *out.value
                  .emplace<ast::Property>(
                      ast::Property{ast::ExprBox(), std::string(), ast::SourceSpan{}})
                  .expr;
  }
}

// The operands of a chain, in written order, each with the place it is
// built in; kept inline for short chains.
// (Left uninitialised: every entry is written before it is read.)
struct Operand {
  uint32_t node;
  Expr* place;
};
class Operands {
 public:
  [[gnu::always_inline]] explicit Operands(size_t n) : data_(inline_) {
    if (n > kInline) {
      more_.resize(n);
      data_ = more_.data();
    }
  }
  Operands(const Operands&) = delete;
  Operands& operator=(const Operands&) = delete;
  Operand& operator[](size_t i) { return data_[i]; }

 private:
  static constexpr size_t kInline = 8;
  Operand inline_[kInline];
  std::vector<Operand> more_;
  Operand* data_;
};

Expr& comparison(int kind, Expr& left) {
  switch (kind) {
    case 0: return wrap_binary<ast::Equal>(left);
    case 1: return wrap_binary<ast::LessThan>(left);
    case 2: return wrap_binary<ast::GreaterThan>(left);
    case 3: return wrap_binary<ast::NotEqual>(left);
    case 4: return wrap_binary<ast::LessThanOrEqual>(left);
    case 5: return wrap_binary<ast::GreaterThanOrEqual>(left);
    case 6: return wrap_binary<ast::RegexMatch>(left);
    case 7: return wrap_binary<ast::In>(left);
    case 8: return wrap_binary<ast::StartsWith>(left);
    case 9: return wrap_binary<ast::EndsWith>(left);
    default: return wrap_binary<ast::Contains>(left);
  }
}

// The comparison operator of an upper-cased operator text, or -1. A
// multi-word operator keeps the blanks written inside it.
int comparison_kind(std::string_view op) {
  if (op.size() == 1) {
    if (op == "=") return 0;
    if (op == "<") return 1;
    if (op == ">") return 2;
  } else if (op.size() == 2) {
    if (op == "<>") return 3;
    if (op == "<=") return 4;
    if (op == ">=") return 5;
    if (op == "=~") return 6;
    if (op == "IN") return 7;
  }
  if (op.size() >= 6 && starts_with(op, "STARTS")) return 8;
  if (op.size() >= 4 && starts_with(op, "ENDS")) return 9;
  if (op == "CONTAINS") return 10;
  return -1;
}

// The first character the grammar matched between two children, blanks and
// comments skipped: the operator of "+"/"-" and "*"/"/" chains.
char operator_between(NodeRef node, NodeRef left, NodeRef right) {
  std::string op = squeeze(slice(node, left.end(), right.start()));
  return op.empty() ? '\0' : op.front();
}

// Whether `node`, a level of the precedence chain whose one child is of
// rule `child`, stands for that child alone.
inline bool passes_on(const ParseNode& node, Rule child, std::string_view source) {
  switch (node.rule) {
    case Rule::expression:
    case Rule::comparison_expr:
    case Rule::add_sub_expr:
    case Rule::mul_div_expr:
    case Rule::mod_expr:
    case Rule::power_expr: return true;
    case Rule::or_expr: return child != Rule::or_kw;
    case Rule::xor_expr: return child != Rule::xor_kw;
    case Rule::and_expr: return child != Rule::and_kw;
    case Rule::not_expr: return child == Rule::comparison_expr;
    case Rule::unary_expr:
      return child == Rule::postfix_expr && (node.end == node.start || source[node.start] != '-');
    case Rule::postfix_expr: return child != Rule::postfix_op;
    default: return false;
  }
}

// Restores the depth counter when a fold ends, on every path.
class DepthRestore {
 public:
  explicit DepthRestore(size_t& depth) : depth_(depth), saved_(depth) {}
  ~DepthRestore() { depth_ = saved_; }
  DepthRestore(const DepthRestore&) = delete;
  DepthRestore& operator=(const DepthRestore&) = delete;

 private:
  size_t& depth_;
  size_t saved_;
};

}  // namespace

Result<Expr> Builder::build_expression(NodeRef node) {
  Expr out;
  GW_RETURN_IF_ERROR(build_expression(node, out));
  return out;
}

Status Builder::build_expression(NodeRef node, Expr& out) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  GW_RETURN_IF_ERROR(expression_here(node, out));
  // An atom keeps its own span; any other expression spans its node.
  if (!out.span.known()) out.span = span_of(node);
  return {};
}

Status Builder::build_expression(NodeRef node, std::optional<Expr>& out) {
  return build_expression(node, out.emplace());
}

Status Builder::build_expression(NodeRef node, std::optional<ast::ExprBox>& out) {
  return build_expression(node, *out.emplace());
}

// where_clause: ^"WHERE" ~ expression
Status Builder::build_where(NodeRef node, std::optional<Expr>& out) {
  auto expr = first_child(node);
  if (!expr) return error("Empty WHERE");
  return build_expression(*expr, out);
}

Status Builder::expression_here(NodeRef node, Expr& out) {
  for (;;) {
    // Levels that only pass their one child on are followed first, without
    // the checks below.
    {
      const ParseTree& tree = node.tree();
      const ParseNode* nodes = tree.nodes.data();
      uint32_t i = node.index();
      while (nodes[i].subtree_end > i + 1 && nodes[i + 1].subtree_end == nodes[i].subtree_end &&
             passes_on(nodes[i], nodes[i + 1].rule, tree.source)) {
        ++i;
      }
      node = NodeRef(&tree, i);
    }
    switch (node.rule()) {
      // expression: or_expr
      case Rule::expression: {
        auto inner = first_child(node);
        if (!inner) return error("Empty expression");
        node = *inner;
        continue;
      }
      // or_expr: xor_expr ~ (or_kw ~ xor_expr)*
      // xor_expr: and_expr ~ (xor_kw ~ and_expr)*
      // and_expr: not_expr ~ (and_kw ~ not_expr)*
      case Rule::or_expr:
      case Rule::xor_expr:
      case Rule::and_expr: {
        Rule keyword = node.rule() == Rule::or_expr    ? Rule::or_kw
                       : node.rule() == Rule::xor_expr ? Rule::xor_kw
                                                       : Rule::and_kw;
        size_t operands = node.child_count() - count_children_of(node, keyword);
        if (operands == 0) {
          return error(node.rule() == Rule::or_expr    ? "Empty or_expr"
                       : node.rule() == Rule::xor_expr ? "Empty xor_expr"
                                                       : "Empty and_expr");
        }
        if (operands > 1) return fold_binary(node, keyword, out);
        for (NodeRef child : node.children()) {
          if (child.rule() != keyword) {
            node = child;
            break;
          }
        }
        continue;
      }
      // not_expr: not_kw* ~ comparison_expr
      case Rule::not_expr: {
        if (count_children_of(node, Rule::not_kw) > 0) return build_not(node, out);
        auto comparison = first_child(node);
        if (!comparison) return error("NOT missing comparison_expr");
        node = *comparison;
        continue;
      }
      // comparison_expr: add_sub_expr ~ (comparison_op ~ add_sub_expr)*
      case Rule::comparison_expr: {
        auto children = node.children();
        if (children.empty()) return error("Empty comparison_expr");
        if (node.child_count() >= 3) return build_comparison_expr(node, out);
        node = *children.begin();
        continue;
      }
      // add_sub_expr: mul_div_expr ~ (("+" | "-") ~ mul_div_expr)*
      // mul_div_expr: mod_expr ~ (("*" | "/") ~ mod_expr)*
      // mod_expr: power_expr ~ ("%" ~ power_expr)*
      // power_expr: unary_expr ~ ("^" ~ unary_expr)*
      case Rule::add_sub_expr:
      case Rule::mul_div_expr:
      case Rule::mod_expr:
      case Rule::power_expr: {
        auto children = node.children();
        if (children.empty()) {
          switch (node.rule()) {
            case Rule::add_sub_expr: return error("Empty add_sub_expr");
            case Rule::mul_div_expr: return error("Empty mul_div_expr");
            case Rule::mod_expr: return error("Empty mod_expr");
            default: return error("Empty power_expr");
          }
        }
        if (!has_one_child(node)) return fold_arithmetic(node, out);
        node = *children.begin();
        continue;
      }
      // unary_expr: "-"? ~ postfix_expr
      case Rule::unary_expr: {
        // A level that found no operator may stand in for postfix_expr.
        auto postfix = first_child(node);
        if (!postfix) return error("Unary missing postfix");
        if (node.end() == node.start() || node.tree().source[node.start()] != '-') {
          node = *postfix;
          continue;
        }
        return build_expression(*postfix, *out.value.emplace<ast::Negate>().expr);
      }
      // postfix_expr: atom ~ postfix_op*
      case Rule::postfix_expr: {
        if (count_children_of(node, Rule::postfix_op) > 0) return build_postfix_expr(node, out);
        auto atom = first_child(node);
        if (!atom) return error("Postfix missing atom");
        node = *atom;
        continue;
      }
      // atom: ... | parenthesized_expr
      // parenthesized_expr: "(" ~ expression ~ ")"
      case Rule::atom: {
        auto inner = first_child(node);
        if (!inner) return error("Empty atom");
        if (inner->rule() != Rule::parenthesized_expr) return atom_here(*inner, out);
        auto expr = first_child(*inner);
        if (!expr) return error("Empty paren expr");
        node = *expr;
        continue;
      }
      default: return error("Unexpected rule in expression: ", node.rule());
    }
  }
}

// Folds the operands of a chain (the children of `node` other than
// `keyword` ones) to the left: `combine(link, previous, child)` makes
// `link`, a fresh expression, the operator whose operands are written at
// `previous` and `child` (as binary_shell does), and returns the places of
// its two operands.
template <typename Combine>
Status Builder::fold_chain(NodeRef node, Rule keyword, size_t count, Expr& out, Combine combine) {
  Nest chain(*this, node, count - 1, /*links=*/true);
  if (!chain) return too_deep(node);
  DepthRestore restore(links_);
  size_t base = links_ - (count - 1);
  const ParseTree& tree = node.tree();
  Operands operands(count);
  size_t n = 0;
  for (NodeRef child : node.children()) {
    if (child.rule() != keyword && n < count) operands[n++].node = child.index();
  }
  // The operators, the last link (the outermost) first.
  Expr* left = &out;
  for (size_t i = n; i-- > 1;) {
    auto [inner, right] =
        combine(*left, NodeRef(&tree, operands[i - 1].node), NodeRef(&tree, operands[i].node));
    operands[i].place = right;
    left = inner;
  }
  operands[0].place = left;
  for (size_t i = 0; i < n; ++i) {
    // Operand i lies under count - i operators (the first two under all).
    links_ = base + count - 1 - (i == 0 ? 1 : i);
    GW_RETURN_IF_ERROR(build_expression(NodeRef(&tree, operands[i].node), *operands[i].place));
  }
  return {};
}

// OR, XOR and AND chains.
Status Builder::fold_binary(NodeRef node, Rule keyword, Expr& out) {
  size_t count = node.child_count() - count_children_of(node, keyword);
  return fold_chain(node, keyword, count, out, [keyword](Expr& link, NodeRef, NodeRef) {
    if (keyword == Rule::or_kw) return binary_shell<ast::Or>(link);
    if (keyword == Rule::xor_kw) return binary_shell<ast::Xor>(link);
    return binary_shell<ast::And>(link);
  });
}

// "+"/"-", "*"/"/", "%" and "^" chains; the operator of the first two levels
// is read from the text between the operands.
Status Builder::fold_arithmetic(NodeRef node, Expr& out) {
  const Rule rule = node.rule();
  // Every child is an operand (none is EOI).
  return fold_chain(node, Rule::EOI, node.child_count(), out,
                    [node, rule](Expr& link, NodeRef previous, NodeRef child) {
                      switch (rule) {
                        case Rule::add_sub_expr:
                          return operator_between(node, previous, child) == '+'
                                     ? binary_shell<ast::Add>(link)
                                     : binary_shell<ast::Subtract>(link);
                        case Rule::mul_div_expr:
                          return operator_between(node, previous, child) == '*'
                                     ? binary_shell<ast::Multiply>(link)
                                     : binary_shell<ast::Divide>(link);
                        case Rule::mod_expr: return binary_shell<ast::Modulo>(link);
                        default: return binary_shell<ast::Power>(link);
                      }
                    });
}

// not_expr with k NOT words: the comparison wrapped k times in Not.
Status Builder::build_not(NodeRef node, Expr& out) {
  size_t nots = count_children_of(node, Rule::not_kw);
  // The operand: a comparison, or a lower level standing in for one.
  std::optional<NodeRef> comparison;
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::not_kw) comparison = child;
  }
  if (!comparison) return error("NOT missing comparison_expr");
  Nest chain(*this, node, nots, /*links=*/true);
  if (!chain) return too_deep(node);
  GW_RETURN_IF_ERROR(comparison->rule() == Rule::comparison_expr
                         ? build_comparison_expr(*comparison, out)
                         : expression_here(*comparison, out));
  for (size_t i = 0; i < nots; ++i) wrap_unary<ast::Not>(out);
  return {};
}

// comparison_expr: add_sub_expr ~ (comparison_op ~ add_sub_expr)*
// Chains fold to the left: a < b < c is (a < b) < c.
Status Builder::build_comparison_expr(NodeRef node, Expr& out) {
  auto children = node.children();
  if (children.empty()) return error("Empty comparison_expr");
  size_t count = 1 + (node.child_count() - 1) / 2;
  if (count == 1) return expression_here(*children.begin(), out);
  Nest chain(*this, node, count - 1, /*links=*/true);
  if (!chain) return too_deep(node);
  DepthRestore restore(links_);
  size_t base = links_ - (count - 1);
  auto it = children.begin();
  links_ = base + count - 2;
  GW_RETURN_IF_ERROR(build_expression(*it, out));
  size_t index = 1;
  for (++it; it != children.end(); ++it) {
    NodeRef op = *it;
    if (++it == children.end()) break;
    std::string text = ascii_upper(op.text());
    int kind = comparison_kind(text);
    if (kind < 0) return error("Unknown comparison op: " + text);
    links_ = base + count - 1 - index;
    ++index;
    GW_RETURN_IF_ERROR(build_expression(*it, comparison(kind, out)));
  }
  return {};
}

// postfix_expr: atom ~ postfix_op*
// postfix_op: null_check_op | property_lookup | subscript_op | list_slice_op
// Operators apply left to right: n.a[0] is Index(Property(n, a), 0).
Status Builder::build_postfix_expr(NodeRef node, Expr& out) {
  auto atom = first_child(node);
  if (!atom) return error("Postfix missing atom");
  size_t ops = count_children_of(node, Rule::postfix_op);
  Nest chain(*this, node, ops, /*links=*/true);
  if (!chain) return too_deep(node);
  DepthRestore restore(links_);
  size_t base = links_ - ops;
  // The operators, the last (the outermost) first, then the atom in the
  // innermost place, then the members of each operator in written order.
  const ParseTree& tree = node.tree();
  Operands links(ops);
  size_t n = 0;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::postfix_op && n < ops) links[n++].node = child.index();
  }
  Expr* inner = &out;
  for (size_t i = n; i-- > 0;) {
    links[i].place = inner;
    inner = &postfix_shell(NodeRef(&tree, links[i].node), *inner);
  }
  GW_RETURN_IF_ERROR(build_atom(*atom, *inner));
  for (size_t i = 0; i < n; ++i) {
    // The i-th operator (from 1) lies ops - i levels below the postfix expression.
    links_ = base + ops - (i + 1);
    Expr& link = *links[i].place;
    auto op = first_child(NodeRef(&tree, links[i].node));
    if (!op) return error("Empty postfix_op");
    switch (op->rule()) {
      // null_check_op: ^"IS" ~ WHITESPACE+ ~ (^"NOT" ~ WHITESPACE+ ~ ^"NULL" WB | ^"NULL" WB)
      // (made whole by postfix_shell)
      case Rule::null_check_op: break;
      case Rule::subscript_op: {
        // subscript_op: "[" ~ expression ~ "]"
        auto index_node = first_child(*op);
        if (!index_node) return error("Subscript missing index");
        GW_RETURN_IF_ERROR(build_expression(*index_node, *std::get<ast::Index>(link.value).index));
        break;
      }
      case Rule::list_slice_op: GW_RETURN_IF_ERROR(build_slice(*op, link)); break;
      // Neo4j dialect. label_predicate: ":" ~ label_and ~ ("|" ~ ":"? ~ label_and)*
      case Rule::label_predicate: {
        ast::LabelPredicate& predicate = std::get<ast::LabelPredicate>(link.value);
        predicate.labels = build_label_expression(*op);
        predicate.label_spans = colon_name_spans(*op, Rule::label_name, /*nested=*/true);
        break;
      }
      // type_predicate: (^"IS" ~ ^"NOT"? ~ ("::" | ^"TYPED") | "::") ~ type_name
      case Rule::type_predicate: {
        auto type = first_child_of(*op, Rule::type_name);
        if (!type) return error("Type predicate missing type");
        ast::TypePredicate& predicate = std::get<ast::TypePredicate>(link.value);
        predicate.negated =
            squeeze(slice(*op, op->start(), type->start())).find("NOT") != std::string::npos;
        predicate.type = words_of(type->text());
        break;
      }
      default: {
        // property_lookup: "." ~ property_key_name (and any other operator).
        auto key = first_child(*op);
        if (!key) return error("Property lookup missing key");
        ast::Property& property = std::get<ast::Property>(link.value);
        property.key.assign(key->text());
        property.key_span = span_of(*key);
        break;
      }
    }
  }
  return {};
}

// list_slice_op: "[" ~ expression? ~ ".." ~ expression? ~ "]"
// A bound written before ".." is the start, one written after it the end;
// both are built into the slice that `out` holds.
Status Builder::build_slice(NodeRef op, Expr& out) {
  ast::Slice& slice_expr = std::get<ast::Slice>(out.value);
  for (NodeRef child : op.children()) {
    if (child.rule() != Rule::expression) continue;
    bool after_dots = squeeze(slice(op, op.start(), child.start())).find("..") != std::string::npos;
    GW_RETURN_IF_ERROR(build_expression(child, after_dots ? slice_expr.end : slice_expr.start));
  }
  return {};
}

// atom: reduce_expression | shortest_path_call | literal | parameter | case_expression
//   | pattern_comprehension | list_comprehension | quantifier_expression
//   | exists_subquery | count_subquery | collect_subquery | count_star
//   | function_invocation | variable | parenthesized_expr
Status Builder::build_atom(NodeRef node, Expr& out) {
  auto inner = first_child(node);
  if (!inner) return error("Empty atom");
  if (inner->rule() == Rule::parenthesized_expr) {
    auto expr = first_child(*inner);
    if (!expr) return error("Empty paren expr");
    return expression_here(*expr, out);
  }
  return atom_here(*inner, out);
}

Status Builder::atom_here(NodeRef node, Expr& out) {
  switch (node.rule()) {
    case Rule::parenthesized_expr: {
      auto expr = first_child(node);
      if (!expr) return error("Empty paren expr");
      return expression_here(*expr, out);
    }
    // count_star: ^"COUNT" ~ "(" ~ "*" ~ ")"
    case Rule::count_star: out.value.emplace<ast::CountStar>(); return {};
    case Rule::function_invocation: return build_function_invocation(node, out);
    case Rule::reduce_expression: return build_reduce(node, out);
    // shortest_path_call: (^"allShortestPaths" | ^"shortestPath") ~ "(" ~ node_pattern
    //   ~ (relationship_pattern ~ node_pattern)* ~ ")"
    case Rule::shortest_path_call: {
      ast::ShortestPath& path = out.value.emplace<ast::ShortestPath>();
      path.all_shortest = starts_with_nocase(node.text(), "all");
      return element_from_children(node, "shortestPath missing start node", *path.element);
    }
    case Rule::case_expression: return build_case(node, out);
    // list_comprehension: "[" ~ filter_expression ~ ("|" ~ expression)? ~ "]"
    case Rule::list_comprehension: {
      ast::ListComprehension& comprehension = out.value.emplace<ast::ListComprehension>();
      for (NodeRef child : node.children()) {
        if (child.rule() == Rule::filter_expression) {
          GW_RETURN_IF_ERROR(build_filter_expression(child, comprehension.variable,
                                                     *comprehension.list, comprehension.predicate));
        } else if (child.rule() == Rule::expression) {
          GW_RETURN_IF_ERROR(build_expression(child, comprehension.projection));
        }
      }
      return {};
    }
    // quantifier_expression: (^"ALL" | ^"ANY" | ^"NONE" | ^"SINGLE") ~ "(" ~ filter_expression ~
    // ")"
    case Rule::quantifier_expression: {
      auto fill = [&](auto& quantifier) -> Status {
        if (auto child = first_child_of(node, Rule::filter_expression)) {
          return build_filter_expression(*child, quantifier.variable, *quantifier.list,
                                         quantifier.predicate);
        }
        return {};
      };
      std::string_view text = node.text();
      if (starts_with_nocase(text, "ALL")) return fill(out.value.emplace<ast::QuantifierAll>());
      if (starts_with_nocase(text, "ANY")) return fill(out.value.emplace<ast::QuantifierAny>());
      if (starts_with_nocase(text, "NONE")) return fill(out.value.emplace<ast::QuantifierNone>());
      return fill(out.value.emplace<ast::QuantifierSingle>());
    }
    // exists_subquery: ^"EXISTS" ~ "{" ~ pattern ~ "}"
    // (Neo4j dialect: ^"EXISTS" ~ "{" ~ (regular_query | pattern ~ where_clause?) ~ "}";
    // a pattern with WHERE is read as a query of one MATCH.)
    case Rule::exists_subquery: {
      auto body = first_child(node);
      if (!body) return error("Empty EXISTS");
      ast::ExistsSubquery& subquery = *out.value.emplace<ast::Exists>().subquery;
      if (body->rule() == Rule::pattern && first_child_of(node, Rule::where_clause)) {
        return match_query(node, subquery.value.emplace<ast::RegularQuery>());
      }
      if (body->rule() == Rule::regular_query) {
        return build_regular_query(*body, subquery.value.emplace<ast::RegularQuery>());
      }
      if (body->rule() == Rule::pattern) {
        return build_pattern(*body, subquery.value.emplace<ast::Pattern>());
      }
      return error("Unknown EXISTS subquery type");
    }
    case Rule::pattern_comprehension: return build_pattern_comprehension(node, out);
    // count_subquery: ^"COUNT" ~ "{" ~ regular_query ~ "}"
    // collect_subquery: ^"COLLECT" ~ "{" ~ regular_query ~ "}"
    case Rule::count_subquery:
    case Rule::collect_subquery: {
      bool count = node.rule() == Rule::count_subquery;
      auto body = first_child(node);
      if (!body) return error(count ? "Empty COUNT subquery" : "Empty COLLECT subquery");
      ast::RegularQuery& query = count ? *out.value.emplace<ast::CountSubquery>().query
                                       : *out.value.emplace<ast::CollectSubquery>().query;
      // Neo4j dialect: COUNT { pattern WHERE ... } counts what the MATCH finds.
      if (body->rule() == Rule::pattern) return match_query(node, query);
      return build_regular_query(*body, query);
    }
    case Rule::literal: return build_literal(node, out);
    case Rule::parameter:
      out.value.emplace<ast::Parameter>().name.assign(without_dollars(node.text()));
      return {};
    case Rule::variable: {
      ast::Variable& variable = out.value.emplace<ast::Variable>();
      variable.name.assign(node.text());
      variable.span = span_of(node);
      out.span = span_of(node);
      return {};
    }
    case Rule::map_projection: return build_map_projection(node, out);
    case Rule::pattern_predicate: return build_pattern_predicate(node, out);
    default: return error("Unknown atom: ", node.rule());
  }
}

// map_projection: variable ~ "{" ~ (map_projection_item ~ ("," ~ map_projection_item)*)? ~ "}"
// map_projection_item: "." ~ "*" | "." ~ property_key_name
//                    | property_key_name ~ ":" ~ expression | variable
Status Builder::build_map_projection(NodeRef node, Expr& out) {
  using Kind = ast::MapProjectionItem::Kind;
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  ast::MapProjection& projection = out.value.emplace<ast::MapProjection>();
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::variable) {
      projection.variable.assign(child.text());
      continue;
    }
    if (child.rule() != Rule::map_projection_item) continue;
    ast::MapProjectionItem& item = projection.items.emplace_back();
    auto first = first_child(child);
    if (!first) {
      item.kind = Kind::AllProperties;
    } else if (first->rule() == Rule::variable) {
      item.kind = Kind::Variable;
      item.key.assign(first->text());
    } else if (auto value = first_child_of(child, Rule::expression)) {
      item.kind = Kind::Entry;
      item.key.assign(first->text());
      GW_RETURN_IF_ERROR(build_expression(*value, item.value));
    } else {
      item.kind = Kind::Property;
      item.key.assign(first->text());
    }
  }
  return {};
}

// pattern_predicate: node_pattern ~ (relationship_pattern ~ node_pattern)+
Status Builder::build_pattern_predicate(NodeRef node, Expr& out) {
  return element_from_children(node, "Pattern predicate missing node",
                               *out.value.emplace<ast::PatternPredicate>().element);
}

// The body of COUNT { pattern WHERE ... } or EXISTS { pattern WHERE ... }:
// `node` holds a pattern and an optional where_clause.
Status Builder::match_query(NodeRef node, ast::RegularQuery& out) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto pattern = first_child_of(node, Rule::pattern);
  if (!pattern) return error("Subquery missing pattern");
  auto& single = out.query.emplace<ast::SinglePartQuery>();
  auto& match = std::get<ast::Match>(single.reading_clauses.emplace_back(ast::Match{}));
  GW_RETURN_IF_ERROR(build_pattern(*pattern, match.pattern));
  if (auto where = first_child_of(node, Rule::where_clause)) {
    GW_RETURN_IF_ERROR(build_where(*where, match.where_clause));
  }
  return {};
}

// function_invocation: function_name ~ "(" ~ ^"DISTINCT"? ~ (expression ~ ("," ~ expression)*)? ~
// ")"
Status Builder::build_function_invocation(NodeRef node, Expr& out) {
  auto name = first_child(node);
  if (!name) return error("Function missing name");
  ast::FunctionCall& call = out.value.emplace<ast::FunctionCall>();
  call.name.assign(name->text());
  std::optional<NodeRef> first_arg;
  call.args.reserve(node.child_count() - 1);
  bool first = true;
  for (NodeRef child : node.children()) {
    if (first) {
      first = false;
      continue;
    }
    if (child.rule() != Rule::expression) continue;
    if (!first_arg) first_arg = child;
    GW_RETURN_IF_ERROR(build_expression(child, call.args.emplace_back()));
  }
  // The literals between the name and the first argument (or the end):
  // "(" alone, or "(" and DISTINCT.
  uint32_t until = first_arg ? first_arg->start() : node.end();
  call.distinct = squeezed_starts_with(slice(node, name->end(), until), "(DISTINCT");
  call.span = span_of(node);
  out.span = span_of(node);
  return {};
}

// reduce_expression: ^"REDUCE" ~ "(" ~ variable ~ "=" ~ expression ~ "," ~ variable
//   ~ ^"IN" ~ expression ~ "|" ~ expression ~ ")"
Status Builder::build_reduce(NodeRef node, Expr& out) {
  std::optional<NodeRef> parts[5];
  size_t n = 0;
  for (NodeRef child : node.children()) {
    if (n == 5) break;
    parts[n++] = child;
  }
  ast::Reduce& reduce = out.value.emplace<ast::Reduce>();
  if (!parts[0]) return error("REDUCE missing accumulator");
  reduce.accumulator.assign(parts[0]->text());
  if (!parts[1]) return error("REDUCE missing init expression");
  GW_RETURN_IF_ERROR(build_expression(*parts[1], *reduce.init));
  if (!parts[2]) return error("REDUCE missing loop variable");
  reduce.variable.assign(parts[2]->text());
  if (!parts[3]) return error("REDUCE missing source expression");
  GW_RETURN_IF_ERROR(build_expression(*parts[3], *reduce.list));
  if (!parts[4]) return error("REDUCE missing projection expression");
  return build_expression(*parts[4], *reduce.expr);
}

// case_expression: ^"CASE" ~ expression? ~ (^"WHEN" ~ expression ~ ^"THEN" ~ expression)+
//   ~ (^"ELSE" ~ expression)? ~ ^"END"
Status Builder::build_case(NodeRef node, Expr& out) {
  std::vector<NodeRef> parts;
  for (NodeRef child : node.children()) parts.push_back(child);
  ast::Case& result = out.value.emplace<ast::Case>();
  size_t first = 0;
  size_t last = parts.size();
  // With an expression right after CASE (no WHEN before it) it is the subject.
  if (!parts.empty() && !ends_with(squeeze(slice(node, node.start(), parts[0].start())), "WHEN")) {
    GW_RETURN_IF_ERROR(build_expression(parts[0], result.subject));
    first = 1;
  }
  std::optional<NodeRef> else_node;
  if (last > first && last >= 2 &&
      squeeze(slice(node, parts[last - 2].end(), parts[last - 1].start())) == "ELSE") {
    else_node = parts[last - 1];
    --last;
  }
  if (last > first) result.whens.reserve((last - first) / 2);
  for (size_t i = first; i + 1 < last; i += 2) {
    auto& when = result.whens.emplace_back();
    GW_RETURN_IF_ERROR(build_expression(parts[i], when.first));
    GW_RETURN_IF_ERROR(build_expression(parts[i + 1], when.second));
  }
  if (else_node) GW_RETURN_IF_ERROR(build_expression(*else_node, result.else_expr));
  return {};
}

// pattern_comprehension: "[" ~ pattern_element ~ (^"WHERE" ~ expression)? ~ "|" ~ expression ~ "]"
// (Neo4j dialect: a variable and "=" may come before the pattern element.)
Status Builder::build_pattern_comprehension(NodeRef node, Expr& out) {
  auto element_node = first_child_of(node, Rule::pattern_element);
  if (!element_node) return error("Pattern comprehension missing pattern");
  ast::PatternComprehension& comprehension = out.value.emplace<ast::PatternComprehension>();
  GW_RETURN_IF_ERROR(build_pattern_element(*element_node, *comprehension.element));
  std::optional<NodeRef> exprs[2];
  size_t n = 0;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::expression && n < 2) exprs[n++] = child;
  }
  if (n == 0) return error("Pattern comprehension missing projection");
  if (auto variable = first_child(node); variable && variable->rule() == Rule::variable) {
    comprehension.variable.emplace(variable->text());
  }
  if (n == 2) GW_RETURN_IF_ERROR(build_expression(*exprs[0], comprehension.predicate));
  return build_expression(*exprs[n - 1], *comprehension.projection);
}

// literal: float_literal | integer_literal | string_literal | boolean_literal
//   | null_literal | list_literal | map_literal
Status Builder::build_literal(NodeRef node, Expr& out) {
  auto inner = first_child(node);
  if (!inner) return error("Empty literal");
  std::string_view text = inner->text();
  switch (inner->rule()) {
    case Rule::integer_literal:
      out.value.emplace<ast::Integer>(ast::Integer{integer_value(text)});
      return {};
    case Rule::float_literal:
      out.value.emplace<ast::Float>(ast::Float{float_value(text)});
      return {};
    case Rule::string_literal:
      // The characters between the quotes; nothing is decoded.
      out.value.emplace<ast::String>().value.assign(
          text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view());
      return {};
    case Rule::boolean_literal:
      out.value.emplace<ast::Boolean>(ast::Boolean{ascii_upper(text) == "TRUE"});
      return {};
    case Rule::null_literal: out.value.emplace<ast::Null>(); return {};
    // list_literal: "[" ~ (expression ~ ("," ~ expression)*)? ~ "]"
    case Rule::list_literal: {
      ast::List& list = out.value.emplace<ast::List>();
      list.items.reserve(inner->child_count());
      for (NodeRef child : inner->children()) {
        if (child.rule() != Rule::expression) continue;
        GW_RETURN_IF_ERROR(build_expression(child, list.items.emplace_back()));
      }
      return {};
    }
    case Rule::map_literal: return build_map_literal(*inner, out.value.emplace<ast::Map>().map);
    default: return error("Unknown literal: ", inner->rule());
  }
}

// filter_expression: id_in_coll ~ (^"WHERE" ~ expression)?
// id_in_coll: variable ~ ^"IN" ~ expression
Status Builder::build_filter_expression(NodeRef node, std::string& variable, Expr& list,
                                        std::optional<ast::ExprBox>& predicate) {
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::id_in_coll) {
      if (auto name = nth_child(child, 0)) variable.assign(name->text());
      if (auto list_node = nth_child(child, 1)) {
        GW_RETURN_IF_ERROR(build_expression(*list_node, list));
      }
    } else if (child.rule() == Rule::expression) {
      GW_RETURN_IF_ERROR(build_expression(child, predicate));
    }
  }
  return {};
}

// property_expression: variable ~ property_lookup+
Result<ast::PropertyExpr> Builder::build_property_expression(NodeRef node) {
  ast::PropertyExpr out;
  GW_RETURN_IF_ERROR(build_property_expression(node, out));
  return out;
}

Status Builder::build_property_expression(NodeRef node, ast::PropertyExpr& out) {
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::variable) {
      out.variable.assign(child.text());
    } else if (child.rule() == Rule::property_lookup) {
      auto key = first_child(child);
      if (!key) return error("Property lookup missing key");
      out.keys.emplace_back(key->text());
      out.key_spans.push_back(span_of(*key));
    }
  }
  return {};
}

}  // namespace graphwarden::parser::builder
