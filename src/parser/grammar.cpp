// The Cypher grammars, one definition per rule in rule order, each under its
// production. Both dialects are one rule table, written once: where the
// Neo4j dialect differs, the production shows the core's form first and the
// dialect's after "neo4j:". Notation of the productions:
//   a ~ b     seq<a, b>         (blanks and comments may stand between them)
//   a | b     choice<a, b>      (ordered)
//   e? e* e+  opt<e> star<e> plus<e>
//   &e !e     at<e> not_at<e>
//   "x" ^"x"  lit<"x"> ilit<"x"> (exact, ASCII case-insensitive)
//   a WB      seq<a, WB>        (no blanks before WB: the next character is
//                                no WORDCHAR)
//   KW("x")   kw<"x">           ^"x" in the core dialect, ^"x" WB (a whole
//                                word) in the Neo4j dialect
//   NAME      name              identifier in the core dialect, symbolic_name
//                                (any word) in the Neo4j dialect
//   ANY SOI LETTER DIGIT HEXDIGIT OCTDIGIT WORDCHAR as named.
// A rule's kind (normal, atomic, silent) comes from kRuleKinds.
//
// The Neo4j dialect reads the Cypher that Neo4j 5 accepts for reading and
// writing queries. Besides the forms above, it differs from the core in:
// - words that the core reserves may stand as names: labels, relationship
//   types, property keys, map keys, namespaces and procedure names take any
//   word; variables and aliases take any word but the few that would make
//   the text ambiguous (reserved_word); a procedure called alone needs no
//   parentheses; a pattern comprehension may name its path;
// - COUNT { } and EXISTS { } take a pattern with an optional WHERE as well
//   as a query; patterns are expressions (pattern_predicate); labels are
//   tested in expressions (label_predicate) and written as label
//   expressions (A|B, A&B, !A, %) in patterns, whose names are label names
//   in node patterns and relationship type names in relationship patterns;
// - floats with exponents and without a fraction, "+" before an operand,
//   string escapes, map projections, type predicates (IS :: T);
// - LOAD CSV, CALL (a, b) { } and ... IN TRANSACTIONS, YIELD ... WHERE,
//   path selectors (SHORTEST k, ALL SHORTEST), quantified relationships
//   (-[:R]->+, -[:R]->{1,3}) and quantified path patterns
//   (((a)-[:R]->(b)){1,3}), EXPLAIN, PROFILE and CYPHER before a query,
//   several statements separated by ";".
// Rules that keep the core's shape keep its rule name, so the builder reads
// both trees alike; the dialect's own rules come after the core's in the
// rule order and are never run by the core grammar.
#include "parser/grammar.h"

#include <type_traits>
#include <utility>

#include "parser/depth_scan.h"
#include "parser/dialect.h"
#include "parser/engine.h"
#include "parser/syntax_failure.h"
#include "parser/syntax_words.h"
#include "util/large_stack.h"

namespace graphwarden::parser::grammar {
namespace {

template <Dialect D>
struct Cypher {
  static constexpr bool kCore = D == Dialect::Core;

  // clang-format off
  struct EOI; struct WHITESPACE; struct COMMENT; struct cypher; struct statement;
  struct regular_query; struct union_clause; struct single_query; struct single_part_query;
  struct multi_part_query; struct reading_clause; struct call_subquery; struct match_clause;
  struct unwind_clause; struct in_query_call; struct standalone_call;
  struct explicit_procedure_invocation; struct procedure_name; struct yield_items; struct yield_item;
  struct procedure_result_field; struct updating_clause; struct foreach_clause; struct create_clause;
  struct merge_clause; struct on_match_or_create; struct set_clause; struct set_item;
  struct remove_clause; struct remove_item; struct delete_clause; struct with_clause;
  struct return_clause; struct return_body; struct return_items; struct return_item;
  struct order_clause; struct sort_item; struct skip_clause; struct limit_clause; struct where_clause;
  struct pattern; struct pattern_part; struct pattern_element; struct node_pattern; struct node_labels;
  struct label_name; struct relationship_pattern; struct left_arrow; struct right_arrow;
  struct rel_types; struct rel_type_name; struct range_literal; struct properties; struct expression;
  struct or_kw; struct xor_kw; struct and_kw; struct not_kw; struct or_expr; struct xor_expr;
  struct and_expr; struct not_expr; struct comparison_expr; struct comparison_op; struct add_sub_expr;
  struct mul_div_expr; struct mod_expr; struct power_expr; struct unary_expr; struct postfix_expr;
  struct null_check_op; struct postfix_op; struct property_lookup; struct subscript_op;
  struct list_slice_op; struct atom; struct parenthesized_expr; struct count_star;
  struct function_invocation; struct function_name; struct namespace_; struct reduce_expression;
  struct shortest_path_call; struct case_expression; struct list_comprehension;
  struct filter_expression; struct id_in_coll; struct quantifier_expression; struct exists_subquery;
  struct pattern_comprehension; struct count_subquery; struct collect_subquery; struct literal;
  struct integer_literal; struct float_literal; struct string_literal; struct boolean_literal;
  struct null_literal; struct list_literal; struct map_literal; struct property_key_value_pair;
  struct property_key_name; struct property_expression; struct parameter; struct variable;
  struct identifier; struct backtick_identifier; struct keyword;
  struct query_prefix; struct call_scope; struct in_transactions; struct load_csv_clause;
  struct path_selector; struct path_quantifier; template <class Name> struct label_expression;
  template <class Name> struct label_or; template <class Name> struct label_and;
  template <class Name> struct label_not; template <class Name> struct label_atom;
  struct label_predicate; struct type_predicate; struct type_name; struct pattern_predicate;
  struct map_projection; struct map_projection_item; struct symbolic_name; struct reserved_word;
  struct quantified_path;
  // clang-format on

  // The notation.
  // The skipper: WHITESPACE*, then (COMMENT WHITESPACE*)*, in one loop.
  using Skip = peg::blank_skipper;
  template <class... E>
  using seq = peg::seq<Skip, E...>;
  template <class... E>
  using choice = peg::choice<E...>;
  template <class E>
  using opt = peg::opt<E>;
  template <class E>
  using star = peg::star<Skip, E>;
  template <class E>
  using plus = peg::plus<Skip, E>;
  template <class E>
  using at = peg::at<E>;
  template <class E>
  using not_at = peg::not_at<E>;
  template <peg::Text S>
  using lit = peg::lit<S>;
  template <peg::Text S>
  using ilit = peg::ilit<S>;
  using ANY = peg::any;
  using SOI = peg::soi;
  using WB = peg::wb;
  using LETTER = peg::letter;
  using DIGIT = peg::digit;
  using HEXDIGIT = peg::hex_digit;
  using OCTDIGIT = peg::oct_digit;
  using WORDCHAR = peg::word_char;

