// Query texts for the unit tests and the benchmarks: the queries of a corpus
// file (one JSON object per line) and nested texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.h"

namespace graphwarden::testing {

// The value of the string member `key` of the JSON object on one line,
// unescaped (\uXXXX pairs joined into one character). False when the line
// has no such member or the string is cut short.
inline bool json_string_field(std::string_view line, std::string_view key, std::string& out) {
  const std::string needle = "\"" + std::string(key) + "\"";
  size_t i = line.find(needle);
  if (i == std::string_view::npos) return false;
  i = line.find(':', i + needle.size());
  if (i == std::string_view::npos) return false;
  i = line.find('"', i);
  if (i == std::string_view::npos) return false;
  out.clear();
  auto hex4 = [&](size_t at) {
    return static_cast<uint32_t>(std::stoul(std::string(line.substr(at, 4)), nullptr, 16));
  };
  for (++i; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= line.size()) return false;
    switch (line[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'u': {
        if (i + 4 >= line.size()) return false;
        uint32_t cp = hex4(i + 1);
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < line.size() && line[i + 1] == '\\' &&
            line[i + 2] == 'u') {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(i + 3) - 0xDC00);
          i += 6;
        }
        util::append_utf8(out, cp);
        break;
      }
      default: out += line[i];
    }
  }
  return false;
}

// The "cypher" member of every line of a JSON-lines file; empty when the
// file cannot be read.
inline std::vector<std::string> read_queries(const std::filesystem::path& file) {
  std::vector<std::string> queries;
  std::ifstream in(file);
  std::string line;
  std::string query;
  while (std::getline(in, line)) {
    if (json_string_field(line, "cypher", query)) queries.push_back(query);
  }
  return queries;
}

// `open` `levels` times, `inner`, then `close` `levels` times.
inline std::string nested(int levels, std::string_view open, std::string_view inner,
                          std::string_view close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

}  // namespace graphwarden::testing
