// The Neo4j dialect's function table against the reference list of Neo4j's
// functions (functions.tsv beside the corpora, ../shared/neo4j from the
// repository root), and its look-ups.
#include <doctest/doctest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "validator/semantic/neo4j_functions.h"

namespace {

using graphwarden::validator::find_neo4j_function;
using graphwarden::validator::find_removed_neo4j_function;
using graphwarden::validator::neo4j_functions;
using graphwarden::validator::Neo4jFunction;
using Status = Neo4jFunction::Status;

// Cuts the last path component three times, so /r/tests/cpp/x.cpp becomes /r/tests/cpp, then
// /r/tests, then /r. This relies on the compiler being given a path with forward slashes, and
// moving this test to another depth means changing the count.
std::string reference_path() {
  std::string here = __FILE__;  // <root>/tests/cpp/this file
  for (int i = 0; i < 3; ++i) here = here.substr(0, here.find_last_of('/'));
  return here + "/../shared/neo4j/functions.tsv";
}

// A trailing empty cell is dropped, since getline has nothing left to read: "a\tb\t" gives two
// cells. Empty cells in the middle are kept, so column numbers stay right.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, '\t')) out.push_back(cell);
  return out;
}

// rfind with position 0 matches only at the start of the note, so the same words further on do not
// count. An empty note falls through to Cypher5.
Status status_of(const std::string& notes) {
  if (notes.rfind("Cypher 25 only", 0) == 0) return Status::Cypher25Only;
  if (notes.rfind("REMOVED", 0) == 0) return Status::Removed;
  return Status::Cypher5;
}

}  // namespace

TEST_CASE("the Neo4j function table has exactly the rows of the reference list") {
  std::ifstream file(reference_path());
  // Without the reference list the test prints a message and passes.
  if (!file) {
    MESSAGE("reference list not present: " << reference_path());
    return;
  }
  std::string line;
  std::getline(file, line);
  // The cells are read by number below, so a changed column order has to stop the test here.
  REQUIRE(line == "name\tmin_args\tmax_args\taggregating\tcategory\tsince_or_notes");
  // Rows are keyed by name and status: `exists` has a valid and a removed row.
  std::map<std::pair<std::string, Status>, const Neo4jFunction*> table;
  for (const Neo4jFunction& f : neo4j_functions) {
    // emplace reports false for a key already present, so two table rows with the same name and
    // status fail here.
    CHECK(table.emplace(std::make_pair(std::string(f.name), f.status), &f).second);
  }
  size_t rows = 0;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    ++rows;
    const std::vector<std::string> cells = split_tabs(line);
    REQUIRE(cells.size() >= 5);
    const Status status = status_of(cells.size() > 5 ? cells[5] : "");
    CAPTURE(cells[0]);
    auto it = table.find({cells[0], status});
    REQUIRE(it != table.end());
    const Neo4jFunction& f = *it->second;
    CHECK(f.min_args == std::stoi(cells[1]));
    // A star means no upper bound, which the table holds as an empty max_args.
    if (cells[2] == "*") {
      CHECK_FALSE(f.max_args.has_value());
    } else {
      REQUIRE(f.max_args.has_value());
      CHECK(*f.max_args == std::stoi(cells[2]));
    }
    CHECK(f.aggregate == (cells[3] == "yes"));
    // Only a note starting with REMOVED gives this status, so cells[5] exists here.
    if (status == Status::Removed) {
      // The note names the version: "REMOVED in 5.0: ...".
      CHECK(cells[5].rfind("REMOVED in " + std::string(f.removed_in), 0) == 0);
    }
    // Erasing each matched row makes a repeated reference row fail the look-up above, and leaves
    // behind just the table rows that the list lacks.
    table.erase(it);
  }
  CHECK(rows == neo4j_functions.size());
  CHECK(table.empty());
}

TEST_CASE("Neo4j function look-ups ignore case and keep the removed exists apart") {
  struct Case {
    const char* name;
    const char* found;  // nullptr: not a built-in
    Status status;
  };
  const Case cases[] = {
      {"toUpper", "toUpper", Status::Cypher5},
      {"TOUPPER", "toUpper", Status::Cypher5},
      {"datetime.fromEpoch", "datetime.fromepoch", Status::Cypher5},
      {"POINT.DISTANCE", "point.distance", Status::Cypher5},
      {"coll.sort", "coll.sort", Status::Cypher25Only},
      {"toint", "toInt", Status::Removed},
      {"exists", "exists", Status::Cypher5},
      {"apoc.coll.toSet", nullptr, Status::Cypher5},
      {"toUpperCase", nullptr, Status::Cypher5},
      {"", nullptr, Status::Cypher5},
  };
  // The expected name is the table's spelling, not the caller's: datetime.fromEpoch has to give
  // datetime.fromepoch. The status of a row with a null name is not compared.
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const Neo4jFunction* f = find_neo4j_function(c.name);
    if (!c.found) {
      CHECK(f == nullptr);
      continue;
    }
    REQUIRE(f != nullptr);
    CHECK(f->name == c.found);
    CHECK(f->status == c.status);
  }
  // The general look-up returned the valid row for exists, so the removed one is reached through
  // this second function. A name with no removed row, such as toUpper, gives null.
  const Neo4jFunction* removed = find_removed_neo4j_function("EXISTS");
  REQUIRE(removed != nullptr);
  CHECK(removed->status == Status::Removed);
  CHECK(removed->replacement == "{property} IS NOT NULL");
  CHECK(find_removed_neo4j_function("toUpper") == nullptr);
}
