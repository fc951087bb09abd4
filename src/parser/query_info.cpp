#include "parser/query_info.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "parser/builder/builder.h"
#include "parser/depth_scan.h"
#include "parser/engine.h"
#include "parser/grammar.h"
#include "parser/parse.h"
#include "parser/parse_tree.h"
#include "parser/syntax_failure.h"
#include "util/large_stack.h"
#include "util/result.h"

namespace graphwarden::parser {

namespace {

enum class Kind : uint8_t { Label, RelType, Property };

// The names of one query, read straight from its parse tree: the same names
// its syntax tree holds where the collector looks (see the header), found
// without building that tree. Each reader takes one node (an index into the
// tree's pre-order list) of the rule its name says. The walk recurses as
// deep as the parse tree nests, which the parser's own depth limit bounds.
class NameWalk {
 public:
  explicit NameWalk(const ParseTree& tree) : nodes_(tree.nodes), source_(tree.source) {
    found_.reserve(32);
  }

  // The statements of the text (children of the root `cypher` node).
  void cypher() {
    for (uint32_t s = 1; s < after(0); s = after(s)) {
      if (rule(s) != Rule::statement) continue;
      const uint32_t body = s + 1;
      if (body < after(s) && rule(body) == Rule::regular_query) regular_query(body);
    }
  }

  // The distinct names found, kind by kind, each kind in byte order.
  void take_into(QueryInfo& info) {
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    std::vector<std::string>* lists[] = {&info.labels, &info.rel_types, &info.properties};
    size_t counts[3] = {};
    for (const auto& found : found_) ++counts[static_cast<size_t>(found.first)];
    for (size_t k = 0; k < 3; ++k) lists[k]->reserve(counts[k]);
    for (const auto& [kind, name] : found_) lists[static_cast<size_t>(kind)]->emplace_back(name);
  }

 private:
  Rule rule(uint32_t i) const { return nodes_[i].rule; }
  uint32_t after(uint32_t i) const { return nodes_[i].subtree_end; }
  bool has_children(uint32_t i) const { return after(i) > i + 1; }
  std::string_view text(uint32_t i) const {
    return std::string_view(source_.data() + nodes_[i].start, nodes_[i].end - nodes_[i].start);
  }
  void add(Kind kind, uint32_t i) { found_.emplace_back(kind, text(i)); }

  // The first child of `i` with rule `r`, or 0 (the root is no one's child).
  uint32_t child_of(uint32_t i, Rule r) const {
    for (uint32_t c = i + 1; c < after(i); c = after(c)) {
      if (rule(c) == r) return c;
    }
    return 0;
  }

  // Every descendant of `i` with rule `r` (the names of a label or type
  // expression, however they nest).
  void names_below(uint32_t i, Rule r, Kind kind) {
    for (uint32_t d = i + 1; d < after(i); ++d) {
      if (rule(d) == r) add(kind, d);
    }
  }

  // regular_query: single_query ~ union_clause*
  // union_clause: "UNION" ~ "ALL"? ~ single_query
  void regular_query(uint32_t i) {
    for (uint32_t c = i + 1; c < after(i); c = after(c)) {
      if (rule(c) == Rule::single_query) {
        single_query(c);
      } else if (rule(c) == Rule::union_clause) {
        if (const uint32_t q = child_of(c, Rule::single_query)) single_query(q);
      }
    }
  }

  // single_query: multi_part_query | single_part_query, both a list of
  // clauses.
  void single_query(uint32_t i) {
    for (uint32_t part = i + 1; part < after(i); part = after(part)) {
      for (uint32_t c = part + 1; c < after(part); c = after(c)) clause(c);
    }
  }

  void clause(uint32_t i) {
    const uint32_t inner = i + 1;
    switch (rule(i)) {
      case Rule::reading_clause:
        if (!has_children(i)) return;
        if (rule(inner) == Rule::match_clause) {
          pattern_and_where(inner);
        } else if (rule(inner) == Rule::call_subquery) {
          if (const uint32_t q = child_of(inner, Rule::regular_query)) regular_query(q);
        }
        // UNWIND, CALL of a procedure and LOAD CSV name nothing.
        return;
      case Rule::updating_clause:
        if (!has_children(i)) return;
        if (rule(inner) == Rule::create_clause) {
          if (const uint32_t p = child_of(inner, Rule::pattern)) pattern(p);
        } else if (rule(inner) == Rule::merge_clause) {
          // The pattern only: ON MATCH and ON CREATE are SET clauses.
          if (const uint32_t p = child_of(inner, Rule::pattern_part)) pattern_part(p);
        }
        // SET, REMOVE, DELETE and FOREACH are not read.
        return;
      case Rule::with_clause:
        for (uint32_t c = i + 1; c < after(i); c = after(c)) {
          if (rule(c) == Rule::return_body) {
            return_items(c);
          } else if (rule(c) == Rule::where_clause) {
            expression(c);
          }
        }
        return;
      case Rule::return_clause:
        if (const uint32_t body = child_of(i, Rule::return_body)) return_items(body);
        return;
      default: return;
    }
  }