  // The core dialect's form, or the Neo4j dialect's.
  template <class CoreForm, class Neo4jForm>
  using pick = std::conditional_t<kCore, CoreForm, Neo4jForm>;
  // ^"x" WB: a whole word.
  template <peg::Text S>
  using word = seq<ilit<S>, WB>;
  // KW("x")
  template <peg::Text S>
  using kw = pick<ilit<S>, word<S>>;
  // NAME
  using name = pick<identifier, symbolic_name>;

  // A rule definition: its name, and its body; the kind comes from the
  // table, and whether the memo keeps its outcomes from kMemoisedRules.
  template <Rule R, class Body>
  using def = peg::rule<R, rule_kind(R), Body, rule_memoised(R), rule_reentered_often(R),
                        rule_pass_through(R)>;

  // `x ~ ("," ~ x)*`, the comma list the grammar writes out many times.
  template <class E>
  using comma_list = seq<E, star<seq<lit<",">, E>>>;

  // clang-format off

  // EOI: the end of the text; consumes nothing
  struct EOI : def<Rule::EOI, peg::eoi> {};

  // WHITESPACE: " " | "\t" | "\r" | "\n"
  struct WHITESPACE : def<Rule::WHITESPACE,
      choice<lit<" ">, lit<"\t">, lit<"\r">, lit<"\n">>> {};

  // COMMENT: "//" ~ (!"\n" ~ ANY)* ~ "\n"? | "/*" ~ (!"*/" ~ ANY)* ~ "*/"
  struct COMMENT : def<Rule::COMMENT, choice<
      seq<lit<"//">, star<seq<not_at<lit<"\n">>, ANY>>, opt<lit<"\n">>>,
      seq<lit<"/*">, star<seq<not_at<lit<"*/">>, ANY>>, lit<"*/">>>> {};

  // cypher: SOI ~ statement ~ ";"? ~ EOI
  //  neo4j: SOI ~ query_prefix? ~ statement ~ (";" ~ query_prefix? ~ statement)* ~ ";"? ~ EOI
  struct cypher : def<Rule::cypher, pick<
      seq<SOI, statement, opt<lit<";">>, EOI>,
      seq<SOI, opt<query_prefix>, statement, star<seq<lit<";">, opt<query_prefix>, statement>>,
          opt<lit<";">>, EOI>>> {};

  // statement: regular_query | standalone_call
  struct statement : def<Rule::statement,
      choice<regular_query, standalone_call>> {};

  // regular_query: single_query ~ union_clause*
  struct regular_query : def<Rule::regular_query,
      seq<single_query, star<union_clause>>> {};

  // union_clause: KW("UNION") ~ KW("ALL")? ~ single_query
  struct union_clause : def<Rule::union_clause,
      seq<kw<"UNION">, opt<kw<"ALL">>, single_query>> {};

  // single_query: multi_part_query | single_part_query
  struct single_query : def<Rule::single_query,
      choice<multi_part_query, single_part_query>> {};

  // single_part_query: reading_clause+ ~ updating_clause* ~ return_clause?
  //                  | updating_clause+ ~ return_clause? | return_clause
  struct single_part_query : def<Rule::single_part_query, choice<
      seq<plus<reading_clause>, star<updating_clause>, opt<return_clause>>,
      seq<plus<updating_clause>, opt<return_clause>>,
      return_clause>> {};

  // multi_part_query: (reading_clause* ~ updating_clause* ~ with_clause)+
  //                   ~ reading_clause* ~ updating_clause* ~ return_clause?
  struct multi_part_query : def<Rule::multi_part_query, seq<
      plus<seq<star<reading_clause>, star<updating_clause>, with_clause>>,
      star<reading_clause>, star<updating_clause>, opt<return_clause>>> {};

  // reading_clause: match_clause | unwind_clause | call_subquery | in_query_call
  //          neo4j: match_clause | unwind_clause | load_csv_clause | call_subquery | in_query_call
  struct reading_clause : def<Rule::reading_clause, pick<
      choice<match_clause, unwind_clause, call_subquery, in_query_call>,
      choice<match_clause, unwind_clause, load_csv_clause, call_subquery, in_query_call>>> {};

  // call_subquery: ^"CALL" ~ "{" ~ regular_query ~ "}"
  //         neo4j: ^"CALL" WB ~ call_scope? ~ "{" ~ regular_query ~ "}" ~ in_transactions?
  struct call_subquery : def<Rule::call_subquery, pick<
      seq<ilit<"CALL">, lit<"{">, regular_query, lit<"}">>,
      seq<word<"CALL">, opt<call_scope>, lit<"{">, regular_query, lit<"}">, opt<in_transactions>>>> {};

  // match_clause: KW("OPTIONAL")? ~ KW("MATCH") ~ pattern ~ where_clause?
  struct match_clause : def<Rule::match_clause,
      seq<opt<kw<"OPTIONAL">>, kw<"MATCH">, pattern, opt<where_clause>>> {};

  // unwind_clause: KW("UNWIND") ~ expression ~ KW("AS") ~ variable
  struct unwind_clause : def<Rule::unwind_clause,
      seq<kw<"UNWIND">, expression, kw<"AS">, variable>> {};

  // in_query_call: ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
  //         neo4j: ^"CALL" WB ~ explicit_procedure_invocation
  //                ~ (^"YIELD" WB ~ ("*" | yield_items) ~ where_clause?)?
  struct in_query_call : def<Rule::in_query_call, pick<
      seq<ilit<"CALL">, explicit_procedure_invocation, opt<seq<ilit<"YIELD">, yield_items>>>,
      seq<word<"CALL">, explicit_procedure_invocation,
          opt<seq<word<"YIELD">, choice<lit<"*">, yield_items>, opt<where_clause>>>>>> {};

  // standalone_call: ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
  //           neo4j: ^"CALL" WB ~ (explicit_procedure_invocation | procedure_name)
  //                  ~ (^"YIELD" WB ~ ("*" | yield_items))?
  struct standalone_call : def<Rule::standalone_call, pick<
      seq<ilit<"CALL">, explicit_procedure_invocation, opt<seq<ilit<"YIELD">, yield_items>>>,
      seq<word<"CALL">, choice<explicit_procedure_invocation, procedure_name>,
          opt<seq<word<"YIELD">, choice<lit<"*">, yield_items>>>>>> {};

