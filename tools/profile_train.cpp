// The training run of the profile-guided build: checks and reads a spread
// of query texts in both dialects, so that the compiler learns which paths
// of the parser, the builder and the checks are hot. The texts are the
// project's own: queries written in the manner of generated Cypher, right
// and wrong (tools/profile_train.cypher, one query per paragraph), which
// weigh most; the kept fuzz seeds (the grammar tables' queries, valid and
// broken); and queries of the random generator over the example schema,
// each also with a misspelt label.
//
//     profile_train <source directory>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "generator/mod.h"
#include "parser/query_info.h"
#include "schema/json.h"
#include "validator/validator.h"

namespace {

using namespace graphwarden;
namespace fs = std::filesystem;

// Seeds longer than this are the fuzzers' deep or long texts: rare in real
// use, so they are left out of what the compiler learns from.
constexpr size_t kLongestSeed = 2048;
constexpr int kGenerated = 1000;
// How many times each written query is checked for each time the others are.
constexpr int kWrittenWeight = 40;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void add_seeds(const fs::path& dir, std::vector<std::string>& texts) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    if (entry.is_regular_file() && entry.file_size() <= kLongestSeed) {
      texts.push_back(read_file(entry.path()));
    }
  }
}

// The paragraphs of a file: texts separated by blank lines.
std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    if (line.empty()) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
      continue;
    }
    if (!current.empty()) current += '\n';
    current += line;
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// The query with the first letter of its first label lower-cased: an
// unknown label that has a suggestion.
std::string misspelt(std::string query) {
  const size_t colon = query.find(':');
  if (colon != std::string::npos && colon + 1 < query.size()) {
    auto& c = query[colon + 1];
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return query;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: profile_train <source directory>\n");
    return 2;
  }
  const fs::path root = argv[1];
  auto read = schema::from_json(read_file(root / "examples" / "movies_schema.json"));
  const auto* schema = std::get_if<schema::Schema>(&read);
  if (schema == nullptr) {
    std::fprintf(stderr, "profile_train: cannot read the example schema\n");
    return 1;
  }

  const std::vector<std::string> written =
      paragraphs(read_file(root / "tools" / "profile_train.cypher"));
  std::vector<std::string> texts;
  add_seeds(root / "fuzz" / "corpus" / "fuzz_parse", texts);
  add_seeds(root / "fuzz" / "corpus" / "fuzz_validate", texts);
  auto generator = generator::CypherGenerator::create(*schema, 7);
  if (!generator.has_value()) return 1;
  for (int i = 0; i < kGenerated; ++i) {
    const auto type = static_cast<generator::QueryType>(i % generator::kQueryTypeNames.size());
    std::string query = generator->generate(type);
    texts.push_back(misspelt(query));
    texts.push_back(std::move(query));
  }

  size_t valid = 0;
  for (const parser::Dialect dialect : {parser::Dialect::Core, parser::Dialect::Neo4j}) {
    const validator::Graphwarden checker(*schema, dialect);
    auto check = [&](const std::string& text) {
      valid += checker.validate(text).is_valid ? 1 : 0;
      valid += parser::inspect_query(text, dialect).is_valid ? 1 : 0;
    };
    for (int round = 0; round < kWrittenWeight; ++round) {
      for (const std::string& text : written) check(text);
    }
    for (const std::string& text : texts) check(text);
  }
  std::printf("profile_train: %zu written and %zu other texts, %zu valid results\n",
              written.size(), texts.size(), valid);
  return 0;
}