  // The items of a return body; ORDER BY, SKIP and LIMIT are not read.
  void return_items(uint32_t body) {
    const uint32_t items = child_of(body, Rule::return_items);
    if (items == 0) return;
    for (uint32_t item = items + 1; item < after(items); item = after(item)) {
      if (const uint32_t e = child_of(item, Rule::expression)) expression(e);
    }
  }

  // A node with a pattern and perhaps a where_clause: MATCH, and the bodies
  // COUNT { pattern WHERE ... } and EXISTS { pattern WHERE ... }, which are
  // read as a query of one MATCH.
  void pattern_and_where(uint32_t i) {
    for (uint32_t c = i + 1; c < after(i); c = after(c)) {
      if (rule(c) == Rule::pattern) {
        pattern(c);
      } else if (rule(c) == Rule::where_clause) {
        expression(c);
      }
    }
  }

  void pattern(uint32_t i) {
    for (uint32_t c = i + 1; c < after(i); c = after(c)) {
      if (rule(c) == Rule::pattern_part) pattern_part(c);
    }
  }

  // pattern_part: (variable ~ "=")? ~ path_selector? ~ pattern_element
  void pattern_part(uint32_t i) {
    if (const uint32_t e = child_of(i, Rule::pattern_element)) pattern_element(e);
  }

  // pattern_element: shortest_path_call | (node_pattern | quantified_path) ~ ...
  // A shortestPath wrapper in a pattern is read as the path it holds.
  void pattern_element(uint32_t i) {
    if (!has_children(i)) return;
    const uint32_t steps = rule(i + 1) == Rule::shortest_path_call ? i + 1 : i;
    for (uint32_t c = steps + 1; c < after(steps); c = after(c)) {
      switch (rule(c)) {
        case Rule::node_pattern: pattern_step(c, Rule::label_name, Kind::Label); break;
        case Rule::relationship_pattern: pattern_step(c, Rule::rel_type_name, Kind::RelType); break;
        case Rule::quantified_path:
          for (uint32_t q = c + 1; q < after(c); q = after(q)) {
            if (rule(q) == Rule::pattern_element) {
              pattern_element(q);
            } else if (rule(q) == Rule::where_clause) {
              expression(q);
            }
          }
          break;
        default: break;
      }
    }
  }

  // A node or relationship pattern: its label (type) names, however
  // written, and its property map.
  void pattern_step(uint32_t i, Rule name_rule, Kind kind) {
    for (uint32_t c = i + 1; c < after(i); c = after(c)) {
      switch (rule(c)) {
        case Rule::node_labels:
        case Rule::rel_types:
        case Rule::label_expression: names_below(c, name_rule, kind); break;
        case Rule::properties:
          if (has_children(c) && rule(c + 1) == Rule::map_literal) map_literal(c + 1, true);
          break;
        default: break;
      }
    }
  }

  // map_literal: "{" ~ (property_key_value_pair ~ ("," ~ property_key_value_pair)*)? ~ "}"
  // The keys count as property keys when `keys_count` (a pattern's property
  // map). A key written again replaces the earlier value, so only the last
  // value of each key is read.
  void map_literal(uint32_t i, bool keys_count) {
    size_t count = 0;
    for (uint32_t pair = i + 1; pair < after(i); pair = after(pair)) count += is_pair(pair);
    // Past a few keys, the pair that writes each key last is looked up.
    constexpr size_t kScanned = 16;
    std::unordered_map<std::string_view, uint32_t> last;
    if (count > kScanned) {
      for (uint32_t pair = i + 1; pair < after(i); pair = after(pair)) {
        if (is_pair(pair)) last[text(pair + 1)] = pair;
      }
    }
    for (uint32_t pair = i + 1; pair < after(i); pair = after(pair)) {
      if (!is_pair(pair)) continue;
      const std::string_view key = text(pair + 1);
      if (keys_count) add(Kind::Property, pair + 1);
      bool replaced = false;
      if (count > kScanned) {
        replaced = last[key] != pair;
      } else {
        for (uint32_t later = after(pair); later < after(i) && !replaced; later = after(later)) {
          replaced = is_pair(later) && text(later + 1) == key;
        }
      }
      const uint32_t value = after(pair + 1);
      if (!replaced && value < after(pair)) expression(value);
    }
  }
  bool is_pair(uint32_t i) const {
    return rule(i) == Rule::property_key_value_pair && has_children(i);
  }

