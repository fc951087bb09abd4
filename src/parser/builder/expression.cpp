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
#include <string>
#include <utility>

#include "parser/builder/builder.h"
#include "parser/builder/support.h"

namespace graphwarden::parser::builder {

namespace {

using ast::Expr;

template <typename Op>
Expr binary(Expr left, Expr right) {
  return Expr(Op{std::move(left), std::move(right)});
}

Expr comparison(int kind, Expr left, Expr right) {
  switch (kind) {
    case 0: return binary<ast::Equal>(std::move(left), std::move(right));
    case 1: return binary<ast::LessThan>(std::move(left), std::move(right));
    case 2: return binary<ast::GreaterThan>(std::move(left), std::move(right));
    case 3: return binary<ast::NotEqual>(std::move(left), std::move(right));
    case 4: return binary<ast::LessThanOrEqual>(std::move(left), std::move(right));
    case 5: return binary<ast::GreaterThanOrEqual>(std::move(left), std::move(right));
    case 6: return binary<ast::RegexMatch>(std::move(left), std::move(right));
    case 7: return binary<ast::In>(std::move(left), std::move(right));
    case 8: return binary<ast::StartsWith>(std::move(left), std::move(right));
    case 9: return binary<ast::EndsWith>(std::move(left), std::move(right));
    default: return binary<ast::Contains>(std::move(left), std::move(right));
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

std::string without_dollars(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] == '$') ++n;
  return std::string(text.substr(n));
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
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  Result<Expr> result = expression_here(node);
  // An atom keeps its own span; any other expression spans its node.
  if (result.has_value() && !result.value().span.known()) result.value().span = span_of(node);
  return result;
}

// where_clause: ^"WHERE" ~ expression
Result<Expr> Builder::build_where(NodeRef node) {
  auto expr = first_child(node);
  if (!expr) return error("Empty WHERE");
  return build_expression(*expr);
}

Result<Expr> Builder::expression_here(NodeRef node) {
  for (;;) {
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
        if (operands > 1) return fold_binary(node, keyword);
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
        if (count_children_of(node, Rule::not_kw) > 0) return build_not(node);
        auto comparison = first_child(node);
        if (!comparison) return error("NOT missing comparison_expr");
        node = *comparison;
        continue;
      }
      // comparison_expr: add_sub_expr ~ (comparison_op ~ add_sub_expr)*
      case Rule::comparison_expr: {
        auto children = node.children();
        if (children.empty()) return error("Empty comparison_expr");
        if (node.child_count() >= 3) return build_comparison_expr(node);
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
        if (node.child_count() > 1) return fold_arithmetic(node);
        node = *children.begin();
        continue;
      }
      // unary_expr: "-"? ~ postfix_expr
      case Rule::unary_expr: {
        // A level that found no operator may stand in for postfix_expr.
        auto postfix = first_child(node);
        if (!postfix) return error("Unary missing postfix");
        if (!starts_with(node.text(), "-")) {
          node = *postfix;
          continue;
        }
        Expr operand;
        GW_ASSIGN_OR_RETURN(operand, build_expression(*postfix));
        return Expr(ast::Negate{std::move(operand)});
      }
      // postfix_expr: atom ~ postfix_op*
      case Rule::postfix_expr: {
        if (count_children_of(node, Rule::postfix_op) > 0) return build_postfix_expr(node);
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
        if (inner->rule() != Rule::parenthesized_expr) return atom_here(*inner);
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
// `keyword` ones) to the left: `combine(left, right, previous, child)` makes
// the operator of each link, `previous` and `child` being the nodes of its
// two operands.
template <typename Combine>
Result<Expr> Builder::fold_chain(NodeRef node, Rule keyword, size_t count, Combine combine) {
  Nest chain(*this, node, count - 1, /*links=*/true);
  if (!chain) return too_deep(node);
  DepthRestore restore(links_);
  size_t base = links_ - (count - 1);
  std::optional<Expr> left;
  std::optional<NodeRef> previous;
  size_t index = 0;
  for (NodeRef child : node.children()) {
    if (child.rule() == keyword) continue;
    // Operand i lies under count - i operators (the first two under all).
    links_ = base + count - 1 - (index == 0 ? 1 : index);
    ++index;
    Expr operand;
    GW_ASSIGN_OR_RETURN(operand, build_expression(child));
    left =
        left ? combine(std::move(*left), std::move(operand), *previous, child) : std::move(operand);
    previous = child;
  }
  return std::move(*left);
}

// OR, XOR and AND chains.
Result<Expr> Builder::fold_binary(NodeRef node, Rule keyword) {
  size_t count = node.child_count() - count_children_of(node, keyword);
  return fold_chain(node, keyword, count, [keyword](Expr left, Expr right, NodeRef, NodeRef) {
    if (keyword == Rule::or_kw) return binary<ast::Or>(std::move(left), std::move(right));
    if (keyword == Rule::xor_kw) return binary<ast::Xor>(std::move(left), std::move(right));
    return binary<ast::And>(std::move(left), std::move(right));
  });
}

// "+"/"-", "*"/"/", "%" and "^" chains; the operator of the first two levels
// is read from the text between the operands.
Result<Expr> Builder::fold_arithmetic(NodeRef node) {
  const Rule rule = node.rule();
  // Every child is an operand (none is EOI).
  return fold_chain(node, Rule::EOI, node.child_count(),
                    [node, rule](Expr left, Expr right, NodeRef previous, NodeRef child) {
                      switch (rule) {
                        case Rule::add_sub_expr:
                          return operator_between(node, previous, child) == '+'
                                     ? binary<ast::Add>(std::move(left), std::move(right))
                                     : binary<ast::Subtract>(std::move(left), std::move(right));
                        case Rule::mul_div_expr:
                          return operator_between(node, previous, child) == '*'
                                     ? binary<ast::Multiply>(std::move(left), std::move(right))
                                     : binary<ast::Divide>(std::move(left), std::move(right));
                        case Rule::mod_expr:
                          return binary<ast::Modulo>(std::move(left), std::move(right));
                        default: return binary<ast::Power>(std::move(left), std::move(right));
                      }
                    });
}

// not_expr with k NOT words: the comparison wrapped k times in Not.
Result<Expr> Builder::build_not(NodeRef node) {
  size_t nots = count_children_of(node, Rule::not_kw);
  // The operand: a comparison, or a lower level standing in for one.
  std::optional<NodeRef> comparison;
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::not_kw) comparison = child;
  }
  if (!comparison) return error("NOT missing comparison_expr");
  Nest chain(*this, node, nots, /*links=*/true);
  if (!chain) return too_deep(node);
  Expr result;
  GW_ASSIGN_OR_RETURN(result, comparison->rule() == Rule::comparison_expr
                                  ? build_comparison_expr(*comparison)
                                  : expression_here(*comparison));
  for (size_t i = 0; i < nots; ++i) result = Expr(ast::Not{std::move(result)});
  return result;
}

// comparison_expr: add_sub_expr ~ (comparison_op ~ add_sub_expr)*
// Chains fold to the left: a < b < c is (a < b) < c.
Result<Expr> Builder::build_comparison_expr(NodeRef node) {
  auto children = node.children();
  if (children.empty()) return error("Empty comparison_expr");
  size_t count = 1 + (node.child_count() - 1) / 2;
  if (count == 1) return expression_here(*children.begin());
  Nest chain(*this, node, count - 1, /*links=*/true);
  if (!chain) return too_deep(node);
  DepthRestore restore(links_);
  size_t base = links_ - (count - 1);
  auto it = children.begin();
  links_ = base + count - 2;
  Expr left;
  GW_ASSIGN_OR_RETURN(left, build_expression(*it));
  size_t index = 1;
  for (++it; it != children.end(); ++it) {
    NodeRef op = *it;
    if (++it == children.end()) break;
    std::string text = ascii_upper(op.text());
    int kind = comparison_kind(text);
    if (kind < 0) return error("Unknown comparison op: " + text);
    links_ = base + count - 1 - index;
    ++index;
    Expr right;
    GW_ASSIGN_OR_RETURN(right, build_expression(*it));
    left = comparison(kind, std::move(left), std::move(right));
  }
  return left;
}

// postfix_expr: atom ~ postfix_op*
// postfix_op: null_check_op | property_lookup | subscript_op | list_slice_op
// Operators apply left to right: n.a[0] is Index(Property(n, a), 0).
Result<Expr> Builder::build_postfix_expr(NodeRef node) {
  auto atom = first_child(node);
  if (!atom) return error("Postfix missing atom");
  size_t ops = count_children_of(node, Rule::postfix_op);
  Nest chain(*this, node, ops, /*links=*/true);
  if (!chain) return too_deep(node);
  DepthRestore restore(links_);
  size_t base = links_ - ops;
  Expr result;
  GW_ASSIGN_OR_RETURN(result, build_atom(*atom));
  size_t index = 0;
  for (NodeRef child : node.children()) {
    if (child.rule() != Rule::postfix_op) continue;
    // The i-th operator (from 1) lies ops - i levels below the postfix expression.
    ++index;
    links_ = base + ops - index;
    auto op = first_child(child);
    if (!op) return error("Empty postfix_op");
    switch (op->rule()) {
      case Rule::null_check_op:
        // null_check_op: ^"IS" ~ WHITESPACE+ ~ (^"NOT" ~ WHITESPACE+ ~ ^"NULL" WB | ^"NULL" WB)
        if (ascii_upper(op->text()).find("NOT") != std::string::npos) {
          result = Expr(ast::IsNotNull{std::move(result)});
        } else {
          result = Expr(ast::IsNull{std::move(result)});
        }
        break;
      case Rule::subscript_op: {
        // subscript_op: "[" ~ expression ~ "]"
        auto index_node = first_child(*op);
        if (!index_node) return error("Subscript missing index");
        Expr index_expr;
        GW_ASSIGN_OR_RETURN(index_expr, build_expression(*index_node));
        result = Expr(ast::Index{std::move(result), std::move(index_expr)});
        break;
      }
      case Rule::list_slice_op: {
        GW_ASSIGN_OR_RETURN(result, build_slice(*op, std::move(result)));
        break;
      }
      // Neo4j dialect. label_predicate: ":" ~ label_and ~ ("|" ~ ":"? ~ label_and)*
      case Rule::label_predicate:
        result =
            Expr(ast::LabelPredicate{std::move(result), build_label_expression(*op),
                                     colon_name_spans(*op, Rule::label_name, /*nested=*/true)});
        break;
      // type_predicate: (^"IS" ~ ^"NOT"? ~ ("::" | ^"TYPED") | "::") ~ type_name
      case Rule::type_predicate: {
        auto type = first_child_of(*op, Rule::type_name);
        if (!type) return error("Type predicate missing type");
        bool negated =
            squeeze(slice(*op, op->start(), type->start())).find("NOT") != std::string::npos;
        result = Expr(ast::TypePredicate{std::move(result), words_of(type->text()), negated});
        break;
      }
      default: {
        // property_lookup: "." ~ property_key_name (and any other operator).
        auto key = first_child(*op);
        if (!key) return error("Property lookup missing key");
        result = Expr(ast::Property{std::move(result), std::string(key->text()), span_of(*key)});
        break;
      }
    }
  }
  return result;
}

// list_slice_op: "[" ~ expression? ~ ".." ~ expression? ~ "]"
// A bound written before ".." is the start, one written after it the end.
Result<Expr> Builder::build_slice(NodeRef op, Expr target) {
  ast::Slice slice_expr{std::move(target), std::nullopt, std::nullopt};
  for (NodeRef child : op.children()) {
    if (child.rule() != Rule::expression) continue;
    Expr bound;
    GW_ASSIGN_OR_RETURN(bound, build_expression(child));
    bool after_dots = squeeze(slice(op, op.start(), child.start())).find("..") != std::string::npos;
    (after_dots ? slice_expr.end : slice_expr.start) = std::move(bound);
  }
  return Expr(std::move(slice_expr));
}

// atom: reduce_expression | shortest_path_call | literal | parameter | case_expression
//   | pattern_comprehension | list_comprehension | quantifier_expression
//   | exists_subquery | count_subquery | collect_subquery | count_star
//   | function_invocation | variable | parenthesized_expr
Result<Expr> Builder::build_atom(NodeRef node) {
  auto inner = first_child(node);
  if (!inner) return error("Empty atom");
  if (inner->rule() == Rule::parenthesized_expr) {
    auto expr = first_child(*inner);
    if (!expr) return error("Empty paren expr");
    return expression_here(*expr);
  }
  return atom_here(*inner);
}

Result<Expr> Builder::atom_here(NodeRef node) {
  switch (node.rule()) {
    case Rule::parenthesized_expr: {
      auto expr = first_child(node);
      if (!expr) return error("Empty paren expr");
      return expression_here(*expr);
    }
    // count_star: ^"COUNT" ~ "(" ~ "*" ~ ")"
    case Rule::count_star: return Expr(ast::CountStar{});
    case Rule::function_invocation: return build_function_invocation(node);
    case Rule::reduce_expression: return build_reduce(node);
    // shortest_path_call: (^"allShortestPaths" | ^"shortestPath") ~ "(" ~ node_pattern
    //   ~ (relationship_pattern ~ node_pattern)* ~ ")"
    case Rule::shortest_path_call: {
      ast::ShortestPath path;
      path.all_shortest = starts_with_nocase(node.text(), "all");
      ast::PatternElement element;
      GW_ASSIGN_OR_RETURN(element, element_from_children(node, "shortestPath missing start node"));
      path.element = std::move(element);
      return Expr(std::move(path));
    }
    case Rule::case_expression: return build_case(node);
    // list_comprehension: "[" ~ filter_expression ~ ("|" ~ expression)? ~ "]"
    case Rule::list_comprehension: {
      ast::ListComprehension comprehension{"", Expr(ast::Null{}), std::nullopt, std::nullopt};
      for (NodeRef child : node.children()) {
        if (child.rule() == Rule::filter_expression) {
          FilterParts filter;
          GW_ASSIGN_OR_RETURN(filter, parse_filter_expression(child));
          comprehension.variable = std::move(filter.variable);
          comprehension.list = std::move(filter.list);
          if (filter.predicate) comprehension.predicate = std::move(*filter.predicate);
          else comprehension.predicate.reset();
        } else if (child.rule() == Rule::expression) {
          Expr projection;
          GW_ASSIGN_OR_RETURN(projection, build_expression(child));
          comprehension.projection = std::move(projection);
        }
      }
      return Expr(std::move(comprehension));
    }
    // quantifier_expression: (^"ALL" | ^"ANY" | ^"NONE" | ^"SINGLE") ~ "(" ~ filter_expression ~
    // ")"
    case Rule::quantifier_expression: {
      FilterParts filter;
      if (auto child = first_child_of(node, Rule::filter_expression)) {
        GW_ASSIGN_OR_RETURN(filter, parse_filter_expression(*child));
      }
      std::optional<ast::ExprBox> predicate;
      if (filter.predicate) predicate = std::move(*filter.predicate);
      std::string_view text = node.text();
      if (starts_with_nocase(text, "ALL")) {
        return Expr(ast::QuantifierAll{std::move(filter.variable), std::move(filter.list),
                                       std::move(predicate)});
      }
      if (starts_with_nocase(text, "ANY")) {
        return Expr(ast::QuantifierAny{std::move(filter.variable), std::move(filter.list),
                                       std::move(predicate)});
      }
      if (starts_with_nocase(text, "NONE")) {
        return Expr(ast::QuantifierNone{std::move(filter.variable), std::move(filter.list),
                                        std::move(predicate)});
      }
      return Expr(ast::QuantifierSingle{std::move(filter.variable), std::move(filter.list),
                                        std::move(predicate)});
    }
    // exists_subquery: ^"EXISTS" ~ "{" ~ pattern ~ "}"
    // (Neo4j dialect: ^"EXISTS" ~ "{" ~ (regular_query | pattern ~ where_clause?) ~ "}";
    // a pattern with WHERE is read as a query of one MATCH.)
    case Rule::exists_subquery: {
      auto body = first_child(node);
      if (!body) return error("Empty EXISTS");
      ast::ExistsSubquery subquery;
      if (body->rule() == Rule::pattern && first_child_of(node, Rule::where_clause)) {
        ast::RegularQuery query;
        GW_ASSIGN_OR_RETURN(query, match_query(node));
        subquery.value = std::move(query);
      } else if (body->rule() == Rule::regular_query) {
        ast::RegularQuery query;
        GW_ASSIGN_OR_RETURN(query, build_regular_query(*body));
        subquery.value = std::move(query);
      } else if (body->rule() == Rule::pattern) {
        ast::Pattern pattern;
        GW_ASSIGN_OR_RETURN(pattern, build_pattern(*body));
        subquery.value = std::move(pattern);
      } else {
        return error("Unknown EXISTS subquery type");
      }
      return Expr(ast::Exists{std::move(subquery)});
    }
    case Rule::pattern_comprehension: return build_pattern_comprehension(node);
    // count_subquery: ^"COUNT" ~ "{" ~ regular_query ~ "}"
    // collect_subquery: ^"COLLECT" ~ "{" ~ regular_query ~ "}"
    case Rule::count_subquery:
    case Rule::collect_subquery: {
      bool count = node.rule() == Rule::count_subquery;
      auto body = first_child(node);
      if (!body) return error(count ? "Empty COUNT subquery" : "Empty COLLECT subquery");
      ast::RegularQuery query;
      // Neo4j dialect: COUNT { pattern WHERE ... } counts what the MATCH finds.
      if (body->rule() == Rule::pattern) {
        GW_ASSIGN_OR_RETURN(query, match_query(node));
      } else {
        GW_ASSIGN_OR_RETURN(query, build_regular_query(*body));
      }
      if (count) return Expr(ast::CountSubquery{std::move(query)});
      return Expr(ast::CollectSubquery{std::move(query)});
    }
    case Rule::literal: return build_literal(node);
    case Rule::parameter: return Expr(ast::Parameter{without_dollars(node.text())});
    case Rule::variable: {
      Expr variable(ast::Variable{std::string(node.text()), span_of(node)});
      variable.span = span_of(node);
      return variable;
    }
    case Rule::map_projection: return build_map_projection(node);
    case Rule::pattern_predicate: return build_pattern_predicate(node);
    default: return error("Unknown atom: ", node.rule());
  }
}

// map_projection: variable ~ "{" ~ (map_projection_item ~ ("," ~ map_projection_item)*)? ~ "}"
// map_projection_item: "." ~ "*" | "." ~ property_key_name
//                    | property_key_name ~ ":" ~ expression | variable
Result<Expr> Builder::build_map_projection(NodeRef node) {
  using Kind = ast::MapProjectionItem::Kind;
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  ast::MapProjection projection;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::variable) {
      projection.variable = std::string(child.text());
      continue;
    }
    if (child.rule() != Rule::map_projection_item) continue;
    ast::MapProjectionItem item;
    auto first = first_child(child);
    if (!first) {
      item.kind = Kind::AllProperties;
    } else if (first->rule() == Rule::variable) {
      item.kind = Kind::Variable;
      item.key = std::string(first->text());
    } else if (auto value = first_child_of(child, Rule::expression)) {
      item.kind = Kind::Entry;
      item.key = std::string(first->text());
      Expr built;
      GW_ASSIGN_OR_RETURN(built, build_expression(*value));
      item.value = std::move(built);
    } else {
      item.kind = Kind::Property;
      item.key = std::string(first->text());
    }
    projection.items.push_back(std::move(item));
  }
  return Expr(std::move(projection));
}

