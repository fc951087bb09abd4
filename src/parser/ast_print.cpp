/*
 * Turns a syntax tree into one line of text by walking it recursively and appending to a single
 * string. Each to_string overload starts a fresh Printer at one of its methods, and the finished
 * buffer is moved out as the result. Queries pass down through single, clauses and the reading and
 * updating visitors to patterns and expressions; subqueries inside expressions lead back up to
 * regular, so the methods are mutually recursive and the stack depth follows the nesting of the
 * tree. The tree is only read, and the one shared state is the output buffer, so the order of the
 * calls is the order of the text.
 */
#include "parser/ast_print.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <vector>

#include "util/overloaded.h"

namespace graphwarden::parser::ast {

namespace {

// Gives the head word for the Binary, Unary and Quantifier templates, which pass their kind as a
// template argument. The default branch means a kind with no case here still compiles and prints
// as "?", so a new operator needs its own line to stay distinguishable. Negation is "neg" rather
// than "-", which keeps (neg a) visibly apart from (- a b).
const char* operator_name(ExprKind kind) {
  switch (kind) {
    case ExprKind::Or: return "or";
    case ExprKind::Xor: return "xor";
    case ExprKind::And: return "and";
    case ExprKind::Not: return "not";
    case ExprKind::Equal: return "=";
    case ExprKind::NotEqual: return "<>";
    case ExprKind::LessThan: return "<";
    case ExprKind::LessThanOrEqual: return "<=";
    case ExprKind::GreaterThan: return ">";
    case ExprKind::GreaterThanOrEqual: return ">=";
    case ExprKind::RegexMatch: return "=~";
    case ExprKind::IsNull: return "is-null";
    case ExprKind::IsNotNull: return "is-not-null";
    case ExprKind::In: return "in";
    case ExprKind::StartsWith: return "starts-with";
    case ExprKind::EndsWith: return "ends-with";
    case ExprKind::Contains: return "contains";
    case ExprKind::Add: return "+";
    case ExprKind::Subtract: return "-";
    case ExprKind::Multiply: return "*";
    case ExprKind::Divide: return "/";
    case ExprKind::Modulo: return "%";
    case ExprKind::Power: return "^";
    case ExprKind::Negate: return "neg";
    case ExprKind::QuantifierAll: return "all";
    case ExprKind::QuantifierAny: return "any";
    case ExprKind::QuantifierNone: return "none";
    case ExprKind::QuantifierSingle: return "single";
    default: return "?";
  }
}

// Collects the text for one tree. Most methods write only their own text and leave the blank
// before it to the caller, but where, return_clause, return_items, projection_tail and set_items
// write their own leading blank. Adding a blank before a call to one of those would double it.
class Printer {
 public:
  // Grows by appending only. node_pattern and relationship rely on this when they compare its size
  // with an earlier one to see whether anything was written in between.
  std::string out;

  // Picks the node overload from the type held in the variant. The choice is made at compile time
  // for every alternative, so a new expression type needs a matching node overload before this
  // builds.
  void expr(const Expr& e) {
    std::visit([this](const auto& v) { node(v); }, e.value);
  }

  // Writes a placeholder for an absent expression so that the remaining operands keep their
  // positions. A slice with only a start prints as ([..] xs 1 _) and one with only an end as ([..]
  // xs _ 3); without the mark the two would look alike. The double dereference goes through the
  // optional and then the box.
  void opt(const OptExprBox& e) {
    if (e) {
      expr(**e);
    } else {
      out += '_';
    }
  }

