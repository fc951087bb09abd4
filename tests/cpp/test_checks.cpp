// The schema, expression and performance checks on hand-built trees, and
// their helpers: closest_match, Unicode lower-casing and the function table.
#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/unicode_lower.h"
#include "validator/semantic/known_functions.h"
#include "validator/semantic/semantic_validator.h"

namespace {

namespace ast = graphwarden::parser::ast;
using graphwarden::schema::Schema;
using graphwarden::validator::closest_match;
using graphwarden::validator::contains_aggregate;
using graphwarden::validator::DiagnosticCode;
using graphwarden::validator::find_known_function;
using graphwarden::validator::is_numeric_aggregate;
using graphwarden::validator::known_functions;
using graphwarden::validator::label_suggestion;
using graphwarden::validator::SemanticValidator;
// A list of names handed to a check that reads it in place.
using Names = std::vector<std::string>;
using graphwarden::validator::short_code;
using graphwarden::validator::Suggestion;

using Views = std::vector<std::string_view>;

// ---------------------------------------------------------------------------
// Lower-casing

TEST_CASE("unicode_lower agrees with Python's str.lower") {
  // Expected texts were produced by Python's str.lower.
  const std::pair<const char*, const char*> cases[] = {
      {"MATCH Person_1", "match person_1"},
      {"\xc3\x80\xc3\x89\xc3\x8e", "\xc3\xa0\xc3\xa9\xc3\xae"},  // ÀÉÎ
      {"\xd0\x94\xd0\x9e\xd0\x9c", "\xd0\xb4\xd0\xbe\xd0\xbc"},  // ДОМ
      {"Stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e"},                                       // ß has no single lower form
      {"\xe1\xba\x9e", "\xc3\x9f"},                // ẞ -> ß
      {"\xc7\x85", "\xc7\x86"},                    // title-case ǅ
      {"\xe2\x85\xab", "\xe2\x85\xbb"},            // Roman numeral Ⅻ
      {"\xf0\x90\x90\x80x", "\xf0\x90\x90\xa8x"},  // Deseret, four bytes
      {"\xe2\x84\xaa"
       "eys",
       "keys"},  // Kelvin sign -> ASCII k
      // U+0130 lowers to two code points: i + combining dot above.
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},
  };
  // CHECK records a failure and goes on, so one bad row does not hide the rows after it, and
  // CAPTURE prints the input of the row that failed. The other table loops here rely on the same
  // pairing.
  for (const auto& c : cases) {
    CAPTURE(c.first);
    CHECK(graphwarden::unicode_lower(c.first) == c.second);
  }
}

// The final form needs a letter with case before the sigma and none after it, where full stops and
// accents are skipped in both directions. In "A.Σ" the look back passes the stop and finds A, and
// nothing follows, so the result is ς. In "AΣ.B" the look ahead passes the stop and finds B, so it
// stays σ.
TEST_CASE("capital sigma lowers to final sigma only at the end of a word") {
  const std::pair<const char*, const char*> cases[] = {
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},  // ΟΔΟΣ -> οδος
      {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},                                  // ΣΑ -> σα
      {"\xce\xa3", "\xcf\x83"},                                                  // lone Σ -> σ
      {"A\xce\xa3.", "a\xcf\x82."},                                              // AΣ. -> aς.
      {"A.\xce\xa3", "a.\xcf\x82"},                // '.' is skipped looking back
      {"A\xce\xa3.B", "a\xcf\x83.b"},              // and looking ahead
      {"A\xce\xa3\xcc\x81", "a\xcf\x82\xcc\x81"},  // a combining accent is skipped
      {"1\xce\xa3", "1\xcf\x83"},                  // a digit is not a cased letter
  };
  for (const auto& c : cases) {
    CAPTURE(c.first);
    CHECK(graphwarden::unicode_lower(c.first) == c.second);
  }
}

// Malformed bytes come out unchanged and decoding picks up again after them, so the ASCII letters
// around them are still lowered. No input is rejected and nothing is replaced by a substitute
// character.
TEST_CASE("unicode_lower copies bytes that are not UTF-8") {
  // The literal is split before B because a hex escape takes every hex digit that follows it;
  // written together, \xfeB would be read as one escape.
  CHECK(graphwarden::unicode_lower("A\xff\xfe"
                                   "B") ==
        "a\xff\xfe"
        "b");
  CHECK(graphwarden::unicode_lower("\xc3") == "\xc3");            // truncated
  // These two bytes would decode to U+0001, which UTF-8 allows only in its one-byte form, so they
  // are copied rather than decoded, while the Z after them is lowered.
  CHECK(graphwarden::unicode_lower("\xc0\x81Z") == "\xc0\x81z");  // overlong
  CHECK(graphwarden::unicode_lower("\xed\xa0\x80"
                                   "A") ==
        "\xed\xa0\x80"
        "a");  // surrogate
  CHECK(graphwarden::unicode_lower("") == "");
}