  // explicit_procedure_invocation: procedure_name ~ "(" ~ (expression ~ ("," ~ expression)*)? ~ ")"
  struct explicit_procedure_invocation : def<Rule::explicit_procedure_invocation,
      seq<procedure_name, lit<"(">, opt<comma_list<expression>>, lit<")">>> {};

  // procedure_name: NAME ~ ("." ~ NAME)*
  struct procedure_name : def<Rule::procedure_name,
      seq<name, star<seq<lit<".">, name>>>> {};

  // yield_items: yield_item ~ ("," ~ yield_item)*
  struct yield_items : def<Rule::yield_items, comma_list<yield_item>> {};

  // yield_item: (procedure_result_field ~ KW("AS"))? ~ variable
  struct yield_item : def<Rule::yield_item,
      seq<opt<seq<procedure_result_field, kw<"AS">>>, variable>> {};

  // procedure_result_field: NAME
  struct procedure_result_field : def<Rule::procedure_result_field, name> {};

  // updating_clause: create_clause | merge_clause | foreach_clause | set_clause
  //                | remove_clause | delete_clause
  struct updating_clause : def<Rule::updating_clause, choice<
      create_clause, merge_clause, foreach_clause, set_clause, remove_clause, delete_clause>> {};

  // foreach_clause: ^"FOREACH" ~ "(" ~ variable ~ KW("IN") ~ expression ~ "|" ~ updating_clause+ ~ ")"
  struct foreach_clause : def<Rule::foreach_clause, seq<
      ilit<"FOREACH">, lit<"(">, variable, kw<"IN">, expression, lit<"|">,
      plus<updating_clause>, lit<")">>> {};

  // create_clause: KW("CREATE") ~ pattern
  struct create_clause : def<Rule::create_clause, seq<kw<"CREATE">, pattern>> {};

  // merge_clause: KW("MERGE") ~ pattern_part ~ on_match_or_create*
  struct merge_clause : def<Rule::merge_clause,
      seq<kw<"MERGE">, pattern_part, star<on_match_or_create>>> {};

  // on_match_or_create: KW("ON") ~ (KW("MATCH") ~ set_clause | KW("CREATE") ~ set_clause)
  struct on_match_or_create : def<Rule::on_match_or_create, seq<
      kw<"ON">, choice<seq<kw<"MATCH">, set_clause>, seq<kw<"CREATE">, set_clause>>>> {};

  // set_clause: KW("SET") ~ set_item ~ ("," ~ set_item)*
  struct set_clause : def<Rule::set_clause, seq<kw<"SET">, comma_list<set_item>>> {};

  // set_item: property_expression ~ "=" ~ expression
  //         | variable ~ ("=" ~ expression | "+=" ~ expression | node_labels)
  struct set_item : def<Rule::set_item, choice<
      seq<property_expression, lit<"=">, expression>,
      seq<variable, choice<seq<lit<"=">, expression>, seq<lit<"+=">, expression>, node_labels>>>> {};

  // remove_clause: KW("REMOVE") ~ remove_item ~ ("," ~ remove_item)*
  struct remove_clause : def<Rule::remove_clause, seq<kw<"REMOVE">, comma_list<remove_item>>> {};

  // remove_item: variable ~ node_labels | property_expression
  struct remove_item : def<Rule::remove_item,
      choice<seq<variable, node_labels>, property_expression>> {};

  // delete_clause: KW("DETACH")? ~ KW("DELETE") ~ expression ~ ("," ~ expression)*
  struct delete_clause : def<Rule::delete_clause,
      seq<opt<kw<"DETACH">>, kw<"DELETE">, comma_list<expression>>> {};

  // with_clause: KW("WITH") ~ KW("DISTINCT")? ~ return_body ~ where_clause?
  struct with_clause : def<Rule::with_clause,
      seq<kw<"WITH">, opt<kw<"DISTINCT">>, return_body, opt<where_clause>>> {};

  // return_clause: KW("RETURN") ~ KW("DISTINCT")? ~ return_body
  struct return_clause : def<Rule::return_clause,
      seq<kw<"RETURN">, opt<kw<"DISTINCT">>, return_body>> {};

  // return_body: return_items ~ order_clause? ~ skip_clause? ~ limit_clause?
  struct return_body : def<Rule::return_body,
      seq<return_items, opt<order_clause>, opt<skip_clause>, opt<limit_clause>>> {};

  // return_items: "*" | return_item ~ ("," ~ return_item)*
  struct return_items : def<Rule::return_items, choice<lit<"*">, comma_list<return_item>>> {};

  // return_item: expression ~ (KW("AS") ~ variable)?
  struct return_item : def<Rule::return_item,
      seq<expression, opt<seq<kw<"AS">, variable>>>> {};

  // order_clause: KW("ORDER") ~ KW("BY") ~ sort_item ~ ("," ~ sort_item)*
  struct order_clause : def<Rule::order_clause,
      seq<kw<"ORDER">, kw<"BY">, comma_list<sort_item>>> {};

  // sort_item: expression ~ (^"ASCENDING" | ^"ASC" | ^"DESCENDING" | ^"DESC")?
  struct sort_item : def<Rule::sort_item, seq<expression,
      opt<choice<ilit<"ASCENDING">, ilit<"ASC">, ilit<"DESCENDING">, ilit<"DESC">>>>> {};

  // skip_clause: KW("SKIP") ~ expression
  struct skip_clause : def<Rule::skip_clause, seq<kw<"SKIP">, expression>> {};

  // limit_clause: KW("LIMIT") ~ expression
  struct limit_clause : def<Rule::limit_clause, seq<kw<"LIMIT">, expression>> {};

  // where_clause: KW("WHERE") ~ expression
  struct where_clause : def<Rule::where_clause, seq<kw<"WHERE">, expression>> {};

  // pattern: pattern_part ~ ("," ~ pattern_part)*
  struct pattern : def<Rule::pattern, comma_list<pattern_part>> {};

  // pattern_part: (variable ~ "=")? ~ pattern_element
  //        neo4j: (variable ~ "=")? ~ path_selector? ~ pattern_element
  struct pattern_part : def<Rule::pattern_part, pick<
      seq<opt<seq<variable, lit<"=">>>, pattern_element>,
      seq<opt<seq<variable, lit<"=">>>, opt<path_selector>, pattern_element>>> {};

