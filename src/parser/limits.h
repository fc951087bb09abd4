// Bounds on the work and the stack one parse may use.
//
// The grammar runs by recursive descent with backtracking and without
// memoisation, so two kinds of input could otherwise hurt the process:
// deeply nested text (every level of parentheses in an expression passes
// through the whole chain of rules from `expression` down to `atom`, one C++
// frame each) can exhaust the stack of a worker thread, and nested
// alternatives that re-parse their contents (COUNT { } inside COUNT { }, list
// comprehensions inside list comprehensions) cost time exponential in the
// nesting. Hitting either bound ends the parse with the syntax failure
// "call limit reached".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace graphwarden::parser {

// Rule invocations that may be open at the same time. In an optimised build
// one nested rule costs at most about 90 bytes of stack (measured with
// bench/parse_bench --stack; the deepest chain is parentheses nested in an
// expression, 14 rules per level), so 2800 open rules stay below 256 KiB,
// half of the smallest worker stack we run on (512 KiB). That is 200 levels of
// parenthesised expression, or well over 100 levels of nested subqueries,
// lists or maps; the deepest query of the LLM and TCK corpora needs 119 open
// rules, and generated queries thousands of characters long stay far below.
inline constexpr uint32_t kMaxRuleDepth = 2800;

// Rule invocations allowed in one parse: a fixed allowance plus an amount per
// byte of text, so that the bound grows with the input and any text is
// refused in time linear in its length. Realistic queries need about 40 to 90
// invocations per byte (200 at most in the corpora, for short queries with
// nested subqueries); the allowance below is far beyond that, while a parse
// that would take exponential time stops after a few milliseconds per
// kilobyte (an invocation costs a few nanoseconds).
inline constexpr uint64_t kCallLimitBase = 1'000'000;
inline constexpr uint64_t kCallLimitPerByte = 2'000;

// Offsets into the text are stored in 32 bits; longer texts are refused with
// the same failure before any parsing.
inline constexpr uint64_t kMaxTextBytes = UINT32_MAX - 1;

// The message of the failure reported when a limit is reached.
inline constexpr std::string_view kCallLimitMessage = "call limit reached";

}  // namespace graphwarden::parser