// pattern_predicate: node_pattern ~ (relationship_pattern ~ node_pattern)+
Result<Expr> Builder::build_pattern_predicate(NodeRef node) {
  ast::PatternElement element;
  GW_ASSIGN_OR_RETURN(element, element_from_children(node, "Pattern predicate missing node"));
  return Expr(ast::PatternPredicate{std::move(element)});
}

// The body of COUNT { pattern WHERE ... } or EXISTS { pattern WHERE ... }:
// `node` holds a pattern and an optional where_clause.
Result<ast::RegularQuery> Builder::match_query(NodeRef node) {
  Nest nest(*this, node, 1);
  if (!nest) return too_deep(node);
  auto pattern = first_child_of(node, Rule::pattern);
  if (!pattern) return error("Subquery missing pattern");
  ast::Match match;
  GW_ASSIGN_OR_RETURN(match.pattern, build_pattern(*pattern));
  if (auto where = first_child_of(node, Rule::where_clause)) {
    GW_ASSIGN_OR_RETURN(match.where_clause, build_where(*where));
  }
  ast::SinglePartQuery single;
  single.reading_clauses.emplace_back(std::move(match));
  return ast::RegularQuery{ast::SingleQuery(std::move(single)), {}};
}

// function_invocation: function_name ~ "(" ~ ^"DISTINCT"? ~ (expression ~ ("," ~ expression)*)? ~
// ")"
Result<Expr> Builder::build_function_invocation(NodeRef node) {
  auto name = first_child(node);
  if (!name) return error("Function missing name");
  ast::FunctionCall call;
  call.name = std::string(name->text());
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
    call.args.emplace_back();
    GW_ASSIGN_OR_RETURN(call.args.back(), build_expression(child));
  }
  // The literals between the name and the first argument (or the end):
  // "(" alone, or "(" and DISTINCT.
  uint32_t until = first_arg ? first_arg->start() : node.end();
  call.distinct = starts_with(squeeze(slice(node, name->end(), until)), "(DISTINCT");
  call.span = span_of(node);
  Expr expr(std::move(call));
  expr.span = span_of(node);
  return expr;
}