  // pattern_element: shortest_path_call | node_pattern ~ (relationship_pattern ~ node_pattern)*
  //           neo4j: shortest_path_call
  //                | (node_pattern | quantified_path)
  //                  ~ (relationship_pattern ~ node_pattern | quantified_path ~ node_pattern?)*
  struct pattern_element : def<Rule::pattern_element, pick<
      choice<shortest_path_call, seq<node_pattern, star<seq<relationship_pattern, node_pattern>>>>,
      choice<shortest_path_call,
             seq<choice<node_pattern, quantified_path>,
                 star<choice<seq<relationship_pattern, node_pattern>,
                             seq<quantified_path, opt<node_pattern>>>>>>>> {};

  // node_pattern: "(" ~ variable? ~ node_labels? ~ properties? ~ ")"
  //        neo4j: "(" ~ variable? ~ label_expression(label_name)? ~ properties? ~ ")"
  struct node_pattern : def<Rule::node_pattern, seq<
      lit<"(">, opt<variable>, opt<pick<node_labels, label_expression<label_name>>>,
      opt<properties>, lit<")">>> {};

  // node_labels: ":" ~ label_name ~ (":" ~ label_name)*
  struct node_labels : def<Rule::node_labels,
      seq<lit<":">, label_name, star<seq<lit<":">, label_name>>>> {};

  // label_name: NAME
  struct label_name : def<Rule::label_name, peg::in_place<name>> {};

  // relationship_pattern: left_arrow? ~ ("-" ~ "[" ~ variable? ~ rel_types? ~ range_literal?
  //                       ~ properties? ~ "]" ~ "-" ~ right_arrow? | "--" ~ right_arrow?)
  //                neo4j: the same with label_expression(rel_type_name) in place of
  //                       rel_types, then ~ path_quantifier?
  using rel_detail = seq<lit<"-">, lit<"[">, opt<variable>,
      opt<pick<rel_types, label_expression<rel_type_name>>>, opt<range_literal>,
      opt<properties>, lit<"]">, lit<"-">, opt<right_arrow>>;
  using rel_body = seq<opt<left_arrow>, choice<rel_detail, seq<lit<"--">, opt<right_arrow>>>>;
  struct relationship_pattern : def<Rule::relationship_pattern, pick<
      rel_body, seq<rel_body, opt<path_quantifier>>>> {};

  // left_arrow: "<"
  struct left_arrow : def<Rule::left_arrow, lit<"<">> {};

  // right_arrow: ">"
  struct right_arrow : def<Rule::right_arrow, lit<">">> {};

  // rel_types: ":" ~ rel_type_name ~ ("|" ~ ":"? ~ rel_type_name)*
  struct rel_types : def<Rule::rel_types,
      seq<lit<":">, rel_type_name, star<seq<lit<"|">, opt<lit<":">>, rel_type_name>>>> {};

  // rel_type_name: NAME
  struct rel_type_name : def<Rule::rel_type_name, peg::in_place<name>> {};

  // range_literal: "*" ~ integer_literal? ~ (".." ~ integer_literal?)?
  struct range_literal : def<Rule::range_literal,
      seq<lit<"*">, opt<integer_literal>, opt<seq<lit<"..">, opt<integer_literal>>>>> {};

  // properties: map_literal | parameter
  struct properties : def<Rule::properties, choice<map_literal, parameter>> {};

  // expression: or_expr
  // (the levels of the chain down to the first operand are invoked in place)
  struct expression : def<Rule::expression, peg::in_place<or_expr>> {};

  // or_kw: ^"OR" WB
  struct or_kw : def<Rule::or_kw, seq<ilit<"OR">, WB>> {};

  // xor_kw: ^"XOR" WB
  struct xor_kw : def<Rule::xor_kw, seq<ilit<"XOR">, WB>> {};

  // and_kw: ^"AND" WB
  struct and_kw : def<Rule::and_kw, seq<ilit<"AND">, WB>> {};

  // not_kw: ^"NOT" WB
  struct not_kw : def<Rule::not_kw, seq<ilit<"NOT">, WB>> {};

  // or_expr: xor_expr ~ (or_kw ~ xor_expr)*
  struct or_expr : def<Rule::or_expr, seq<xor_expr, star<seq<or_kw, xor_expr>>>> {};

  // xor_expr: and_expr ~ (xor_kw ~ and_expr)*
  struct xor_expr : def<Rule::xor_expr, seq<and_expr, star<seq<xor_kw, and_expr>>>> {};

  // and_expr: not_expr ~ (and_kw ~ not_expr)*
  struct and_expr : def<Rule::and_expr, seq<not_expr, star<seq<and_kw, not_expr>>>> {};

  // not_expr: not_kw* ~ comparison_expr
  struct not_expr : def<Rule::not_expr, seq<star<not_kw>, comparison_expr>> {};

  // comparison_expr: add_sub_expr ~ (comparison_op ~ add_sub_expr)*
  struct comparison_expr : def<Rule::comparison_expr,
      seq<add_sub_expr, star<seq<comparison_op, add_sub_expr>>>> {};

  // comparison_op: "<=" | ">=" | "<>" | "<" | ">" | "=~" | "=" | ^"IN" WB
  //              | ^"STARTS" ~ ^"WITH" WB | ^"ENDS" ~ ^"WITH" WB | ^"CONTAINS" WB
  struct comparison_op : def<Rule::comparison_op, choice<
      lit<"<=">, lit<">=">, lit<"<>">, lit<"<">, lit<">">, lit<"=~">, lit<"=">,
      seq<ilit<"IN">, WB>,
      seq<ilit<"STARTS">, ilit<"WITH">, WB>,
      seq<ilit<"ENDS">, ilit<"WITH">, WB>,
      seq<ilit<"CONTAINS">, WB>>> {};

  // add_sub_expr: mul_div_expr ~ (("+" | "-") ~ mul_div_expr)*
  struct add_sub_expr : def<Rule::add_sub_expr,
      seq<mul_div_expr, star<seq<choice<lit<"+">, lit<"-">>, mul_div_expr>>>> {};

  // mul_div_expr: mod_expr ~ (("*" | "/") ~ mod_expr)*
  struct mul_div_expr : def<Rule::mul_div_expr,
      seq<mod_expr, star<seq<choice<lit<"*">, lit<"/">>, mod_expr>>>> {};