// ---------------------------------------------------------------------------
// closest_match

TEST_CASE("closest_match") {
  struct Case {
    const char* name;
    Views candidates;
    // An empty optional stands for a name with no candidate within three byte edits, which is the
    // furthest a suggestion may be from the name that was written.
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"person", {"Movie", "Person"}, "Person"},  // case alone is distance 0
      {"Pat", {"Pet", "Pot"}, "Pet"},             // a tie keeps the first
      {"abcd", {"abxy", "abcx"}, "abcx"},         // a strictly closer later one wins
      {"Organisation", {"Movie", "Person"}, std::nullopt},
      {"abc", {"xyz"}, "xyz"},                   // distance 3 is still close
      {"abcd", {"wxyz"}, std::nullopt},          // distance 4 is not
      {"Personnel", {"Person"}, "Person"},       // three bytes longer
      {"Personnels", {"Person"}, std::nullopt},  // four bytes longer, though a prefix
      {"x", {}, std::nullopt},
      {"\xd0\x94\xd0\x9e\xd0\x9c",
       {"\xd0\x94\xd1\x8b\xd0\xbc", "\xd0\x94\xd0\xbe\xd0\xbc"},
       "\xd0\x94\xd0\xbe\xd0\xbc"},                   // ДОМ: Дом (0) beats Дым (2 bytes)
      {"\xc4\xb0stanbul", {"istanbul"}, "istanbul"},  // i̇stanbul: one byte inserted... twice
      {"Caf\xc3\xa9", {"Cafe"}, "Cafe"},              // é against e: two bytes
      // Distances count bytes: äöü is six bytes away from aou, not three.
      {"\xc3\x84\xc3\x96\xc3\x9c", {"aou"}, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // This compares the text of the two optionals, so it cannot tell which of two equal candidates
    // was returned; the next test compares addresses for that.
    CHECK(closest_match(c.name, c.candidates) == c.expected);
  }
}

TEST_CASE("closest_match returns the candidate as written in the list") {
  Views candidates = {"ACTED_IN"};
  auto found = closest_match("acted_in", candidates);
  REQUIRE(found);
  CHECK(*found == "ACTED_IN");
  // Equal addresses prove that the result is a view into the caller's list and not a lower-cased
  // copy. It can therefore be used only as long as the text behind that list lives.
  CHECK(found->data() == candidates[0].data());
}

// Property suggestions are held against the checks that make them (node
// patterns below).
TEST_CASE("label suggestions") {
  // Both sides of the suggestion carry the colon, so the replacement can stand in for the label
  // exactly where it was written. "Persn" needs one inserted letter to become "Person".
  CHECK(label_suggestion("Persn", {"Movie", "Person"}) ==
        Suggestion{":Persn", ":Person", "Replace :Persn with :Person"});
  // "xyzzy" shares no letter with either label, so it is five edits from "movie" and six from
  // "person", both over the limit of three.
  CHECK_FALSE(label_suggestion("Xyzzy", {"Movie", "Person"}));
}

// ---------------------------------------------------------------------------
// Function table

TEST_CASE("function table") {
  // These totals pin the whole table. Adding or removing an aggregate, or a function without an
  // upper argument limit, means changing the expected counts below as well.
  int aggregates = 0, numeric = 0, unbounded = 0;
  for (const auto& f : known_functions) {
    aggregates += f.aggregate;
    numeric += f.numeric;
    // An empty maximum means any number of arguments. A maximum of 0, as for rand, is a value that
    // is present, so that function is not counted as unbounded.
    unbounded += !f.max_args;
    // The inner parentheses are needed because doctest takes the expression apart to print its
    // operands and refuses a bare || in it.
    CHECK((!f.numeric || f.aggregate));  // only aggregates are numeric aggregates
  }
  CHECK(aggregates == 10);
  CHECK(numeric == 6);
  CHECK(unbounded == 1);
  CHECK(is_numeric_aggregate("stdevp"));
  // max is an aggregate but also works on strings, so it must stay out of the numeric group;
  // otherwise max("a") would get the string literal error that sum and avg get.
  CHECK_FALSE(is_numeric_aggregate("max"));
  CHECK_FALSE(is_numeric_aggregate("tointeger"));

  const auto* substring = find_known_function("substring");
  // REQUIRE ends the test case when the lookup returns null, which keeps the lines below from
  // dereferencing a null pointer.
  REQUIRE(substring);
  CHECK(substring->min_args == 2);
  CHECK(substring->max_args == 3);
  const auto* coalesce = find_known_function("coalesce");
  REQUIRE(coalesce);
  CHECK_FALSE(coalesce->max_args);
  const auto* pc = find_known_function("percentilecont");
  REQUIRE(pc);
  CHECK(pc->aggregate);
  CHECK(pc->min_args == 2);
  CHECK(find_known_function("date")->max_args == 1);
  // Lookups take the lower-case form; namespaced names never match.
  CHECK_FALSE(find_known_function("toLower"));
  CHECK_FALSE(find_known_function("apoc.coll.sum"));
  // The star form is a node type of its own in the tree, ast::CountStar, and does not go through
  // the table by name.
  CHECK_FALSE(find_known_function("count(*)"));
  CHECK_FALSE(find_known_function(""));
  // Every entry is found by its own name, and not by a longer one.
  for (const auto& f : known_functions) {
    CAPTURE(f.name);
    // Comparing addresses shows that the lookup returns the table entry itself. It also shows that
    // names are unique, since with a duplicate one of the two entries would be found under the
    // other's address.
    CHECK(find_known_function(f.name) == &f);
    // This holds as long as no function in the table is named like another one with an "s" added;
    // such a pair would need a different suffix here.
    CHECK_FALSE(find_known_function(std::string(f.name) + "s"));
  }
}