  // The nodes of `i`'s subtree, read as expressions: one pass in written
  // order that acts on the rules which name something or hide what they
  // hold, skipping what they hold, and goes down into every other rule.
  void expression(uint32_t i) {
    const uint32_t end = after(i);
    for (uint32_t d = i; d < end;) {
      switch (rule(d)) {
        case Rule::property_lookup:
          if (has_children(d)) add(Kind::Property, d + 1);
          break;
        case Rule::map_literal: map_literal(d, false); break;
        case Rule::label_predicate:
          // Whether a predicate tests labels or a relationship type is not
          // known without the variable's binding; it is read as labels.
          names_below(d, Rule::label_name, Kind::Label);
          break;
        case Rule::map_projection: map_projection(d); break;
        case Rule::pattern_comprehension:
          // The predicate and the projection, not the pattern.
          for (uint32_t c = d + 1; c < after(d); c = after(c)) {
            if (rule(c) == Rule::expression) expression(c);
          }
          break;
        case Rule::exists_subquery:
          if (!has_children(d)) break;
          if (rule(d + 1) == Rule::regular_query) {
            regular_query(d + 1);
          } else if (child_of(d, Rule::where_clause)) {
            pattern_and_where(d);
          }
          // EXISTS { pattern } alone is a pattern inside an expression.
          break;
        case Rule::count_subquery:
        case Rule::collect_subquery:
          if (!has_children(d)) break;
          if (rule(d + 1) == Rule::regular_query) {
            regular_query(d + 1);
          } else {
            pattern_and_where(d);
          }
          break;
        case Rule::reduce_expression:
        case Rule::shortest_path_call:
        case Rule::pattern_predicate:
        case Rule::type_predicate: break;
        default: ++d; continue;
      }
      d = after(d);
    }
  }

  // map_projection: variable ~ "{" ~ (map_projection_item ~ ("," ~ map_projection_item)*)? ~ "}"
  // map_projection_item: "." ~ "*" | "." ~ property_key_name
  //                    | property_key_name ~ ":" ~ expression | variable
  void map_projection(uint32_t i) {
    for (uint32_t item = i + 1; item < after(i); item = after(item)) {
      if (rule(item) != Rule::map_projection_item || !has_children(item)) continue;
      const uint32_t first = item + 1;
      if (rule(first) != Rule::property_key_name) continue;  // a variable
      if (const uint32_t value = child_of(item, Rule::expression)) {
        expression(value);  // key: value, whose key is a map key
      } else {
        add(Kind::Property, first);  // .key
      }
    }
  }

  const std::vector<ParseNode>& nodes_;
  std::string_view source_;
  std::vector<std::pair<Kind, std::string_view>> found_;
};

// The engine's tree of `text`, or the error text inspect_query gives.
std::variant<ParseTree, std::string> parse_tree(std::string_view text, Dialect dialect) {
  auto run = dialect == Dialect::Neo4j ? run_neo4j(text)
                                       : grammar::run_cypher(text, peg::Limits{}, nullptr);
  if (auto* failure = std::get_if<SyntaxFailure>(&run)) {
    return CypherError::parse(std::move(failure->rendered)).to_string();
  }
  return std::move(std::get<ParseTree>(run));
}

QueryInfo names_of(std::variant<ParseTree, std::string> parsed) {
  QueryInfo info;
  if (auto* error = std::get_if<std::string>(&parsed)) {
    info.errors.push_back(std::move(*error));
    return info;
  }
  ParseTree& tree = std::get<ParseTree>(parsed);
  if (tree.empty()) {
    // What the parse entry points say of a run without a root node (which
    // this grammar never gives).
    info.errors.push_back(CypherError::parse("No parse result").to_string());
    return info;
  }
  info.is_valid = true;
  NameWalk walk(tree);
  walk.cypher();
  walk.take_into(info);
  peg::reuse_nodes(std::move(tree.nodes));
  return info;
}

// A text that could nest deeply: its syntax tree may be refused for its
// depth where its parse tree is not, so the syntax trees are built from the
// parse tree first, for their verdict alone, and dropped before the names
// are read.
QueryInfo inspect_deep(std::string_view text, Dialect dialect) {
  std::variant<ParseTree, std::string> parsed = parse_tree(text, dialect);
  if (const auto* tree = std::get_if<ParseTree>(&parsed); tree != nullptr && !tree->empty()) {
    builder::Builder builder;
    const Result<std::vector<ast::CypherQuery>> built = builder.build_statements(tree->root());
    if (!built) {
      const std::optional<uint32_t> offset = builder.too_deep_offset();
      return names_of(
          offset ? CypherError::parse(call_limit_failure(text, *offset).rendered).to_string()
                 : built.error().to_string());
    }
  }
  return names_of(std::move(parsed));
}

}  // namespace

QueryInfo inspect_query(std::string_view text, Dialect dialect) {
  // A text that fits a small thread builds within every depth bound of the
  // syntax tree, so whenever it parses, its tree builds: its names come
  // from the parse tree alone. Deeper texts are checked on a thread with a
  // large stack.
  const StackScan scan(text);
  if (scan.move_to_large_stack()) {
    return util::run_on_large_stack([text, dialect] { return inspect_deep(text, dialect); });
  }
  return names_of(parse_tree(text, dialect));
}

}  // namespace graphwarden::parser