  // mod_expr: power_expr ~ ("%" ~ power_expr)*
  struct mod_expr : def<Rule::mod_expr, seq<power_expr, star<seq<lit<"%">, power_expr>>>> {};

  // power_expr: unary_expr ~ ("^" ~ unary_expr)*
  struct power_expr : def<Rule::power_expr, seq<unary_expr, star<seq<lit<"^">, unary_expr>>>> {};

  // unary_expr: "-"? ~ postfix_expr
  //      neo4j: ("-" | "+")? ~ postfix_expr
  struct unary_expr : def<Rule::unary_expr, pick<
      seq<opt<lit<"-">>, postfix_expr>,
      seq<opt<choice<lit<"-">, lit<"+">>>, postfix_expr>>> {};

  // postfix_expr: atom ~ postfix_op*
  struct postfix_expr : def<Rule::postfix_expr, seq<atom, star<postfix_op>>> {};

  // null_check_op: ^"IS" ~ WHITESPACE+ ~ (^"NOT" ~ WHITESPACE+ ~ ^"NULL" WB | ^"NULL" WB)
  struct null_check_op : def<Rule::null_check_op, seq<
      ilit<"IS">, plus<WHITESPACE>,
      choice<seq<ilit<"NOT">, plus<WHITESPACE>, ilit<"NULL">, WB>, seq<ilit<"NULL">, WB>>>> {};

  // postfix_op: null_check_op | property_lookup | subscript_op | list_slice_op
  //      neo4j: null_check_op | type_predicate | property_lookup | label_predicate
  //           | subscript_op | list_slice_op
  struct postfix_op : def<Rule::postfix_op, pick<
      choice<null_check_op, property_lookup, subscript_op, list_slice_op>,
      choice<null_check_op, type_predicate, property_lookup, label_predicate, subscript_op,
             list_slice_op>>> {};

  // property_lookup: "." ~ property_key_name
  struct property_lookup : def<Rule::property_lookup, seq<lit<".">, property_key_name>> {};

  // subscript_op: "[" ~ expression ~ "]"
  struct subscript_op : def<Rule::subscript_op, seq<lit<"[">, expression, lit<"]">>> {};

  // list_slice_op: "[" ~ expression? ~ ".." ~ expression? ~ "]"
  struct list_slice_op : def<Rule::list_slice_op,
      seq<lit<"[">, opt<expression>, lit<"..">, opt<expression>, lit<"]">>> {};

  // atom: reduce_expression | shortest_path_call | literal | parameter | case_expression
  //     | pattern_comprehension | list_comprehension | quantifier_expression
  //     | exists_subquery | count_subquery | collect_subquery | count_star
  //     | function_invocation | variable | parenthesized_expr
  // neo4j: the same with map_projection | pattern_predicate before variable
  // (function_invocation invoked only where "(" follows the function name)
  template <class... Rest>
  using atom_of = choice<
      reduce_expression, shortest_path_call, literal, parameter, case_expression,
      pattern_comprehension, list_comprehension, quantifier_expression,
      exists_subquery, count_subquery, collect_subquery, count_star,
      peg::call_ahead<function_invocation>, Rest...>;
  struct atom : def<Rule::atom, pick<
      atom_of<variable, parenthesized_expr>,
      atom_of<map_projection, pattern_predicate, variable, parenthesized_expr>>> {};

  // parenthesized_expr: "(" ~ expression ~ ")"
  struct parenthesized_expr : def<Rule::parenthesized_expr,
      seq<lit<"(">, expression, lit<")">>> {};

  // count_star: ^"COUNT" ~ "(" ~ "*" ~ ")"
  struct count_star : def<Rule::count_star,
      seq<ilit<"COUNT">, lit<"(">, lit<"*">, lit<")">>> {};

  // function_invocation: function_name ~ "(" ~ KW("DISTINCT")? ~ (expression ~ ("," ~ expression)*)? ~ ")"
  struct function_invocation : def<Rule::function_invocation, seq<
      function_name, lit<"(">, opt<kw<"DISTINCT">>, opt<comma_list<expression>>, lit<")">>> {};

  // function_name: namespace? ~ (LETTER | "_") ~ WORDCHAR*
  struct function_name : def<Rule::function_name,
      seq<opt<namespace_>, choice<LETTER, lit<"_">>, star<WORDCHAR>>> {};

  // namespace: (NAME ~ ".")+
  struct namespace_ : def<Rule::namespace_, plus<seq<name, lit<".">>>> {};

  // reduce_expression: ^"REDUCE" ~ "(" ~ variable ~ "=" ~ expression ~ "," ~ variable
  //                    ~ KW("IN") ~ expression ~ "|" ~ expression ~ ")"
  struct reduce_expression : def<Rule::reduce_expression, seq<
      ilit<"REDUCE">, lit<"(">, variable, lit<"=">, expression, lit<",">, variable,
      kw<"IN">, expression, lit<"|">, expression, lit<")">>> {};

  // shortest_path_call: (^"allShortestPaths" | ^"shortestPath") ~ "(" ~ node_pattern
  //                     ~ (relationship_pattern ~ node_pattern)* ~ ")"
  struct shortest_path_call : def<Rule::shortest_path_call, seq<
      choice<ilit<"allShortestPaths">, ilit<"shortestPath">>, lit<"(">, node_pattern,
      star<seq<relationship_pattern, node_pattern>>, lit<")">>> {};

  // case_expression: KW("CASE") ~ expression? ~ (KW("WHEN") ~ expression ~ KW("THEN") ~ expression)+
  //                  ~ (KW("ELSE") ~ expression)? ~ KW("END")
  struct case_expression : def<Rule::case_expression, seq<
      kw<"CASE">, opt<expression>,
      plus<seq<kw<"WHEN">, expression, kw<"THEN">, expression>>,
      opt<seq<kw<"ELSE">, expression>>, kw<"END">>> {};

  // list_comprehension: "[" ~ filter_expression ~ ("|" ~ expression)? ~ "]"
  struct list_comprehension : def<Rule::list_comprehension,
      seq<lit<"[">, filter_expression, opt<seq<lit<"|">, expression>>, lit<"]">>> {};

  // filter_expression: id_in_coll ~ (KW("WHERE") ~ expression)?
  struct filter_expression : def<Rule::filter_expression,
      seq<id_in_coll, opt<seq<kw<"WHERE">, expression>>>> {};

  // id_in_coll: variable ~ KW("IN") ~ expression
  struct id_in_coll : def<Rule::id_in_coll, seq<variable, kw<"IN">, expression>> {};