  void node(const Integer& v) { out += std::to_string(v.value); }
  void node(const Float& v) {
    // Infinities are written here and return early, so they never reach the digit formatting
    // below.
    if (std::isinf(v.value)) {
      out += v.value > 0 ? "inf" : "-inf";
      return;
    }
    char buf[64];
    // Without a precision argument, to_chars gives the shortest text that reads back as the same
    // value, independent of the locale.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.value);
    std::string text(buf, ec == std::errc() ? end : buf);
    // Keeps floats distinct from integers: 1.0 comes out of to_chars as "1" and becomes "1.0",
    // while 0.5 and 1e+22 already hold a dot or an exponent. The "n" in the search set leaves
    // "nan" without a suffix.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    out += text;
  }
  void node(const String& v) {
    out += '\'';
    out += v.value;
    out += '\'';
  }
  void node(const Boolean& v) { out += v.value ? "true" : "false"; }
  void node(const Null&) { out += "null"; }
  void node(const List& v) {
    out += '[';
    list(v.items);
    out += ']';
  }
  void node(const Map& v) { map(v.map); }
  void node(const Variable& v) { out += v.name; }
  // The key is written bare after the object expression, so a nested access a.b.c prints as (. (.
  // a b) c). The targets of set and remove go through property_expr instead and keep the dotted
  // form.
  void node(const Property& v) {
    out += "(. ";
    expr(*v.expr);
    out += ' ';
    out += v.key;
    out += ')';
  }
  void node(const Index& v) {
    out += "([] ";
    expr(*v.expr);
    out += ' ';
    expr(*v.index);
    out += ')';
  }
  void node(const Slice& v) {
    out += "([..] ";
    expr(*v.expr);
    out += ' ';
    opt(v.start);
    out += ' ';
    opt(v.end);
    out += ')';
  }
  void node(const Parameter& v) {
    out += '$';
    out += v.name;
  }
  // Both operands are dereferenced unchecked, so the node must own two expressions. The
  // parentheses show the grouping of the tree without any precedence rules: 1 + 2 * 3 prints as (+
  // 1 (* 2 3)).
  template <ExprKind K>
  void node(const Binary<K>& v) {
    out += '(';
    out += operator_name(K);
    out += ' ';
    expr(*v.left);
    out += ' ';
    expr(*v.right);
    out += ')';
  }
  template <ExprKind K>
  void node(const Unary<K>& v) {
    out += '(';
    out += operator_name(K);
    out += ' ';
    expr(*v.expr);
    out += ')';
  }
  // Arguments follow the name separated by blanks, not commas, and a call with none prints as just
  // (fn name). The distinct mark comes before the arguments.
  void node(const FunctionCall& v) {
    out += "(fn ";
    out += v.name;
    if (v.distinct) out += " :distinct";
    for (const Expr& arg : v.args) {
      out += ' ';
      expr(arg);
    }
    out += ')';
  }
  void node(const CountStar&) { out += "count(*)"; }
  void node(const Case& v) {
    out += "(case ";
    // A case without a subject prints "_" here, as in (case _ (when a b) (else c)), so the first
    // operand is never mistaken for a branch.
    opt(v.subject);
    for (const auto& [when, then] : v.whens) {
      out += " (when ";
      expr(when);
      out += ' ';
      expr(then);
      out += ')';
    }
    // A missing else is left out entirely instead of printing "_", since the (else ...) wrapper
    // already tells when one is present.
    if (v.else_expr) {
      out += " (else ";
      expr(**v.else_expr);
      out += ')';
    }
    out += ')';
  }
  // Both the predicate and the projection are optional and keep their places. [x IN xs WHERE x >
  // 1] prints as (list-comp x xs (> x 1) _), and [x IN xs | x] as (list-comp x xs _ x).
  void node(const ListComprehension& v) {
    out += "(list-comp ";
    out += v.variable;
    out += ' ';
    expr(*v.list);
    out += ' ';
    opt(v.predicate);
    out += ' ';
    opt(v.projection);
    out += ')';
  }
  // Serves the all, any, none and single forms, which differ only in the head word taken from the
  // kind: (all x xs (> x 0)).
  template <ExprKind K>
  void node(const Quantifier<K>& v) {
    out += '(';
    out += operator_name(K);
    out += ' ';
    out += v.variable;
    out += ' ';
    expr(*v.list);
    out += ' ';
    opt(v.predicate);
    out += ')';
  }
  // The operands come in the order accumulator, initial value, variable, list, body, so a sum over
  // xs prints as (reduce acc 0 x xs (+ acc x)).
  void node(const Reduce& v) {
    out += "(reduce ";
    out += v.accumulator;
    out += ' ';
    expr(*v.init);
    out += ' ';
    out += v.variable;
    out += ' ';
    expr(*v.list);
    out += ' ';
    expr(*v.expr);
    out += ')';
  }
  void node(const ShortestPath& v) {
    out += v.all_shortest ? "(all-shortest-paths " : "(shortest-path ";
    element(*v.element);
    out += ')';
  }
  void node(const PatternComprehension& v) {
    out += "(pattern-comp ";
    // An absent path variable needs no placeholder, because a present one is marked by the " = "
    // after it. The predicate further on does print "_" when absent.
    if (v.variable) {
      out += *v.variable;
      out += " = ";
    }
    element(*v.element);
    out += ' ';
    opt(v.predicate);
    out += ' ';
    expr(*v.projection);
    out += ')';
  }
  // The subquery holds either a bare pattern or a full query, and the two get different heads so
  // the printed form shows which one was stored.
  void node(const Exists& v) {
    std::visit(Overloaded{[this](const Pattern& p) {
                            out += "(exists ";
                            pattern(p);
                            out += ')';
                          },
                          [this](const RegularQuery& q) {
                            out += "(exists-query ";
                            regular(q);
                            out += ')';
                          }},
               v.subquery->value);
  }
  void node(const CountSubquery& v) {
    out += "(count-subquery ";
    regular(*v.query);
    out += ')';
  }
  void node(const CollectSubquery& v) {
    out += "(collect-subquery ";
    regular(*v.query);
    out += ')';
  }