// ---------------------------------------------------------------------------
// Hand-built trees

ast::Expr var(std::string name) { return ast::Variable{std::move(name)}; }
ast::Expr str(std::string s) { return ast::String{std::move(s)}; }
ast::Expr integer(int64_t v) { return ast::Integer{v}; }
// The name is stored with the capitals it was given. The checks look it up in lower case but quote
// it in messages as written, which is why a call to RAND is reported as RAND().
ast::Expr call(std::string name, ast::Vec<ast::Expr> args, bool distinct = false) {
  return ast::FunctionCall{std::move(name), std::move(args), distinct};
}

// Each key gets the integer 1 as its value, so that findings can come from the keys alone.
ast::ExprMap props(std::vector<std::string> keys) {
  ast::ExprMap map;
  for (auto& k : keys) map.entries.emplace_back(std::move(k), integer(1));
  return map;
}

ast::NodePattern node(std::optional<std::string> variable, ast::Vec<std::string> labels,
                      std::vector<std::string> keys = {}) {
  ast::NodePattern n;
  n.variable = std::move(variable);
  n.labels = std::move(labels);
  // Without keys the properties stay unset instead of becoming an empty map, so the node looks
  // like one written with no braces at all.
  if (!keys.empty()) n.properties = props(std::move(keys));
  return n;
}

// The range is left unset, which stands for a single hop. Tests of variable-length relationships
// fill it in afterwards.
ast::RelationshipPattern rel(ast::Vec<std::string> types, ast::Direction direction,
                             std::vector<std::string> keys = {},
                             std::optional<std::string> variable = std::nullopt) {
  ast::RelationshipPattern r;
  r.variable = std::move(variable);
  r.rel_types = std::move(types);
  r.direction = direction;
  if (!keys.empty()) r.properties = props(std::move(keys));
  return r;
}

// A relationship lists its source label, its target label and then its property names. ACTED_IN
// joins two different labels, so a wrong direction shows, while KNOWS has Person at both ends and
// fits either way round.
Schema movie_schema() {
  Schema s;
  s.nodes["Person"] = {"name", "age"};
  s.nodes["Movie"] = {"title", "year"};
  // A declared label without properties: the label itself is accepted, every key on it is unknown,
  // and there is no name to suggest in its place.
  s.nodes["Award"] = {};
  s.relationships["ACTED_IN"] = {"Person", "Movie", {"role"}};
  s.relationships["KNOWS"] = {"Person", "Person", {"since"}};
  return s;
}

// Only the short code and the message are held here. Suggestions are checked separately, by the
// position of their diagnostic in the list.
struct Finding {
  std::string code;
  std::string message;
  // With this, whole vectors can be compared, so a test fails on a missing, extra or reordered
  // finding and not just on a wrong text.
  bool operator==(const Finding&) const = default;
};

}  // namespace

namespace doctest {
// doctest looks for this specialization in its own namespace, so the unnamed namespace is closed
// before it and opened again after it. It has to come before the first CHECK that compares such
// vectors, or the general template would already be in use.
template <>
struct StringMaker<std::vector<Finding>> {
  static String convert(const std::vector<Finding>& fs) {
    std::string out = "[";
    for (const Finding& f : fs) out += "\n  " + f.code + " " + f.message;
    return (out + "]").c_str();
  }
};
}  // namespace doctest