  // quantifier_expression: (^"ALL" | ^"ANY" | ^"NONE" | ^"SINGLE") ~ "(" ~ filter_expression ~ ")"
  struct quantifier_expression : def<Rule::quantifier_expression, seq<
      choice<ilit<"ALL">, ilit<"ANY">, ilit<"NONE">, ilit<"SINGLE">>,
      lit<"(">, filter_expression, lit<")">>> {};

  // The body of COUNT { } and EXISTS { } in the Neo4j dialect:
  //   regular_query | pattern ~ where_clause?
  using subquery_body = choice<regular_query, seq<pattern, opt<where_clause>>>;

  // exists_subquery: ^"EXISTS" ~ "{" ~ pattern ~ "}"
  //           neo4j: ^"EXISTS" ~ "{" ~ (regular_query | pattern ~ where_clause?) ~ "}"
  struct exists_subquery : def<Rule::exists_subquery,
      seq<ilit<"EXISTS">, lit<"{">, pick<pattern, subquery_body>, lit<"}">>> {};

  // pattern_comprehension: "[" ~ pattern_element ~ (KW("WHERE") ~ expression)? ~ "|" ~ expression ~ "]"
  //                 neo4j: "[" ~ (variable ~ "=")? ~ pattern_element ~ ...
  using comprehension_rest = seq<pattern_element, opt<seq<kw<"WHERE">, expression>>,
                                 lit<"|">, expression, lit<"]">>;
  struct pattern_comprehension : def<Rule::pattern_comprehension, pick<
      seq<lit<"[">, comprehension_rest>,
      seq<lit<"[">, opt<seq<variable, lit<"=">>>, comprehension_rest>>> {};

  // count_subquery: ^"COUNT" ~ "{" ~ regular_query ~ "}"
  //          neo4j: ^"COUNT" ~ "{" ~ (regular_query | pattern ~ where_clause?) ~ "}"
  struct count_subquery : def<Rule::count_subquery,
      seq<ilit<"COUNT">, lit<"{">, pick<regular_query, subquery_body>, lit<"}">>> {};

  // collect_subquery: ^"COLLECT" ~ "{" ~ regular_query ~ "}"
  struct collect_subquery : def<Rule::collect_subquery,
      seq<ilit<"COLLECT">, lit<"{">, regular_query, lit<"}">>> {};

  // literal: float_literal | integer_literal | string_literal | boolean_literal
  //        | null_literal | list_literal | map_literal
  struct literal : def<Rule::literal, choice<
      float_literal, integer_literal, string_literal, boolean_literal,
      null_literal, list_literal, map_literal>> {};

  // integer_literal: "0x" ~ HEXDIGIT+ | "0o" ~ OCTDIGIT+ | DIGIT+
  struct integer_literal : def<Rule::integer_literal, choice<
      seq<lit<"0x">, plus<HEXDIGIT>>, seq<lit<"0o">, plus<OCTDIGIT>>, plus<DIGIT>>> {};

  // float_literal: DIGIT+ ~ "." ~ DIGIT* ~ exponent?
  //         neo4j: (DIGIT+ ~ "." ~ DIGIT+ | "." ~ DIGIT+) ~ exponent? | DIGIT+ ~ exponent
  //   where exponent = ("e" | "E") ~ ("+" | "-")? ~ DIGIT+; in the Neo4j dialect a dot
  //   needs digits after it, so "xs[0..2]" is a slice.
  using exponent = seq<choice<lit<"e">, lit<"E">>, opt<choice<lit<"+">, lit<"-">>>, plus<DIGIT>>;
  struct float_literal : def<Rule::float_literal, pick<
      seq<plus<DIGIT>, lit<".">, star<DIGIT>, opt<exponent>>,
      choice<seq<choice<seq<plus<DIGIT>, lit<".">, plus<DIGIT>>, seq<lit<".">, plus<DIGIT>>>,
                 opt<exponent>>,
             seq<plus<DIGIT>, exponent>>>> {};

  // string_literal: "\"" ~ (!"\"" ~ ANY)* ~ "\"" | "'" ~ (!"'" ~ ANY)* ~ "'"
  //          neo4j: "\"" ~ ("\\" ~ ANY | !"\"" ~ ANY)* ~ "\"" | "'" ~ ("\\" ~ ANY | !"'" ~ ANY)* ~ "'"
  template <peg::Text Q>
  using quoted_char = pick<seq<not_at<lit<Q>>, ANY>,
                           choice<seq<lit<"\\">, ANY>, seq<not_at<lit<Q>>, ANY>>>;
  struct string_literal : def<Rule::string_literal, choice<
      seq<lit<"\"">, star<quoted_char<"\"">>, lit<"\"">>,
      seq<lit<"'">, star<quoted_char<"'">>, lit<"'">>>> {};

  // boolean_literal: ^"TRUE" | ^"FALSE"
  //           neo4j: (^"TRUE" | ^"FALSE") WB
  struct boolean_literal : def<Rule::boolean_literal, pick<
      choice<ilit<"TRUE">, ilit<"FALSE">>,
      seq<choice<ilit<"TRUE">, ilit<"FALSE">>, WB>>> {};

  // null_literal: KW("NULL")
  struct null_literal : def<Rule::null_literal, kw<"NULL">> {};

  // list_literal: "[" ~ (expression ~ ("," ~ expression)*)? ~ "]"
  struct list_literal : def<Rule::list_literal,
      seq<lit<"[">, opt<comma_list<expression>>, lit<"]">>> {};

  // map_literal: "{" ~ (property_key_value_pair ~ ("," ~ property_key_value_pair)*)? ~ "}"
  struct map_literal : def<Rule::map_literal,
      seq<lit<"{">, opt<comma_list<property_key_value_pair>>, lit<"}">>> {};

  // property_key_value_pair: property_key_name ~ ":" ~ expression
  struct property_key_value_pair : def<Rule::property_key_value_pair,
      seq<property_key_name, lit<":">, expression>> {};

  // property_key_name: NAME
  struct property_key_name : def<Rule::property_key_name, peg::in_place<name>> {};

  // property_expression: variable ~ property_lookup+
  //               neo4j: (variable | "(" ~ variable ~ ")") ~ property_lookup+
  struct property_expression : def<Rule::property_expression, seq<
      pick<variable, choice<variable, seq<lit<"(">, variable, lit<")">>>>,
      plus<property_lookup>>> {};