// reduce_expression: ^"REDUCE" ~ "(" ~ variable ~ "=" ~ expression ~ "," ~ variable
//   ~ ^"IN" ~ expression ~ "|" ~ expression ~ ")"
Result<Expr> Builder::build_reduce(NodeRef node) {
  std::optional<NodeRef> parts[5];
  size_t n = 0;
  for (NodeRef child : node.children()) {
    if (n == 5) break;
    parts[n++] = child;
  }
  ast::Reduce reduce;
  if (!parts[0]) return error("REDUCE missing accumulator");
  reduce.accumulator = std::string(parts[0]->text());
  if (!parts[1]) return error("REDUCE missing init expression");
  GW_ASSIGN_OR_RETURN(reduce.init, build_expression(*parts[1]));
  if (!parts[2]) return error("REDUCE missing loop variable");
  reduce.variable = std::string(parts[2]->text());
  if (!parts[3]) return error("REDUCE missing source expression");
  GW_ASSIGN_OR_RETURN(reduce.list, build_expression(*parts[3]));
  if (!parts[4]) return error("REDUCE missing projection expression");
  GW_ASSIGN_OR_RETURN(reduce.expr, build_expression(*parts[4]));
  return Expr(std::move(reduce));
}

// case_expression: ^"CASE" ~ expression? ~ (^"WHEN" ~ expression ~ ^"THEN" ~ expression)+
//   ~ (^"ELSE" ~ expression)? ~ ^"END"
Result<Expr> Builder::build_case(NodeRef node) {
  std::vector<NodeRef> parts;
  for (NodeRef child : node.children()) parts.push_back(child);
  ast::Case result;
  size_t first = 0;
  size_t last = parts.size();
  // With an expression right after CASE (no WHEN before it) it is the subject.
  if (!parts.empty() && !ends_with(squeeze(slice(node, node.start(), parts[0].start())), "WHEN")) {
    Expr subject;
    GW_ASSIGN_OR_RETURN(subject, build_expression(parts[0]));
    result.subject = std::move(subject);
    first = 1;
  }
  std::optional<NodeRef> else_node;
  if (last > first && last >= 2 &&
      squeeze(slice(node, parts[last - 2].end(), parts[last - 1].start())) == "ELSE") {
    else_node = parts[last - 1];
    --last;
  }
  for (size_t i = first; i + 1 < last; i += 2) {
    Expr condition, value;
    GW_ASSIGN_OR_RETURN(condition, build_expression(parts[i]));
    GW_ASSIGN_OR_RETURN(value, build_expression(parts[i + 1]));
    result.whens.emplace_back(std::move(condition), std::move(value));
  }
  if (else_node) {
    Expr else_expr;
    GW_ASSIGN_OR_RETURN(else_expr, build_expression(*else_node));
    result.else_expr = std::move(else_expr);
  }
  return Expr(std::move(result));
}

