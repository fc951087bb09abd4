// The Cypher grammar, one definition per rule in rule order, each under its
// production. Notation of the productions:
//   a ~ b     seq<a, b>         (blanks and comments may stand between them)
//   a | b     choice<a, b>      (ordered)
//   e? e* e+  opt<e> star<e> plus<e>
//   &e !e     at<e> not_at<e>
//   "x" ^"x"  lit<"x"> ilit<"x"> (exact, ASCII case-insensitive)
//   a WB      seq<a, WB>        (no blanks before WB: the next character is
//                                no WORDCHAR)
//   ANY SOI LETTER DIGIT HEXDIGIT OCTDIGIT WORDCHAR as named.
// A rule's kind (normal, atomic, silent) comes from kRuleKinds.
#include "parser/grammar.h"

#include "parser/depth_scan.h"
#include "parser/engine.h"
#include "parser/syntax_failure.h"
#include "util/large_stack.h"

namespace graphwarden::parser::grammar {
namespace {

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
// clang-format on

// The notation.
using Skip = peg::skipper<WHITESPACE, COMMENT>;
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

// A rule definition: its name, and its body; the kind comes from the table,
// and whether the memo keeps its outcomes from kMemoisedRules.
template <Rule R, class Body>
using def = peg::rule<R, rule_kind(R), Body, rule_memoised(R), rule_reentered_often(R)>;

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
struct cypher : def<Rule::cypher,
    seq<SOI, statement, opt<lit<";">>, EOI>> {};

// statement: regular_query | standalone_call
struct statement : def<Rule::statement,
    choice<regular_query, standalone_call>> {};

// regular_query: single_query ~ union_clause*
struct regular_query : def<Rule::regular_query,
    seq<single_query, star<union_clause>>> {};

// union_clause: ^"UNION" ~ ^"ALL"? ~ single_query
struct union_clause : def<Rule::union_clause,
    seq<ilit<"UNION">, opt<ilit<"ALL">>, single_query>> {};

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
struct reading_clause : def<Rule::reading_clause,
    choice<match_clause, unwind_clause, call_subquery, in_query_call>> {};

// call_subquery: ^"CALL" ~ "{" ~ regular_query ~ "}"
struct call_subquery : def<Rule::call_subquery,
    seq<ilit<"CALL">, lit<"{">, regular_query, lit<"}">>> {};

// match_clause: ^"OPTIONAL"? ~ ^"MATCH" ~ pattern ~ where_clause?
struct match_clause : def<Rule::match_clause,
    seq<opt<ilit<"OPTIONAL">>, ilit<"MATCH">, pattern, opt<where_clause>>> {};

// unwind_clause: ^"UNWIND" ~ expression ~ ^"AS" ~ variable
struct unwind_clause : def<Rule::unwind_clause,
    seq<ilit<"UNWIND">, expression, ilit<"AS">, variable>> {};

// in_query_call: ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
struct in_query_call : def<Rule::in_query_call,
    seq<ilit<"CALL">, explicit_procedure_invocation, opt<seq<ilit<"YIELD">, yield_items>>>> {};

// standalone_call: ^"CALL" ~ explicit_procedure_invocation ~ (^"YIELD" ~ yield_items)?
struct standalone_call : def<Rule::standalone_call,
    seq<ilit<"CALL">, explicit_procedure_invocation, opt<seq<ilit<"YIELD">, yield_items>>>> {};

// explicit_procedure_invocation: procedure_name ~ "(" ~ (expression ~ ("," ~ expression)*)? ~ ")"
struct explicit_procedure_invocation : def<Rule::explicit_procedure_invocation,
    seq<procedure_name, lit<"(">, opt<comma_list<expression>>, lit<")">>> {};

// procedure_name: identifier ~ ("." ~ identifier)*
struct procedure_name : def<Rule::procedure_name,
    seq<identifier, star<seq<lit<".">, identifier>>>> {};

// yield_items: yield_item ~ ("," ~ yield_item)*
struct yield_items : def<Rule::yield_items, comma_list<yield_item>> {};

// yield_item: (procedure_result_field ~ ^"AS")? ~ variable
struct yield_item : def<Rule::yield_item,
    seq<opt<seq<procedure_result_field, ilit<"AS">>>, variable>> {};

// procedure_result_field: identifier
struct procedure_result_field : def<Rule::procedure_result_field, identifier> {};

// updating_clause: create_clause | merge_clause | foreach_clause | set_clause
//                | remove_clause | delete_clause
struct updating_clause : def<Rule::updating_clause, choice<
    create_clause, merge_clause, foreach_clause, set_clause, remove_clause, delete_clause>> {};

// foreach_clause: ^"FOREACH" ~ "(" ~ variable ~ ^"IN" ~ expression ~ "|" ~ updating_clause+ ~ ")"
struct foreach_clause : def<Rule::foreach_clause, seq<
    ilit<"FOREACH">, lit<"(">, variable, ilit<"IN">, expression, lit<"|">,
    plus<updating_clause>, lit<")">>> {};

// create_clause: ^"CREATE" ~ pattern
struct create_clause : def<Rule::create_clause, seq<ilit<"CREATE">, pattern>> {};

// merge_clause: ^"MERGE" ~ pattern_part ~ on_match_or_create*
struct merge_clause : def<Rule::merge_clause,
    seq<ilit<"MERGE">, pattern_part, star<on_match_or_create>>> {};

// on_match_or_create: ^"ON" ~ (^"MATCH" ~ set_clause | ^"CREATE" ~ set_clause)
struct on_match_or_create : def<Rule::on_match_or_create, seq<
    ilit<"ON">, choice<seq<ilit<"MATCH">, set_clause>, seq<ilit<"CREATE">, set_clause>>>> {};

// set_clause: ^"SET" ~ set_item ~ ("," ~ set_item)*
struct set_clause : def<Rule::set_clause, seq<ilit<"SET">, comma_list<set_item>>> {};

// set_item: property_expression ~ "=" ~ expression
//         | variable ~ ("=" ~ expression | "+=" ~ expression | node_labels)
struct set_item : def<Rule::set_item, choice<
    seq<property_expression, lit<"=">, expression>,
    seq<variable, choice<seq<lit<"=">, expression>, seq<lit<"+=">, expression>, node_labels>>>> {};

// remove_clause: ^"REMOVE" ~ remove_item ~ ("," ~ remove_item)*
struct remove_clause : def<Rule::remove_clause, seq<ilit<"REMOVE">, comma_list<remove_item>>> {};

// remove_item: variable ~ node_labels | property_expression
struct remove_item : def<Rule::remove_item,
    choice<seq<variable, node_labels>, property_expression>> {};

// delete_clause: ^"DETACH"? ~ ^"DELETE" ~ expression ~ ("," ~ expression)*
struct delete_clause : def<Rule::delete_clause,
    seq<opt<ilit<"DETACH">>, ilit<"DELETE">, comma_list<expression>>> {};

// with_clause: ^"WITH" ~ ^"DISTINCT"? ~ return_body ~ where_clause?
struct with_clause : def<Rule::with_clause,
    seq<ilit<"WITH">, opt<ilit<"DISTINCT">>, return_body, opt<where_clause>>> {};

// return_clause: ^"RETURN" ~ ^"DISTINCT"? ~ return_body
struct return_clause : def<Rule::return_clause,
    seq<ilit<"RETURN">, opt<ilit<"DISTINCT">>, return_body>> {};

// return_body: return_items ~ order_clause? ~ skip_clause? ~ limit_clause?
struct return_body : def<Rule::return_body,
    seq<return_items, opt<order_clause>, opt<skip_clause>, opt<limit_clause>>> {};

// return_items: "*" | return_item ~ ("," ~ return_item)*
struct return_items : def<Rule::return_items, choice<lit<"*">, comma_list<return_item>>> {};

// return_item: expression ~ (^"AS" ~ variable)?
struct return_item : def<Rule::return_item,
    seq<expression, opt<seq<ilit<"AS">, variable>>>> {};

// order_clause: ^"ORDER" ~ ^"BY" ~ sort_item ~ ("," ~ sort_item)*
struct order_clause : def<Rule::order_clause,
    seq<ilit<"ORDER">, ilit<"BY">, comma_list<sort_item>>> {};

// sort_item: expression ~ (^"ASCENDING" | ^"ASC" | ^"DESCENDING" | ^"DESC")?
struct sort_item : def<Rule::sort_item, seq<expression,
    opt<choice<ilit<"ASCENDING">, ilit<"ASC">, ilit<"DESCENDING">, ilit<"DESC">>>>> {};

// skip_clause: ^"SKIP" ~ expression
struct skip_clause : def<Rule::skip_clause, seq<ilit<"SKIP">, expression>> {};

// limit_clause: ^"LIMIT" ~ expression
struct limit_clause : def<Rule::limit_clause, seq<ilit<"LIMIT">, expression>> {};

// where_clause: ^"WHERE" ~ expression
struct where_clause : def<Rule::where_clause, seq<ilit<"WHERE">, expression>> {};

// pattern: pattern_part ~ ("," ~ pattern_part)*
struct pattern : def<Rule::pattern, comma_list<pattern_part>> {};

// pattern_part: (variable ~ "=")? ~ pattern_element
struct pattern_part : def<Rule::pattern_part,
    seq<opt<seq<variable, lit<"=">>>, pattern_element>> {};

// pattern_element: shortest_path_call | node_pattern ~ (relationship_pattern ~ node_pattern)*
struct pattern_element : def<Rule::pattern_element, choice<
    shortest_path_call,
    seq<node_pattern, star<seq<relationship_pattern, node_pattern>>>>> {};

// node_pattern: "(" ~ variable? ~ node_labels? ~ properties? ~ ")"
struct node_pattern : def<Rule::node_pattern,
    seq<lit<"(">, opt<variable>, opt<node_labels>, opt<properties>, lit<")">>> {};

// node_labels: ":" ~ label_name ~ (":" ~ label_name)*
struct node_labels : def<Rule::node_labels,
    seq<lit<":">, label_name, star<seq<lit<":">, label_name>>>> {};

// label_name: identifier
struct label_name : def<Rule::label_name, identifier> {};

// relationship_pattern: left_arrow? ~ ("-" ~ "[" ~ variable? ~ rel_types? ~ range_literal?
//                       ~ properties? ~ "]" ~ "-" ~ right_arrow? | "--" ~ right_arrow?)
struct relationship_pattern : def<Rule::relationship_pattern, seq<
    opt<left_arrow>,
    choice<seq<lit<"-">, lit<"[">, opt<variable>, opt<rel_types>, opt<range_literal>,
               opt<properties>, lit<"]">, lit<"-">, opt<right_arrow>>,
           seq<lit<"--">, opt<right_arrow>>>>> {};

// left_arrow: "<"
struct left_arrow : def<Rule::left_arrow, lit<"<">> {};

// right_arrow: ">"
struct right_arrow : def<Rule::right_arrow, lit<">">> {};

// rel_types: ":" ~ rel_type_name ~ ("|" ~ ":"? ~ rel_type_name)*
struct rel_types : def<Rule::rel_types,
    seq<lit<":">, rel_type_name, star<seq<lit<"|">, opt<lit<":">>, rel_type_name>>>> {};

// rel_type_name: identifier
struct rel_type_name : def<Rule::rel_type_name, identifier> {};

// range_literal: "*" ~ integer_literal? ~ (".." ~ integer_literal?)?
struct range_literal : def<Rule::range_literal,
    seq<lit<"*">, opt<integer_literal>, opt<seq<lit<"..">, opt<integer_literal>>>>> {};

// properties: map_literal | parameter
struct properties : def<Rule::properties, choice<map_literal, parameter>> {};

// expression: or_expr
struct expression : def<Rule::expression, or_expr> {};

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
struct unary_expr : def<Rule::unary_expr, seq<opt<lit<"-">>, postfix_expr>> {};

// postfix_expr: atom ~ postfix_op*
struct postfix_expr : def<Rule::postfix_expr, seq<atom, star<postfix_op>>> {};

// null_check_op: ^"IS" ~ WHITESPACE+ ~ (^"NOT" ~ WHITESPACE+ ~ ^"NULL" WB | ^"NULL" WB)
struct null_check_op : def<Rule::null_check_op, seq<
    ilit<"IS">, plus<WHITESPACE>,
    choice<seq<ilit<"NOT">, plus<WHITESPACE>, ilit<"NULL">, WB>, seq<ilit<"NULL">, WB>>>> {};

// postfix_op: null_check_op | property_lookup | subscript_op | list_slice_op
struct postfix_op : def<Rule::postfix_op,
    choice<null_check_op, property_lookup, subscript_op, list_slice_op>> {};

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
struct atom : def<Rule::atom, choice<
    reduce_expression, shortest_path_call, literal, parameter, case_expression,
    pattern_comprehension, list_comprehension, quantifier_expression,
    exists_subquery, count_subquery, collect_subquery, count_star,
    function_invocation, variable, parenthesized_expr>> {};

// parenthesized_expr: "(" ~ expression ~ ")"
struct parenthesized_expr : def<Rule::parenthesized_expr,
    seq<lit<"(">, expression, lit<")">>> {};

// count_star: ^"COUNT" ~ "(" ~ "*" ~ ")"
struct count_star : def<Rule::count_star,
    seq<ilit<"COUNT">, lit<"(">, lit<"*">, lit<")">>> {};

// function_invocation: function_name ~ "(" ~ ^"DISTINCT"? ~ (expression ~ ("," ~ expression)*)? ~ ")"
struct function_invocation : def<Rule::function_invocation, seq<
    function_name, lit<"(">, opt<ilit<"DISTINCT">>, opt<comma_list<expression>>, lit<")">>> {};

// function_name: namespace? ~ (LETTER | "_") ~ WORDCHAR*
struct function_name : def<Rule::function_name,
    seq<opt<namespace_>, choice<LETTER, lit<"_">>, star<WORDCHAR>>> {};

// namespace: (identifier ~ ".")+
struct namespace_ : def<Rule::namespace_, plus<seq<identifier, lit<".">>>> {};

// reduce_expression: ^"REDUCE" ~ "(" ~ variable ~ "=" ~ expression ~ "," ~ variable
//                    ~ ^"IN" ~ expression ~ "|" ~ expression ~ ")"
struct reduce_expression : def<Rule::reduce_expression, seq<
    ilit<"REDUCE">, lit<"(">, variable, lit<"=">, expression, lit<",">, variable,
    ilit<"IN">, expression, lit<"|">, expression, lit<")">>> {};

// shortest_path_call: (^"allShortestPaths" | ^"shortestPath") ~ "(" ~ node_pattern
//                     ~ (relationship_pattern ~ node_pattern)* ~ ")"
struct shortest_path_call : def<Rule::shortest_path_call, seq<
    choice<ilit<"allShortestPaths">, ilit<"shortestPath">>, lit<"(">, node_pattern,
    star<seq<relationship_pattern, node_pattern>>, lit<")">>> {};

// case_expression: ^"CASE" ~ expression? ~ (^"WHEN" ~ expression ~ ^"THEN" ~ expression)+
//                  ~ (^"ELSE" ~ expression)? ~ ^"END"
struct case_expression : def<Rule::case_expression, seq<
    ilit<"CASE">, opt<expression>,
    plus<seq<ilit<"WHEN">, expression, ilit<"THEN">, expression>>,
    opt<seq<ilit<"ELSE">, expression>>, ilit<"END">>> {};

// list_comprehension: "[" ~ filter_expression ~ ("|" ~ expression)? ~ "]"
struct list_comprehension : def<Rule::list_comprehension,
    seq<lit<"[">, filter_expression, opt<seq<lit<"|">, expression>>, lit<"]">>> {};

// filter_expression: id_in_coll ~ (^"WHERE" ~ expression)?
struct filter_expression : def<Rule::filter_expression,
    seq<id_in_coll, opt<seq<ilit<"WHERE">, expression>>>> {};

// id_in_coll: variable ~ ^"IN" ~ expression
struct id_in_coll : def<Rule::id_in_coll, seq<variable, ilit<"IN">, expression>> {};

// quantifier_expression: (^"ALL" | ^"ANY" | ^"NONE" | ^"SINGLE") ~ "(" ~ filter_expression ~ ")"
struct quantifier_expression : def<Rule::quantifier_expression, seq<
    choice<ilit<"ALL">, ilit<"ANY">, ilit<"NONE">, ilit<"SINGLE">>,
    lit<"(">, filter_expression, lit<")">>> {};

// exists_subquery: ^"EXISTS" ~ "{" ~ pattern ~ "}"
struct exists_subquery : def<Rule::exists_subquery,
    seq<ilit<"EXISTS">, lit<"{">, pattern, lit<"}">>> {};

// pattern_comprehension: "[" ~ pattern_element ~ (^"WHERE" ~ expression)? ~ "|" ~ expression ~ "]"
struct pattern_comprehension : def<Rule::pattern_comprehension, seq<
    lit<"[">, pattern_element, opt<seq<ilit<"WHERE">, expression>>,
    lit<"|">, expression, lit<"]">>> {};

// count_subquery: ^"COUNT" ~ "{" ~ regular_query ~ "}"
struct count_subquery : def<Rule::count_subquery,
    seq<ilit<"COUNT">, lit<"{">, regular_query, lit<"}">>> {};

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

// float_literal: DIGIT+ ~ "." ~ DIGIT* ~ (("e" | "E") ~ ("+" | "-")? ~ DIGIT+)?
struct float_literal : def<Rule::float_literal, seq<
    plus<DIGIT>, lit<".">, star<DIGIT>,
    opt<seq<choice<lit<"e">, lit<"E">>, opt<choice<lit<"+">, lit<"-">>>, plus<DIGIT>>>>> {};

// string_literal: "\"" ~ (!"\"" ~ ANY)* ~ "\"" | "'" ~ (!"'" ~ ANY)* ~ "'"
struct string_literal : def<Rule::string_literal, choice<
    seq<lit<"\"">, star<seq<not_at<lit<"\"">>, ANY>>, lit<"\"">>,
    seq<lit<"'">, star<seq<not_at<lit<"'">>, ANY>>, lit<"'">>>> {};

// boolean_literal: ^"TRUE" | ^"FALSE"
struct boolean_literal : def<Rule::boolean_literal, choice<ilit<"TRUE">, ilit<"FALSE">>> {};

// null_literal: ^"NULL"
struct null_literal : def<Rule::null_literal, ilit<"NULL">> {};

// list_literal: "[" ~ (expression ~ ("," ~ expression)*)? ~ "]"
struct list_literal : def<Rule::list_literal,
    seq<lit<"[">, opt<comma_list<expression>>, lit<"]">>> {};

// map_literal: "{" ~ (property_key_value_pair ~ ("," ~ property_key_value_pair)*)? ~ "}"
struct map_literal : def<Rule::map_literal,
    seq<lit<"{">, opt<comma_list<property_key_value_pair>>, lit<"}">>> {};

// property_key_value_pair: property_key_name ~ ":" ~ expression
struct property_key_value_pair : def<Rule::property_key_value_pair,
    seq<property_key_name, lit<":">, expression>> {};

// property_key_name: identifier
struct property_key_name : def<Rule::property_key_name, identifier> {};

// property_expression: variable ~ property_lookup+
struct property_expression : def<Rule::property_expression,
    seq<variable, plus<property_lookup>>> {};

// parameter: "$" ~ ((LETTER | "_") ~ WORDCHAR* | DIGIT+)
struct parameter : def<Rule::parameter, seq<
    lit<"$">, choice<seq<choice<LETTER, lit<"_">>, star<WORDCHAR>>, plus<DIGIT>>>> {};

// variable: identifier
struct variable : def<Rule::variable, identifier> {};

// identifier: !keyword ~ (LETTER | "_") ~ WORDCHAR* | backtick_identifier
struct identifier : def<Rule::identifier, choice<
    seq<not_at<keyword>, choice<LETTER, lit<"_">>, star<WORDCHAR>>,
    backtick_identifier>> {};

// backtick_identifier: "`" ~ (!"`" ~ ANY)* ~ "`"
struct backtick_identifier : def<Rule::backtick_identifier,
    seq<lit<"`">, star<seq<not_at<lit<"`">>, ANY>>, lit<"`">>> {};

// keyword: (^"ALL" | ^"AND" | ... | ^"YIELD") WB, the reserved words tried in
// this order
struct keyword : def<Rule::keyword, seq<peg::iwords<
    "ALL", "AND", "ANY", "AS", "ASC", "ASCENDING", "BY", "CALL", "CASE", "CONTAINS",
    "COUNT", "CREATE", "DELETE", "DESC", "DESCENDING", "DETACH", "DISTINCT", "DO", "DROP",
    "ELSE", "END", "ENDS", "EXISTS", "FALSE", "FOREACH", "FOR", "FROM", "IN", "IS",
    "LIMIT", "MATCH", "MERGE", "NEW", "NONE", "NOT", "NULL", "ON", "OPTIONAL", "OR",
    "ORDER", "REDUCE", "REMOVE", "RETURN", "SET", "SINGLE", "SKIP", "STARTS", "THEN",
    "TRUE", "UNION", "UNWIND", "WHEN", "WHERE", "WITH", "XOR", "YIELD">, WB>> {};

// clang-format on

}  // namespace

std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text, const peg::Limits& limits,
                                                  peg::RunStats* stats) {
  return peg::run<cypher>(text, limits, stats);
}

}  // namespace graphwarden::parser::grammar

namespace graphwarden::parser {

std::variant<ParseTree, SyntaxFailure> run_cypher(std::string_view text) {
  if (util::on_large_stack() || !needs_large_stack(text)) return peg::run<grammar::cypher>(text);
  return util::run_on_large_stack([text] { return peg::run<grammar::cypher>(text); });
}

}  // namespace graphwarden::parser