  // parameter: "$" ~ ((LETTER | "_") ~ WORDCHAR* | DIGIT+)
  struct parameter : def<Rule::parameter, seq<
      lit<"$">, choice<seq<choice<LETTER, lit<"_">>, star<WORDCHAR>>, plus<DIGIT>>>> {};

  // variable: identifier
  struct variable : def<Rule::variable, peg::in_place<identifier>> {};

  // identifier: !keyword ~ (LETTER | "_") ~ WORDCHAR* | backtick_identifier
  //      neo4j: !reserved_word ~ (LETTER | "_") ~ WORDCHAR* | backtick_identifier
  struct identifier : def<Rule::identifier, choice<
      peg::name_unless<Skip, pick<keyword, reserved_word>>, backtick_identifier>> {};

  // backtick_identifier: "`" ~ (!"`" ~ ANY)* ~ "`"
  struct backtick_identifier : def<Rule::backtick_identifier,
      seq<lit<"`">, star<seq<not_at<lit<"`">>, ANY>>, lit<"`">>> {};

  // keyword: (^"ALL" | ^"AND" | ... | ^"YIELD") WB, the words of keyword_words
  struct keyword : def<Rule::keyword, peg::iwords_whole<keyword_words>> {};

  // The Neo4j dialect's own rules.

  // query_prefix: (^"EXPLAIN" WB | ^"PROFILE" WB
  //               | ^"CYPHER" WB ~ (DIGIT+ ~ ("." ~ DIGIT+)? | symbolic_name ~ "=" ~ symbolic_name)*)+
  struct query_prefix : def<Rule::query_prefix, plus<choice<
      word<"EXPLAIN">, word<"PROFILE">,
      seq<word<"CYPHER">, star<choice<
          seq<plus<DIGIT>, opt<seq<lit<".">, plus<DIGIT>>>>,
          seq<symbolic_name, lit<"=">, symbolic_name>>>>>>> {};

  // call_scope: "(" ~ ("*" | variable ~ ("," ~ variable)*)? ~ ")"
  struct call_scope : def<Rule::call_scope,
      seq<lit<"(">, opt<choice<lit<"*">, comma_list<variable>>>, lit<")">>> {};

  // in_transactions: ^"IN" WB ~ (expression? ~ ^"CONCURRENT" WB)? ~ ^"TRANSACTIONS" WB
  //                  ~ (^"OF" WB ~ expression ~ (^"ROWS" | ^"ROW") WB)?
  //                  ~ (^"ON" WB ~ ^"ERROR" WB ~ (^"CONTINUE" | ^"BREAK" | ^"FAIL") WB)?
  //                  ~ (^"REPORT" WB ~ ^"STATUS" WB ~ ^"AS" WB ~ variable)?
  struct in_transactions : def<Rule::in_transactions, seq<
      word<"IN">, opt<seq<opt<expression>, word<"CONCURRENT">>>, word<"TRANSACTIONS">,
      opt<seq<word<"OF">, expression, choice<word<"ROWS">, word<"ROW">>>>,
      opt<seq<word<"ON">, word<"ERROR">, choice<word<"CONTINUE">, word<"BREAK">, word<"FAIL">>>>,
      opt<seq<word<"REPORT">, word<"STATUS">, word<"AS">, variable>>>> {};

  // load_csv_clause: ^"LOAD" WB ~ ^"CSV" WB ~ (^"WITH" WB ~ ^"HEADERS" WB)? ~ ^"FROM" WB
  //                  ~ expression ~ ^"AS" WB ~ variable ~ (^"FIELDTERMINATOR" WB ~ string_literal)?
  struct load_csv_clause : def<Rule::load_csv_clause, seq<
      word<"LOAD">, word<"CSV">, opt<seq<word<"WITH">, word<"HEADERS">>>, word<"FROM">,
      expression, word<"AS">, variable, opt<seq<word<"FIELDTERMINATOR">, string_literal>>>> {};

  // path_selector: (^"ALL" WB ~ ^"SHORTEST" WB | ^"ANY" WB ~ ^"SHORTEST" WB
  //                | ^"SHORTEST" WB ~ integer_literal? ~ (^"GROUPS" | ^"GROUP") WB?
  //                | ^"ALL" WB | ^"ANY" WB ~ integer_literal?) ~ (^"PATHS" | ^"PATH") WB?
  struct path_selector : def<Rule::path_selector, seq<
      choice<seq<word<"ALL">, word<"SHORTEST">>, seq<word<"ANY">, word<"SHORTEST">>,
             seq<word<"SHORTEST">, opt<integer_literal>, opt<choice<word<"GROUPS">, word<"GROUP">>>>,
             word<"ALL">, seq<word<"ANY">, opt<integer_literal>>>,
      opt<choice<word<"PATHS">, word<"PATH">>>>> {};

  // path_quantifier: "+" | "*" | "{" ~ integer_literal? ~ "," ~ integer_literal? ~ "}"
  //                | "{" ~ integer_literal ~ "}"
  struct path_quantifier : def<Rule::path_quantifier, choice<
      lit<"+">, lit<"*">,
      seq<lit<"{">, opt<integer_literal>, lit<",">, opt<integer_literal>, lit<"}">>,
      seq<lit<"{">, integer_literal, lit<"}">>>> {};

  // The label expression rules take the rule of their names: label_name in
  // node patterns and predicates, rel_type_name in relationship patterns.

  // label_expression(N): ":" ~ label_or(N)
  template <class Name>
  struct label_expression : def<Rule::label_expression, seq<lit<":">, label_or<Name>>> {};

  // label_or(N): label_and(N) ~ ("|" ~ ":"? ~ label_and(N) ~ !("." | "(" | "["))*
  //   (a name followed by one of those starts an expression, as in
  //   [x IN xs WHERE x:A | x.name])
  template <class Name>
  struct label_or : def<Rule::label_or, seq<label_and<Name>, star<seq<
      lit<"|">, opt<lit<":">>, label_and<Name>, not_at<choice<lit<".">, lit<"(">, lit<"[">>>>>>> {};

  // label_and(N): label_not(N) ~ (("&" | ":") ~ label_not(N))*
  template <class Name>
  struct label_and : def<Rule::label_and,
      seq<label_not<Name>, star<seq<choice<lit<"&">, lit<":">>, label_not<Name>>>>> {};

  // label_not(N): "!"* ~ label_atom(N)
  template <class Name>
  struct label_not : def<Rule::label_not, seq<star<lit<"!">>, label_atom<Name>>> {};