  void node(const LabelPredicate& v) {
    out += "(has-labels ";
    expr(*v.expr);
    out += ' ';
    label_expr(v.labels);
    out += ')';
  }
  void node(const PatternPredicate& v) {
    out += "(pattern ";
    element(*v.element);
    out += ')';
  }
  // Items keep their stored order, unlike the keys of a map literal, giving for instance
  // (projection n {.name, .*, x, total: 1}). A plain variable item prints as its bare key, and the
  // leading dot is what tells a property item from it.
  void node(const MapProjection& v) {
    out += "(projection ";
    out += v.variable;
    out += " {";
    for (size_t i = 0; i < v.items.size(); ++i) {
      if (i) out += ", ";
      const MapProjectionItem& item = v.items[i];
      switch (item.kind) {
        case MapProjectionItem::Kind::Property:
          out += '.';
          out += item.key;
          break;
        case MapProjectionItem::Kind::AllProperties: out += ".*"; break;
        case MapProjectionItem::Kind::Variable: out += item.key; break;
        case MapProjectionItem::Kind::Entry:
          out += item.key;
          out += ": ";
          // An entry without a value prints only its key and colon.
          if (item.value) expr(**item.value);
          break;
      }
    }
    out += "})";
  }
  void node(const TypePredicate& v) {
    out += v.negated ? "(is-not-type " : "(is-type ";
    expr(*v.expr);
    out += ' ';
    out += v.type;
    out += ')';
  }

  // A label expression, fully parenthesised: A, %, !A, (A & B), (A | B).
  void label_expr(const LabelExpr& e) {
    switch (e.op) {
      case LabelOp::Name: out += e.name; return;
      case LabelOp::Any: out += '%'; return;
      case LabelOp::Negation:
        out += '!';
        // Only the first operand is printed for a negation, and the check keeps front() from being
        // called on an empty vector, which would be undefined. A nested group brings its own
        // parentheses, as in !(A & B).
        if (!e.operands.empty()) label_expr(e.operands.front());
        return;
      case LabelOp::Conjunction:
      case LabelOp::Disjunction:
        out += '(';
        // These nodes can hold more than two operands, so a flat A & B & C prints as (A & B & C),
        // while a nested tree shows its inner group as ((A & B) & C).
        for (size_t i = 0; i < e.operands.size(); ++i) {
          if (i) out += e.op == LabelOp::Conjunction ? " & " : " | ";
          label_expr(e.operands[i]);
        }
        out += ')';
        return;
    }
  }

