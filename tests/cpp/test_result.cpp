#include <doctest/doctest.h>

#include <string>

#include "util/box.h"
#include "util/result.h"

using graphwarden::Box;
using graphwarden::CypherError;
using graphwarden::Result;

TEST_CASE("CypherError text form carries the kind's prefix") {
  CHECK(CypherError(CypherError::Kind::Parse, "x").to_string() == "Parse error: x");
  CHECK(CypherError(CypherError::Kind::Semantic, "x").to_string() == "Semantic error: x");
  CHECK(CypherError(CypherError::Kind::Generator, "x").to_string() == "Generator error: x");
}

TEST_CASE("Result holds a value or an error and chains with and_then") {
  Result<int> ok = 2;
  Result<int> bad = CypherError::parse("no");
  CHECK(ok.has_value());
  CHECK_FALSE(bad.has_value());
  auto doubled =
      std::move(ok).and_then([](int v) -> Result<std::string> { return std::to_string(v * 2); });
  CHECK(doubled.value() == "4");
  auto passed =
      std::move(bad).and_then([](int v) -> Result<std::string> { return std::to_string(v); });
  CHECK(passed.error().message() == "no");
}

TEST_CASE("Box copies deeply") {
  Box<std::string> a(std::string("x"));
  Box<std::string> b = a;
  *b = "y";
  CHECK(*a == "x");
  CHECK(*b == "y");
}