// pattern_comprehension: "[" ~ pattern_element ~ (^"WHERE" ~ expression)? ~ "|" ~ expression ~ "]"
// (Neo4j dialect: a variable and "=" may come before the pattern element.)
Result<Expr> Builder::build_pattern_comprehension(NodeRef node) {
  auto element_node = first_child_of(node, Rule::pattern_element);
  if (!element_node) return error("Pattern comprehension missing pattern");
  ast::PatternElement element;
  GW_ASSIGN_OR_RETURN(element, build_pattern_element(*element_node));
  std::optional<NodeRef> exprs[2];
  size_t n = 0;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::expression && n < 2) exprs[n++] = child;
  }
  if (n == 0) return error("Pattern comprehension missing projection");
  ast::PatternComprehension comprehension;
  comprehension.element = std::move(element);
  if (auto variable = first_child(node); variable && variable->rule() == Rule::variable) {
    comprehension.variable = std::string(variable->text());
  }
  if (n == 2) {
    Expr predicate;
    GW_ASSIGN_OR_RETURN(predicate, build_expression(*exprs[0]));
    comprehension.predicate = std::move(predicate);
  }
  Expr projection;
  GW_ASSIGN_OR_RETURN(projection, build_expression(*exprs[n - 1]));
  comprehension.projection = std::move(projection);
  return Expr(std::move(comprehension));
}