namespace {

// The order in which the validator reported is kept, since several tests below are about that
// order.
std::vector<Finding> findings(const SemanticValidator& v) {
  std::vector<Finding> out;
  for (const auto& d : v.diagnostics()) out.push_back({std::string(short_code(d.code)), d.message});
  return out;
}

// Members are initialised in the order they are declared, so the schema must stay above the
// validator that is built from it. Diagnostics pile up inside the validator, which is why table
// tests make a fresh Checker for each row.
struct Checker {
  Schema schema = movie_schema();
  SemanticValidator v{schema};
};

TEST_CASE("node patterns: labels first, then each key against each declared label") {
  Checker c;
  c.v.validate_node_pattern(node("p", {"Persn"}));
  // "Ghost" is reported as a label and then left out of the key checks, so "nme" is held against
  // Person alone and gives one finding. "age" is declared there and gives none.
  c.v.validate_node_pattern(node("p", {"Person", "Ghost"}, {"nme", "age"}));
  c.v.validate_node_pattern(node("n", {}, {"nme"}));  // no label: keys unchecked
  // A key must be declared by each known label on the node: "title" fits Movie but is still
  // reported for Award.
  c.v.validate_node_pattern(node("m", {"Movie", "Award"}, {"title"}));
  ast::NodePattern param = node("p", {"Person"});
  // When the properties come from a parameter, the tree holds no key names, so there is nothing to
  // compare with the schema.
  param.properties = ast::Param{"props"};
  c.v.validate_node_pattern(param);
  CHECK(findings(c.v) ==
        std::vector<Finding>{
            {"E201", "Unknown node label: :Persn, did you mean :Person?"},
            {"E201", "Unknown node label: :Ghost"},
            {"E301", "Unknown property 'nme' for node label :Person, did you mean .name?"},
            {"E301", "Unknown property 'title' for node label :Award"},
        });
  const auto& d = c.v.diagnostics();
  CHECK(d[0].suggestion == Suggestion{":Persn", ":Person", "Replace :Persn with :Person"});
  CHECK_FALSE(d[1].suggestion);
  CHECK(d[2].suggestion == Suggestion{"nme", "name", "Replace property 'nme' with 'name'"});
  CHECK_FALSE(d[3].suggestion);
}

TEST_CASE("relationship patterns: type, keys, then endpoints by direction") {
  using D = ast::Direction;
  struct Case {
    const char* what;
    ast::RelationshipPattern r;
    // These are the labels of the nodes as written to the left and right of the relationship, not
    // its source and target. For an incoming one the right node is the source, so Movie on the
    // left and Person on the right is correct for ACTED_IN.
    std::vector<std::string> left, right;
    std::vector<Finding> expected;
  };
  const std::string src_movie =
      "Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie";
  const std::string tgt_person =
      "Relationship :ACTED_IN expects target label :Movie, but node has label(s): :Person";
  // An end is judged only if at least one of its labels is declared, and it passes if one of them
  // is the expected label. So {"Ghost"} alone is let through, {"Award", "Person"} passes as a
  // source, and {"Movie", "Ghost"} fails with both labels named in the message.
  const Case cases[] = {
      {"right way round", rel({"ACTED_IN"}, D::Outgoing), {"Person"}, {"Movie"}, {}},
      {"reversed",
       rel({"ACTED_IN"}, D::Outgoing),
       {"Movie"},
       {"Person"},
       {{"E401", src_movie}, {"E401", tgt_person}}},
      {"incoming: the right node is the source",
       rel({"ACTED_IN"}, D::Incoming),
       {"Movie"},
       {"Person"},
       {}},
      {"incoming reversed",
       rel({"ACTED_IN"}, D::Incoming),
       {"Person"},
       {"Movie"},
       {{"E401", src_movie}, {"E401", tgt_person}}},
      {"undirected", rel({"ACTED_IN"}, D::Undirected), {"Movie"}, {"Person"}, {}},
      {"unlabeled and undeclared ends", rel({"ACTED_IN"}, D::Outgoing), {}, {"Ghost"}, {}},
      {"all labels listed, undeclared too",
       rel({"ACTED_IN"}, D::Outgoing),
       {"Movie", "Ghost"},
       {"Movie"},
       {{"E401",
         "Relationship :ACTED_IN expects source label :Person, but node has label(s): :Movie, "
         ":Ghost"}}},
      {"one expected label among several",
       rel({"ACTED_IN"}, D::Outgoing),
       {"Award", "Person"},
       {"Movie"},
       {}},
      {"unknown type: nothing else",
       rel({"ACTD_IN"}, D::Outgoing, {"x"}),
       {"Movie"},
       {"Movie"},
       {{"E211", "Unknown relationship type: :ACTD_IN, did you mean :ACTED_IN?"}}},
      {"keys before endpoints",
       rel({"ACTED_IN"}, D::Outgoing, {"rol", "role"}),
       {"Movie"},
       {"Movie"},
       {{"E302", "Unknown property 'rol' for relationship type :ACTED_IN, did you mean .role?"},
        {"E401", src_movie}}},
      {"each alternative type on its own",
       rel({"KNOWS", "ACTED_IN", "LIKES"}, D::Outgoing),
       {"Person"},
       {"Person"},
       {{"E401", tgt_person}, {"E211", "Unknown relationship type: :LIKES"}}},
  };
  for (const Case& tc : cases) {
    CAPTURE(tc.what);
    Checker c;
    c.v.validate_rel_pattern_with_endpoints(tc.r, tc.left, tc.right);
    CHECK(findings(c.v) == tc.expected);
  }
}

TEST_CASE("property access through variables") {
  Checker c;
  // Bindings must be collected before property accesses are checked, because the check finds a
  // variable's labels through them. Collecting reports nothing itself: the undeclared "Ghost" on
  // the next line leaves no finding.
  c.v.collect_node_bindings(node("p", {"Person"}));
  c.v.collect_node_bindings(node("pm", {"Person", "Movie", "Ghost"}));
  c.v.collect_rel_bindings(rel({"ACTED_IN"}, ast::Direction::Outgoing, {}, "r"));
  c.v.validate_property_access("p", Names{"nme"});
  c.v.validate_property_access("p", Names{"address", "name"});  // SET p.address.name: both keys
  c.v.validate_property_access("pm", Names{"title"});           // declared for Movie only
  c.v.validate_property_access("r", Names{"rol"});
  // A variable without a binding has no labels to check against, and this call stays silent about
  // it.
  c.v.validate_property_access("unbound", Names{"x"});
  CHECK(findings(c.v) ==
        std::vector<Finding>{
            {"E303",
             "Unknown property 'nme' on variable 'p' with label :Person, did you mean .name?"},
            {"E303", "Unknown property 'address' on variable 'p' with label :Person"},
            {"E303", "Unknown property 'title' on variable 'pm' with label :Person"},
            {"E304",
             "Unknown property 'rol' on variable 'r' with relationship type :ACTED_IN, did you "
             "mean .role?"},
        });
  CHECK(c.v.diagnostics()[3].suggestion ==
        Suggestion{"rol", "role", "Replace property 'rol' with 'role'"});
}

TEST_CASE("labels added by SET and removed by REMOVE") {
  Checker c;
  // "Person" is declared and gives nothing, "Persn" is one edit away from it and gets a
  // suggestion, and the last name is too far from every label, so it is reported without one.
  c.v.check_set_labels(Names{"Person", "Persn", "Zzzzzzzz"});
  c.v.check_remove_labels(Names{"Movi"});
  CHECK(findings(c.v) == std::vector<Finding>{
                             {"E202", "Unknown node label in SET: :Persn, did you mean :Person?"},
                             {"E202", "Unknown node label in SET: :Zzzzzzzz"},
                             {"E203", "Unknown node label in REMOVE: :Movi, did you mean :Movie?"},
                         });
  CHECK(c.v.diagnostics()[2].suggestion ==
        Suggestion{":Movi", ":Movie", "Replace :Movi with :Movie"});
}

TEST_CASE("non-ASCII labels get suggestions") {
  Schema s;
  s.nodes
      ["Stra\xc3\x9f"
       "e"] = {};                                    // Straße
  s.nodes["\xce\x9f\xce\xb4\xcf\x8c\xcf\x82"] = {};  // Οδός
  SemanticValidator v{s};
  // Lower-casing gives "strasse" against "straße". The ß is two bytes, as is "ss", so both names
  // have seven bytes and differ in two, which is within the limit.
  v.validate_node_pattern(node("a", {"STRASSE"}));
  // Both spellings lower to the same bytes, the capital sigma becoming the final form at the end
  // of the word, so the distance is 0.
  v.validate_node_pattern(node("b", {"\xce\x9f\xce\x94\xce\x8c\xce\xa3"}));  // ΟΔΌΣ
  // The lines below index into the diagnostics and open their suggestions, so the test must stop
  // here if the count is wrong.
  REQUIRE(v.diagnostics().size() == 2);
  // Non-ASCII names can only be written between backticks.
  CHECK(v.diagnostics()[0].message ==
        "Unknown node label: :STRASSE, did you mean :Stra\xc3\x9f"
        "e?");
  CHECK(v.diagnostics()[0].suggestion->replacement ==
        ":`Stra\xc3\x9f"
        "e`");
  CHECK(v.diagnostics()[1].suggestion->replacement == ":`\xce\x9f\xce\xb4\xcf\x8c\xcf\x82`");
}

TEST_CASE("names written in backticks are looked up without them") {
  Checker c;
  c.schema.nodes["Movie Star"] = {"first name"};
  c.schema.nodes["End"] = {};
  // The validator is built after the two labels were added to the schema, and this one is used
  // from here on in place of the Checker's own.
  SemanticValidator v{c.schema};
  v.validate_node_pattern(node("p", {"`Person`"}, {"`name`"}));
  v.validate_rel_pattern_with_endpoints(rel({"`ACTED_IN`"}, ast::Direction::Outgoing, {"`role`"}),
                                        Names{"`Person`"}, Names{"Movie"});
  v.collect_node_bindings(node("p", {"`Person`"}));
  v.validate_property_access("p", Names{"`age`"});
  // Everything so far is quoted but declared. Checking this now means the list further down holds
  // only findings from the calls after this line.
  CHECK(findings(v).empty());

  v.validate_node_pattern(node("p", {"`Persn`"}));
  // This relies on the binding of p collected above. The label in the message keeps its backticks
  // because the binding stores it as it was written.
  v.validate_property_access("p", Names{"`nme`"});
  // Candidates that cannot be written bare are suggested between backticks.
  v.validate_node_pattern(node("s", {"MovieStar"}, {"firstname"}));
  // "End" consists of plain letters but is a keyword, so it too needs backticks in the
  // replacement. The message shows the bare name; only the suggestion is quoted.
  v.validate_node_pattern(node("e", {"Ends"}));
  CHECK(findings(v) ==
        std::vector<Finding>{
            {"E201", "Unknown node label: :`Persn`, did you mean :Person?"},
            {"E303",
             "Unknown property '`nme`' on variable 'p' with label :`Person`, did you mean .name?"},
            {"E201", "Unknown node label: :MovieStar, did you mean :Movie Star?"},
            {"E201", "Unknown node label: :Ends, did you mean :End?"},
        });
  const auto& d = v.diagnostics();
  CHECK(d[0].suggestion == Suggestion{":`Persn`", ":Person", "Replace :`Persn` with :Person"});
  CHECK(d[1].suggestion == Suggestion{"`nme`", "name", "Replace property '`nme`' with 'name'"});
  CHECK(d[2].suggestion ==
        Suggestion{":MovieStar", ":`Movie Star`", "Replace :MovieStar with :`Movie Star`"});
  CHECK(d[3].suggestion == Suggestion{":Ends", ":`End`", "Replace :Ends with :`End`"});
}

TEST_CASE("function calls") {
  struct Case {
    ast::Expr e;
    std::vector<Finding> expected;
  };
  // For a known function the argument count is reported first and the arguments are still looked
  // at afterwards. Avg("1", 2, "3") gives one count error and then one string literal error for
  // each of the two strings, with the integer passed over.
  const Case cases[] = {
      {call("toUpper", {str("a")}), {}},
      {call("myFunc", {integer(1)}),
       {{"W103",
         "Unknown function myFunc(); if this is a user-defined function, ignore this warning"}}},
      {call("my.Func", {}, true),  // no DISTINCT check for unknown functions
       {{"W103",
         "Unknown function my.Func(); if this is a user-defined function, ignore this warning"}}},
      {call("substring", {str("abc")}),
       {{"E603", "Function substring() expects 2-3 argument(s), got 1"}}},
      {call("coalesce", {}),
       {{"E603", "Function coalesce() expects at least 1 argument(s), got 0"}}},
      {call("toLower", {var("a"), var("b")}),
       {{"E603", "Function toLower() expects 1 argument(s), got 2"}}},
      {call("RAND", {integer(1)}), {{"E603", "Function RAND() expects 0 argument(s), got 1"}}},
      {call("toLower", {str("A")}, true),
       {{"W104",
         "DISTINCT is used with non-aggregate function toLower(); DISTINCT only has meaning with "
         "aggregate functions"}}},
      {call("count", {var("x")}, true), {}},
      {call("max", {str("a")}), {}},
      {call("sum", {call("toString", {str("5")})}), {}},  // nested strings are not seen
      {call("Avg", {str("1"), integer(2), str("3")}),
       {{"E603", "Function Avg() expects 1 argument(s), got 3"},
        {"E601",
         "Aggregate function Avg() received a string literal; expected a numeric expression"},
        {"E601",
         "Aggregate function Avg() received a string literal; expected a numeric expression"}}},
      {call("percentileDisc", {str("x"), integer(1)}),
       {{"E601",
         "Aggregate function percentileDisc() received a string literal; expected a numeric "
         "expression"}}},
  };
  for (const Case& tc : cases) {
    CAPTURE(tc.e.get_if<ast::FunctionCall>()->name);
    Checker c;
    // Rows hold a general expression so that call() can build them, and the check wants the call
    // itself. Each row must therefore be a function call, or get_if would return null here.
    c.v.check_function_call(*tc.e.get_if<ast::FunctionCall>());
    CHECK(findings(c.v) == tc.expected);
  }
}

TEST_CASE("contains_aggregate looks through operators but not into scopes of their own") {
  const auto gt = [](ast::Expr l, ast::Expr r) { return ast::Expr(ast::GreaterThan{l, r}); };
  ast::Case case_expr;
  // The aggregate is in the result of the WHEN pair and the condition is a plain variable, so the
  // row passes only if results are searched too.
  case_expr.whens.emplace_back(var("a"), call("sum", {var("x")}));
  ast::Map map;
  map.map.entries.emplace_back("k", ast::CountStar{});
  // Here collect() is the list that the comprehension runs over. The expected answer is false even
  // with size() around it, because the search does not enter a comprehension.
  ast::ListComprehension comprehension{"x", call("collect", {var("n")}), std::nullopt,
                                       std::nullopt};
  const std::pair<ast::Expr, bool> cases[] = {
      {call("count", {var("n")}), true},
      {call("COLLECT", {var("n")}), true},
      {ast::CountStar{}, true},
      {gt(call("size", {call("collect", {var("n")})}), integer(0)), true},
      {ast::Not{ast::Expr(ast::IsNull{call("max", {var("n")})})}, true},
      {ast::Property{call("min", {var("n")}), "x"}, true},
      {ast::List{{integer(1), call("avg", {var("n")})}}, true},
      {ast::Expr(map), true},
      {ast::Expr(case_expr), true},
      {gt(var("n"), integer(1)), false},
      {call("toLower", {var("n")}), false},
      {call("apoc.agg.sum", {var("n")}), false},
      {call("size", {ast::Expr(comprehension)}), false},
      {ast::Slice{call("collect", {var("n")}), std::nullopt, std::nullopt}, false},
  };
  int i = 0;
  for (const auto& [e, expected] : cases) {
    CAPTURE(i++);
    CHECK(contains_aggregate(e) == expected);
  }
}

TEST_CASE("aggregate check gives one E602 per expression") {
  Checker c;
  // Both operands are aggregates, yet one finding is expected: the check asks whether the
  // expression contains an aggregate, not how many.
  ast::Expr both = ast::Add{call("sum", {var("x")}), call("count", {var("y")})};
  c.v.check_aggregate(both, "SET");
  c.v.check_aggregate(var("x"), "DELETE");
  c.v.check_aggregate(ast::CountStar{}, "MATCH WHERE");
  CHECK(findings(c.v) ==
        std::vector<Finding>{
            {"E602",
             "Aggregate function not allowed in SET context; aggregates are only valid in RETURN, "
             "WITH, or ORDER BY"},
            {"E602",
             "Aggregate function not allowed in MATCH WHERE context; aggregates are only valid in "
             "RETURN, WITH, or ORDER BY"},
        });
}

TEST_CASE("SKIP and LIMIT literals") {
  Checker c;
  c.v.validate_pagination_expr(ast::Float{1.5}, "SKIP");
  c.v.validate_pagination_expr(str("ten"), "LIMIT");
  c.v.validate_pagination_expr(ast::Boolean{true}, "SKIP");
  c.v.validate_pagination_expr(ast::Null{}, "LIMIT");
  // An integer literal is accepted without a look at its value, so -1 gives no finding. The
  // parameter on the next line passes as well, since its value is not in the query text.
  c.v.validate_pagination_expr(integer(-1), "LIMIT");
  c.v.validate_pagination_expr(ast::Parameter{"max"}, "LIMIT");
  // Anything that is not one of the four literals is walked as usual.
  c.v.validate_pagination_expr(ast::Add{var("unbound"), ast::Expr(ast::Float{1.0})}, "SKIP");
  // Each kind of literal has a code of its own. The float inside the addition gives no E614,
  // because only the outermost node is tested for being a literal; walking the sum then finds the
  // unbound variable.
  CHECK(findings(c.v) == std::vector<Finding>{
                             {"E614", "SKIP expression must be an integer, got a float literal"},
                             {"E611", "LIMIT expression must be an integer, got a string literal"},
                             {"E612", "SKIP expression must be an integer, got a boolean literal"},
                             {"E613", "LIMIT expression must be an integer, got NULL"},
                             {"E501", "Variable 'unbound' is not bound in this scope"},
                         });
}

// Each chain entry pairs a relationship with the node that follows it, so a part with an empty
// chain is a single node.
ast::PatternPart part(ast::NodePattern start,
                      ast::Vec<std::pair<ast::RelationshipPattern, ast::NodePattern>> chain = {},
                      std::optional<std::string> path = std::nullopt) {
  ast::PatternPart p;
  p.variable = std::move(path);
  p.element = ast::PatternElement{std::move(start), std::move(chain)};
  return p;
}

// The full texts are spelled out here instead of being taken from the validator, so a change of
// wording there makes these tests fail until it is repeated here.
const char* const kW101 =
    "MATCH pattern contains disconnected parts that will produce a Cartesian product; add a "
    "relationship or shared variable to connect them";
const char* const kW201 =
    "MATCH contains an unlabeled node with no WHERE clause; this will scan all nodes in the graph";
const char* const kW202 =
    "Variable-length relationship without an upper bound ([*] or [*n..]) may cause unbounded "
    "traversal";

TEST_CASE("Cartesian products") {
  using D = ast::Direction;
  struct Case {
    const char* what;
    ast::Pattern parts;
    bool warns;
  };
  auto knows = [](std::optional<std::string> v) { return rel({"KNOWS"}, D::Outgoing, {}, v); };
  // A part counts as connected if it shares a node, relationship or path variable with the parts
  // before it. In the last row b shares nothing with a when its turn comes, so the warning stands
  // although the third part joins the two.
  const Case cases[] = {
      {"one part", {part(node("a", {"Person"}))}, false},
      {"two unrelated nodes", {part(node("a", {"Person"})), part(node("b", {"Movie"}))}, true},
      {"shared node",
       {part(node("a", {"Person"})), part(node("a", {}), {{knows({}), node("m", {})}})},
       false},
      {"shared relationship",
       {part(node("a", {}), {{knows("r"), node("b", {})}}),
        part(node({}, {}), {{knows("r"), node({}, {})}})},
       false},
      {"shared path variable", {part(node("a", {}), {}, "p"), part(node("b", {}), {}, "p")}, false},
      {"anonymous part", {part(node("a", {})), part(node({}, {}))}, true},
      {"judged in order",
       {part(node("a", {})), part(node("b", {})),
        part(node("a", {}), {{knows({}), node("b", {})}})},
       true},
  };
  for (const Case& tc : cases) {
    CAPTURE(tc.what);
    Checker c;
    c.v.check_cartesian_product(tc.parts);
    CHECK(findings(c.v) ==
          (tc.warns ? std::vector<Finding>{{"W101", kW101}} : std::vector<Finding>{}));
  }
  Checker c;
  // Neither b nor c is connected to what precedes it, so a warning for each would give two.
  c.v.check_cartesian_product({part(node("a", {})), part(node("b", {})), part(node("c", {}))});
  CHECK(c.v.diagnostics().size() == 1);  // at most one per MATCH
}

TEST_CASE("full scans and unbounded variable-length relationships") {
  using D = ast::Direction;
  // An empty bound is one left out of the query: both empty is [*], and 2 with an empty upper
  // bound is [*2..]. A range with no bounds is not the same as no range, which is a single hop and
  // gives no W202.
  auto ranged = [](std::optional<int64_t> lo, std::optional<int64_t> hi) {
    ast::RelationshipPattern r = rel({"KNOWS"}, D::Outgoing);
    r.range = ast::Range{lo, hi};
    return r;
  };
  struct Case {
    const char* what;
    ast::Match match;
    std::vector<Finding> expected;
  };
  // W201 is given once however many nodes lack a label, while W202 is given for each relationship
  // without an upper bound. Any WHERE clause silences W201, even the literal true, because its
  // content is not examined.
  const Case cases[] = {
      {"unlabeled", ast::Match{false, {part(node("n", {}))}, std::nullopt}, {{"W201", kW201}}},
      {"unlabeled with WHERE",
       ast::Match{false, {part(node("n", {}))}, ast::Expr(ast::Boolean{true})},
       {}},
      {"unlabeled chain node, once",
       ast::Match{false,
                  {part(node("n", {"Person"}), {{rel({}, D::Outgoing), node("m", {})},
                                                {rel({}, D::Outgoing), node({}, {})}})},
                  std::nullopt},
       {{"W201", kW201}}},
      {"star",
       ast::Match{false,
                  {part(node("a", {"Person"}), {{ranged({}, {}), node("b", {"Person"})}})},
                  std::nullopt},
       {{"W202", kW202}}},
      {"lower bound only",
       ast::Match{false,
                  {part(node("a", {"Person"}), {{ranged(2, {}), node("b", {"Person"})}})},
                  std::nullopt},
       {{"W202", kW202}}},
      {"upper bound",
       ast::Match{false,
                  {part(node("a", {"Person"}), {{ranged({}, 3), node("b", {"Person"})}})},
                  std::nullopt},
       {}},
      {"exact",
       ast::Match{false,
                  {part(node("a", {"Person"}), {{ranged(3, 3), node("b", {"Person"})}})},
                  std::nullopt},
       {}},
      {"scan first, then each unbounded relationship",
       ast::Match{true,
                  {part(node("a", {}), {{ranged({}, {}), node("b", {"Person"})},
                                        {ranged(1, {}), node("c", {"Person"})}})},
                  std::nullopt},
       {{"W201", kW201}, {"W202", kW202}, {"W202", kW202}}},
      {"no parts", ast::Match{}, {}},
  };
  for (const Case& tc : cases) {
    CAPTURE(tc.what);
    Checker c;
    c.v.check_match_complexity(tc.match);
    CHECK(findings(c.v) == tc.expected);
  }
}

}  // namespace
