// What several unit tests share: the corpus folder beside the repository,
// a small schema, running a call on a thread with a small stack, and case
// tables of texts and their printed form.
#pragma once

#include <doctest/doctest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "queries.h"
#include "schema/schema.h"

namespace graphwarden::testing {

// The checkout the tests were built from.
inline std::filesystem::path source_dir() { return GW_SOURCE_DIR; }

// The folder of real query corpora, beside the repository.
inline std::filesystem::path corpus_dir() { return source_dir() / ".." / "shared" / "corpus"; }

// The query corpora (one JSON object per line, the query under "cypher").
inline constexpr std::string_view kQueryCorpora[] = {
    "text2cypher_gpt4turbo.jsonl", "text2cypher_claudeopus.jsonl", "opencypher_tck.jsonl",
    "opencypher_tck_scenarios.jsonl"};

// Whether the corpus file `name` is there. A test that needs a missing one
// fails where the environment variable CI is "true" (CI always has the
// data); elsewhere it says so and the caller returns early.
inline bool corpus_present(std::string_view name) {
  const std::filesystem::path file = corpus_dir() / name;
  if (std::filesystem::is_regular_file(file)) return true;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") {
    FAIL_CHECK("corpus data missing: " << name);
  } else {
    MESSAGE("skipped: corpus data not present: " << name);
  }
  return false;
}

// People acting in movies.
inline schema::Schema movie_schema() {
  schema::Schema s;
  s.nodes["Person"] = {"name", "age"};
  s.nodes["Movie"] = {"title", "year"};
  s.relationships["ACTED_IN"] = schema::RelDef{"Person", "Movie", {"role"}};
  return s;
}

// The stack of a small Python thread.
inline constexpr size_t kSmallStack = size_t{256} * 1024;

// Runs `f` on a new thread with a stack of `stack_size` bytes.
inline void on_small_stack(const std::function<void()>& f, size_t stack_size = kSmallStack) {
  pthread_attr_t attr;
  REQUIRE(pthread_attr_init(&attr) == 0);
  REQUIRE(pthread_attr_setstacksize(&attr, stack_size) == 0);
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_t thread;
  REQUIRE(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)) == 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A text and what `print` must give for it.
struct PrintCase {
  const char* text;
  const char* expected;
};

inline void check_printed(const std::vector<PrintCase>& cases,
                          const std::function<std::string(const std::string&)>& print) {
  for (const PrintCase& c : cases) {
    const std::string text = c.text;
    CAPTURE(text);
    CHECK(print(text) == c.expected);
  }
}

}  // namespace graphwarden::testing