  void list(const Vec<Expr>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      expr(items[i]);
    }
  }

  void map(const ExprMap& m) {
    // Sorts pointers to the entries, so the tree stays untouched and no expression is copied. They
    // stay valid because the map is not modified while they are in use. The order is the plain
    // string order of the keys, which puts "B" before "a".
    std::vector<const std::pair<std::string, Expr>*> entries;
    for (const auto& entry : m.entries) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    out += '{';
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i) out += ", ";
      out += entries[i]->first;
      out += ": ";
      expr(entries[i]->second);
    }
    out += '}';
  }

  void properties(const MapOrParam& props) {
    std::visit(Overloaded{[this](const ExprMap& m) { map(m); },
                          [this](const Param& p) {
                            out += '$';
                            out += p.name;
                          }},
               props);
  }

  // A blank between the parts written so far (from `from` on) and the next.
  void separate(size_t from) {
    if (out.size() > from) out += ' ';
  }

  void node_pattern(const NodePattern& n) {
    out += '(';
    // An offset just after the opening parenthesis rather than a pointer, since appending may
    // reallocate the buffer. If the size still equals it when the properties are reached, nothing
    // precedes them and no blank is written: ({k: 1}) against (n {k: 1}).
    size_t from = out.size();
    if (n.variable) out += *n.variable;
    // A label expression takes precedence, and the plain label list is then not printed. The list
    // gives (n:A:B), while a conjunction stored as an expression gives (n:(A & B)).
    if (n.label_expression) {
      out += ':';
      label_expr(*n.label_expression);
    } else {
      for (const std::string& label : n.labels) {
        out += ':';
        out += label;
      }
    }
    if (n.properties) {
      separate(from);
      properties(*n.properties);
    }
    out += ')';
  }

  void relationship(const RelationshipPattern& r) {
    // A quantified path replaces the whole bracket form: the inner path is printed in parentheses
    // with its optional where clause, and the early return skips every other field of the
    // relationship. One to three hops over R print as ((a)-[:R]->(b)){1..3}.
    if (r.quantified_path) {
      const QuantifiedPath& q = **r.quantified_path;
      out += '(';
      element(q.element);
      where(q.where_clause);
      out += "){";
      // A missing bound leaves its side of the dots empty, so a minimum of 2 alone prints as
      // {2..}.
      if (q.range.min) out += std::to_string(*q.range.min);
      out += "..";
      if (q.range.max) out += std::to_string(*q.range.max);
      out += '}';
      return;
    }
    // The arrowhead is split between the two ends: Incoming puts it here, Outgoing puts it after
    // the closing bracket, and any other direction gets neither, as in -[r]-.
    out += r.direction == Direction::Incoming ? "<-[" : "-[";
    size_t from = out.size();
    if (r.variable) out += *r.variable;
    for (size_t i = 0; i < r.rel_types.size(); ++i) {
      out += i ? "|" : ":";
      out += r.rel_types[i];
    }
    if (r.type_expression) {
      out += ':';
      label_expr(*r.type_expression);
    }
    if (r.range) {
      separate(from);
      // The two ways of writing a repetition stay distinguishable: with the quantified flag set
      // the range prints as {1..2}, otherwise as *1..2. Only the brace form needs the closing
      // character below.
      out += r.quantified ? "{" : "*";
      if (r.range->min) out += std::to_string(*r.range->min);
      out += "..";
      if (r.range->max) out += std::to_string(*r.range->max);
      if (r.quantified) out += '}';
    }
    if (r.properties) {
      separate(from);
      properties(*r.properties);
    }
    out += r.direction == Direction::Outgoing ? "]->" : "]-";
  }

  // The start node is printed first and each chain step then adds a relationship and the node it
  // leads to, so a path of n steps prints n + 1 nodes. An empty chain prints a lone node.
  void element(const PatternElement& e) {
    node_pattern(e.start);
    for (const auto& [rel, next] : e.chain) {
      relationship(rel);
      node_pattern(next);
    }
  }

  void part(const PatternPart& p) {
    if (p.variable) {
      out += *p.variable;
      out += " = ";
    }
    // The selector is stored as text and copied verbatim between the path variable and the path;
    // an empty one adds no blank.
    if (!p.selector.empty()) {
      out += p.selector;
      out += ' ';
    }
    element(p.element);
  }

  void pattern(const Pattern& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      if (i) out += ", ";
      part(p[i]);
    }
  }

  // Prints nothing at all when the condition is absent, not "_" as opt does. It brings its own
  // leading blank, so callers can invoke it unconditionally right after the preceding text.
  void where(const std::optional<Expr>& e) {
    if (!e) return;
    out += " (where ";
    expr(*e);
    out += ')';
  }

  void reading(const ReadingClause& clause) {
    std::visit(Overloaded{[this](const Match& m) {
                            out += m.optional ? "(optional-match " : "(match ";
                            pattern(m.pattern);
                            where(m.where_clause);
                            out += ')';
                          },
                          [this](const Unwind& u) {
                            out += "(unwind ";
                            expr(u.expr);
                            out += ' ';
                            out += u.variable;
                            out += ')';
                          },
                          [this](const InQueryCall& c) {
                            // Passes the address of the optional condition. The standalone form
                            // omits that argument and gets a null pointer, so one method serves
                            // both; an empty optional here prints nothing either.
                            call("(call ", c.procedure, c.args, c.yield_items, &c.where_clause);
                          },
                          [this](const CallSubquery& c) {
                            out += "(call-subquery ";
                            // Importing everything wins over an explicit list. An import list that
                            // is present but empty still prints as "() ", which sets it apart from
                            // a subquery with no list, where nothing is written before the query.
                            if (c.import_all) {
                              out += "(*) ";
                            } else if (c.imports) {
                              out += '(';
                              for (size_t i = 0; i < c.imports->size(); ++i) {
                                if (i) out += ", ";
                                out += (*c.imports)[i];
                              }
                              out += ") ";
                            }
                            regular(*c.query);
                            if (c.in_transactions) out += " :in-transactions";
                            out += ')';
                          },
                          [this](const LoadCsv& l) {
                            out += l.with_headers ? "(load-csv-headers " : "(load-csv ";
                            expr(l.source);
                            out += ' ';
                            out += l.variable;
                            out += ')';
                          }},
               clause);
  }

  // The argument parentheses are written even with no arguments, while an empty yield list is
  // dropped. A yield item that has a field prints as field:variable, so a call may read (call p
  // (1, 2) (yield a:b c)). The head must include its opening parenthesis and trailing blank; the
  // closing one is added here.
  void call(const char* head, const std::string& procedure, const Vec<Expr>& args,
            const Vec<YieldItem>& yields, const std::optional<Expr>* yield_where = nullptr) {
    out += head;
    out += procedure;
    out += " (";
    list(args);
    out += ')';
    if (!yields.empty()) {
      out += " (yield";
      for (const YieldItem& y : yields) {
        out += ' ';
        if (y.field) {
          out += *y.field;
          out += ':';
        }
        out += y.variable;
      }
      out += ')';
    }
    if (yield_where) where(*yield_where);
    out += ')';
  }

  // The first item is preceded by a blank and later ones by a comma, so callers pass a head
  // without a trailing blank, such as "(set" or "(on-match". The operator separates replacing from
  // merging: n = {...} against n += {...}.
  void set_items(const Vec<SetItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      out += i ? ", " : " ";
      std::visit(Overloaded{[this](const SetProperty& s) {
                              property_expr(s.property);
                              out += " = ";
                              expr(s.value);
                            },
                            [this](const SetAllProperties& s) {
                              out += s.variable;
                              out += " = ";
                              expr(s.value);
                            },
                            [this](const SetMergeProperties& s) {
                              out += s.variable;
                              out += " += ";
                              expr(s.value);
                            },
                            [this](const SetLabels& s) { labels(s.variable, s.labels); }},
                 items[i]);
    }
  }

  void labels(const std::string& variable, const Vec<std::string>& names) {
    out += variable;
    for (const std::string& name : names) {
      out += ':';
      out += name;
    }
  }

  // Joins the variable and its keys with dots, so keys a and b on n print as n.a.b.
  void property_expr(const PropertyExpr& p) {
    out += p.variable;
    for (const std::string& key : p.keys) {
      out += '.';
      out += key;
    }
  }

  void updating(const UpdatingClause& clause) {
    std::visit(Overloaded{[this](const Create& c) {
                            out += "(create ";
                            pattern(c.pattern);
                            out += ')';
                          },
                          [this](const Merge& m) {
                            out += "(merge ";
                            part(m.part);
                            // The on-match groups always come before the on-create groups, because
                            // the tree keeps them in two separate lists. Each group gets its own
                            // parentheses: (merge (n:A) (on-match n.a = 1) (on-create n.b = 2)).
                            for (const auto& items : m.on_match) {
                              out += " (on-match";
                              set_items(items);
                              out += ')';
                            }
                            for (const auto& items : m.on_create) {
                              out += " (on-create";
                              set_items(items);
                              out += ')';
                            }
                            out += ')';
                          },
                          [this](const Set& s) {
                            out += "(set";
                            set_items(s.items);
                            out += ')';
                          },
                          [this](const Remove& r) {
                            out += "(remove";
                            for (size_t i = 0; i < r.items.size(); ++i) {
                              out += i ? ", " : " ";
                              std::visit(
                                  Overloaded{[this](const RemoveLabels& l) {
                                               labels(l.variable, l.labels);
                                             },
                                             [this](const PropertyExpr& p) { property_expr(p); }},
                                  r.items[i]);
                            }
                            out += ')';
                          },
                          [this](const Delete& d) {
                            out += d.detach ? "(detach-delete " : "(delete ";
                            list(d.exprs);
                            out += ')';
                          },
                          [this](const Box<Foreach>& f) {
                            out += "(foreach ";
                            out += f->variable;
                            out += ' ';
                            expr(f->list);
                            // The body holds updating clauses, so this recurses and nested loops
                            // work without extra code: (foreach x xs (set n.a = x)).
                            for (const UpdatingClause& c : f->body) {
                              out += ' ';
                              updating(c);
                            }
                            out += ')';
                          }},
               clause);
  }

  // An empty list stands for the star and prints as " *". Aliased items are wrapped as (as expr
  // alias), which keeps the alias from looking like another item, since items are separated only
  // by blanks.
  void return_items(const Vec<ReturnItem>& items) {
    if (items.empty()) {
      out += " *";
      return;
    }
    for (const ReturnItem& item : items) {
      out += ' ';
      if (item.alias) {
        out += "(as ";
        expr(item.expr);
        out += ' ';
        out += *item.alias;
        out += ')';
      } else {
        expr(item.expr);
      }
    }
  }

  // Shared by with and return. Each present part brings its own leading blank and absent ones
  // leave no trace, for example " (order-by (desc a) b) (skip 1) (limit 2)". Ascending keys are
  // printed without a mark.
  void projection_tail(const std::optional<Vec<SortItem>>& order_by,
                       const std::optional<Expr>& skip, const std::optional<Expr>& limit) {
    if (order_by) {
      out += " (order-by";
      for (const SortItem& s : *order_by) {
        out += ' ';
        if (s.descending) out += "(desc ";
        expr(s.expr);
        if (s.descending) out += ')';
      }
      out += ')';
    }
    if (skip) {
      out += " (skip ";
      expr(*skip);
      out += ')';
    }
    if (limit) {
      out += " (limit ";
      expr(*limit);
      out += ')';
    }
  }

  void with(const WithClause& w) {
    out += w.distinct ? "(with :distinct" : "(with";
    return_items(w.items);
    projection_tail(w.order_by, w.skip, w.limit);
    where(w.where_clause);
    out += ')';
  }

  void return_clause(const std::optional<ReturnClause>& r) {
    if (!r) return;
    out += r->distinct ? " (return :distinct" : " (return";
    // The items are a variant. A list goes through return_items, where an empty one prints " *",
    // while the other alternative prints " :all", so the two stay distinct in the output.
    if (const auto* list_items = std::get_if<ReturnItemList>(&r->items)) {
      return_items(list_items->items);
    } else {
      out += " :all";
    }
    projection_tail(r->order_by, r->skip, r->limit);
    out += ')';
  }

  // Every clause gets a leading blank, so the caller writes only its head and two empty lists add
  // nothing. All reading clauses come before all updating ones, following the two lists in the
  // tree.
  void clauses(const Vec<ReadingClause>& reading, const Vec<UpdatingClause>& updates) {
    for (const ReadingClause& c : reading) {
      out += ' ';
      // The parameter named reading hides the method of the same name, so the call has to go
      // through this.
      this->reading(c);
    }
    for (const UpdatingClause& c : updates) {
      out += ' ';
      updating(c);
    }
  }

  // A query with no with clause between parts prints as (single (match (n)) (return n)). Otherwise
  // each part closes with its own with clause and the trailing clauses follow outside the parts:
  // (multi (part (match (n)) (with n)) (return n)).
  void single(const SingleQuery& q) {
    std::visit(Overloaded{[this](const SinglePartQuery& s) {
                            out += "(single";
                            clauses(s.reading_clauses, s.updating_clauses);
                            return_clause(s.return_clause);
                            out += ')';
                          },
                          [this](const MultiPartQuery& m) {
                            out += "(multi";
                            for (const QueryPart& part : m.parts) {
                              out += " (part";
                              clauses(part.reading_clauses, part.updating_clauses);
                              out += ' ';
                              with(part.with);
                              out += ')';
                            }
                            clauses(m.reading_clauses, m.updating_clauses);
                            return_clause(m.return_clause);
                            out += ')';
                          }},
               q);
  }

  // Without unions the query is printed bare, so the (query ...) wrapper shows up only when there
  // is something to combine: (query (single (return 1)) (union-all (single (return 2)))). The all
  // flag is stored per union, so both kinds can appear in one chain. Subqueries come through here
  // as well and follow the same rule.
  void regular(const RegularQuery& q) {
    if (q.unions.empty()) {
      single(q.query);
      return;
    }
    out += "(query ";
    single(q.query);
    for (const UnionPart& u : q.unions) {
      out += u.all ? " (union-all " : " (union ";
      single(u.query);
      out += ')';
    }
    out += ')';
  }

  void cypher(const CypherQuery& q) {
    std::visit(Overloaded{[this](const RegularQuery& r) { regular(r); },
                          [this](const StandaloneCall& c) {
                            call("(standalone-call ", c.procedure, c.args, c.yield_items);
                          }},
               q);
  }
};

// The printed form of `value`, written by one of the printer's entries.
template <auto Entry, typename T>
std::string print(const T& value) {
  // Entry is a pointer to a member function deduced through auto, so each method used this way
  // must have a single overload; adding a second one named expr or pattern would make its address
  // ambiguous.
  Printer p;
  (p.*Entry)(value);
  // The explicit move is needed because the buffer is a member of a local object, and a plain
  // return would copy it.
  return std::move(p.out);
}

}  // namespace

std::string to_string(const CypherQuery& query) { return print<&Printer::cypher>(query); }

std::string to_string(const RegularQuery& query) { return print<&Printer::regular>(query); }

std::string to_string(const Expr& expr) { return print<&Printer::expr>(expr); }

// An empty pattern gives an empty string, because the parts are only joined by commas and have no
// wrapper here.
std::string to_string(const Pattern& pattern) { return print<&Printer::pattern>(pattern); }

std::string to_string(const PatternElement& element) { return print<&Printer::element>(element); }

}  // namespace graphwarden::parser::ast