  // label_atom(N): "%" | "(" ~ label_or(N) ~ ")" | N
  template <class Name>
  struct label_atom : def<Rule::label_atom,
      choice<lit<"%">, seq<lit<"(">, label_or<Name>, lit<")">>, Name>> {};

  // label_predicate: ":" ~ label_and(label_name) ~ ("|" ~ ":"? ~ label_and(label_name)
  //                  ~ !("." | "(" | "[" | "]"))*
  //   (label_or, except that a name before "]" ends the predicate: in
  //   [x IN xs WHERE x:A | x] the "| x" is the projection)
  struct label_predicate : def<Rule::label_predicate, seq<lit<":">, label_and<label_name>, star<seq<
      lit<"|">, opt<lit<":">>, label_and<label_name>,
      not_at<choice<lit<".">, lit<"(">, lit<"[">, lit<"]">>>>>>> {};

  // type_predicate: (^"IS" WB ~ (^"NOT" WB)? ~ ("::" | ^"TYPED" WB) | "::") ~ type_name
  struct type_predicate : def<Rule::type_predicate, seq<
      choice<seq<word<"IS">, opt<word<"NOT">>, choice<lit<"::">, word<"TYPED">>>, lit<"::">>,
      type_name>> {};

  // type_name: type_term ~ ("|" ~ type_term)*, where
  //   type_term = ((^"LIST" | ^"ARRAY") ~ "<" ~ type_name ~ ">" | type_word+) ~ (^"NOT" WB ~ ^"NULL" WB)?
  //   type_word = (^"ANY" | ^"BOOLEAN" | ... | ^"ZONED") WB
  using type_word = seq<peg::iwords<
      "ANY", "ARRAY", "BOOLEAN", "BOOL", "DATETIME", "DATE", "DURATION", "EDGE", "FLOAT", "INTEGER",
      "INT", "LOCAL", "MAP", "NODE", "NOTHING", "NULL", "PATHS", "PATH", "POINT", "PROPERTY",
      "RELATIONSHIP", "SIGNED", "STRING", "TIMEZONE", "TIME", "VALUE", "VARCHAR", "VERTEX",
      "WITHOUT", "ZONED">, WB>;
  using type_term = seq<
      choice<seq<choice<ilit<"LIST">, ilit<"ARRAY">>, lit<"<">, type_name, lit<">">>, plus<type_word>>,
      opt<seq<word<"NOT">, word<"NULL">>>>;
  struct type_name : def<Rule::type_name, seq<type_term, star<seq<lit<"|">, type_term>>>> {};

  // pattern_predicate: node_pattern ~ (relationship_pattern ~ node_pattern)+
  struct pattern_predicate : def<Rule::pattern_predicate,
      seq<node_pattern, plus<seq<relationship_pattern, node_pattern>>>> {};

  // map_projection: variable ~ "{" ~ (map_projection_item ~ ("," ~ map_projection_item)*)? ~ "}"
  struct map_projection : def<Rule::map_projection,
      seq<variable, lit<"{">, opt<comma_list<map_projection_item>>, lit<"}">>> {};

  // map_projection_item: "." ~ "*" | "." ~ property_key_name
  //                    | property_key_name ~ ":" ~ expression | variable
  struct map_projection_item : def<Rule::map_projection_item, choice<
      seq<lit<".">, lit<"*">>, seq<lit<".">, property_key_name>,
      seq<property_key_name, lit<":">, expression>, variable>> {};

  // symbolic_name: (LETTER | "_") ~ WORDCHAR* | backtick_identifier
  struct symbolic_name : def<Rule::symbolic_name, choice<
      seq<choice<LETTER, lit<"_">>, star<WORDCHAR>>, backtick_identifier>> {};

  // reserved_word: (^"AND" | ^"ASCENDING" | ... | ^"YIELD") WB, the words that may
  // not be variables, longer words before their prefixes
  struct reserved_word : def<Rule::reserved_word, peg::iwords_whole<peg::iwords<
      "AND", "ASCENDING", "ASC", "AS", "BY", "CALL", "CASE", "CONTAINS", "CREATE", "DELETE",
      "DESCENDING", "DESC", "DETACH", "DISTINCT", "ELSE", "ENDS", "FALSE", "FOREACH", "IN", "IS",
      "LIMIT", "LOAD", "MATCH", "MERGE", "NOT", "NULL", "ON", "OPTIONAL", "OR", "REMOVE",
      "RETURN", "SET", "SKIP", "STARTS", "THEN", "TRUE", "UNION", "UNWIND", "WHEN", "WHERE",
      "WITH", "XOR", "YIELD">>> {};

  // quantified_path: "(" ~ pattern_element ~ where_clause? ~ ")" ~ path_quantifier
  struct quantified_path : def<Rule::quantified_path,
      seq<lit<"(">, pattern_element, opt<where_clause>, lit<")">, path_quantifier>> {};

  // clang-format on
};

using CoreCypher = Cypher<Dialect::Core>;
using Neo4jCypher = Cypher<Dialect::Neo4j>;

}  // namespace

std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text, const peg::Limits& limits,
                                                  peg::RunStats* stats) {
  return peg::run<CoreCypher::cypher>(text, limits, stats);
}

namespace {

// The Neo4j dialect words its failures in Cypher's words.
std::variant<ParseTree, SyntaxFailure> neo4j_result(std::string_view text,
                                                    std::variant<ParseTree, SyntaxFailure> result) {
  if (auto* failure = std::get_if<SyntaxFailure>(&result)) {
    return in_cypher_words(text, std::move(*failure));
  }
  return result;
}

}  // namespace

std::variant<ParseTree, SyntaxFailure> run_neo4j(std::string_view text, const peg::Limits& limits,
                                                 peg::RunStats* stats) {
  return neo4j_result(text, peg::run<Neo4jCypher::cypher>(text, limits, stats));
}

}  // namespace graphwarden::parser::grammar

namespace graphwarden::parser {

std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text) {
  if (!must_move_to_large_stack(text)) return peg::run<grammar::CoreCypher::cypher>(text);
  return util::run_on_large_stack([text] { return peg::run<grammar::CoreCypher::cypher>(text); });
}

std::variant<ParseTree, SyntaxFailure> run_neo4j(std::string_view text) {
  if (!must_move_to_large_stack(text)) return grammar::run_neo4j(text, peg::Limits{}, nullptr);
  return util::run_on_large_stack(
      [text] { return grammar::run_neo4j(text, peg::Limits{}, nullptr); });
}

}  // namespace graphwarden::parser