// literal: float_literal | integer_literal | string_literal | boolean_literal
//   | null_literal | list_literal | map_literal
Result<Expr> Builder::build_literal(NodeRef node) {
  auto inner = first_child(node);
  if (!inner) return error("Empty literal");
  std::string_view text = inner->text();
  switch (inner->rule()) {
    case Rule::integer_literal: return Expr(ast::Integer{integer_value(text)});
    case Rule::float_literal: return Expr(ast::Float{float_value(text)});
    case Rule::string_literal:
      // The characters between the quotes; nothing is decoded.
      return Expr(ast::String{
          std::string(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view())});
    case Rule::boolean_literal: return Expr(ast::Boolean{ascii_upper(text) == "TRUE"});
    case Rule::null_literal: return Expr(ast::Null{});
    // list_literal: "[" ~ (expression ~ ("," ~ expression)*)? ~ "]"
    case Rule::list_literal: {
      ast::List list;
      list.items.reserve(inner->child_count());
      for (NodeRef child : inner->children()) {
        if (child.rule() != Rule::expression) continue;
        list.items.emplace_back();
        GW_ASSIGN_OR_RETURN(list.items.back(), build_expression(child));
      }
      return Expr(std::move(list));
    }
    case Rule::map_literal: {
      ast::Map map;
      GW_ASSIGN_OR_RETURN(map.map, build_map_literal(*inner));
      return Expr(std::move(map));
    }
    default: return error("Unknown literal: ", inner->rule());
  }
}

// filter_expression: id_in_coll ~ (^"WHERE" ~ expression)?
// id_in_coll: variable ~ ^"IN" ~ expression
Result<FilterParts> Builder::parse_filter_expression(NodeRef node) {
  FilterParts parts;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::id_in_coll) {
      if (auto variable = nth_child(child, 0)) parts.variable = std::string(variable->text());
      if (auto list = nth_child(child, 1)) {
        GW_ASSIGN_OR_RETURN(parts.list, build_expression(*list));
      }
    } else if (child.rule() == Rule::expression) {
      GW_ASSIGN_OR_RETURN(parts.predicate, build_expression(child));
    }
  }
  return parts;
}

// property_expression: variable ~ property_lookup+
Result<ast::PropertyExpr> Builder::build_property_expression(NodeRef node) {
  ast::PropertyExpr property;
  for (NodeRef child : node.children()) {
    if (child.rule() == Rule::variable) {
      property.variable = std::string(child.text());
    } else if (child.rule() == Rule::property_lookup) {
      auto key = first_child(child);
      if (!key) return error("Property lookup missing key");
      property.keys.emplace_back(key->text());
      property.key_spans.push_back(span_of(*key));
    }
  }
  return property;
}

}  // namespace graphwarden::parser::builder
