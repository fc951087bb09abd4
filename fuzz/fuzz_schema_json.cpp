// Fuzz target: the schema JSON reader. A read either fails with a located
// message or gives a schema whose written form reads back to the same schema.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz_input.h"
#include "schema/json.h"

namespace {

using namespace graphwarden;

bool same_schema(const schema::Schema& a, const schema::Schema& b) {
  if (a.nodes != b.nodes || a.relationships.size() != b.relationships.size()) return false;
  for (const auto& [name, rel] : a.relationships) {
    const schema::RelDef* other = b.find_rel(name);
    if (other == nullptr || other->source != rel.source || other->target != rel.target ||
        other->properties != rel.properties || other->more_pairs != rel.more_pairs) {
      return false;
    }
  }
  return true;
}

// No byte below 0x20 anywhere (control characters inside strings are
// escaped) and no blank outside strings.
bool compact_and_escaped(std::string_view json) {
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(json[i]);
    if (c < 0x20) return false;
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ') {
      return false;
    }
  }
  return !in_string;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::to_python_text(data, size);
  auto read = schema::from_json(text);
  if (auto* error = std::get_if<schema::JsonReadError>(&read)) {
    GW_FUZZ_CHECK(!error->message.empty());
    GW_FUZZ_CHECK(error->line >= 1);
    GW_FUZZ_CHECK(fuzz::is_valid_utf8(error->to_string()));
    return 0;
  }
  const schema::Schema& s = std::get<schema::Schema>(read);
  const std::string written = schema::to_json(s);
  GW_FUZZ_CHECK(fuzz::is_valid_utf8(written));
  GW_FUZZ_CHECK(compact_and_escaped(written));
  auto again = schema::from_json(written);
  GW_FUZZ_CHECK(std::holds_alternative<schema::Schema>(again));
  GW_FUZZ_CHECK(same_schema(s, std::get<schema::Schema>(again)));
  GW_FUZZ_CHECK(schema::to_json(std::get<schema::Schema>(again)).size() == written.size());
  return 0;
}
