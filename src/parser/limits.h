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

// Rule invocations that may be open at the same time. One open rule costs
// about 115 bytes of stack in an optimised build and about 350 bytes with
// AddressSanitizer (measured with `parse_bench --stack` on nested
// parentheses, lists, maps, CASE, COUNT { } and list comprehensions), so
// 1200 open rules take about 140 KiB, or 420 KiB instrumented: within the
// 256 KiB we allow ourselves, and within a 512 KiB worker stack even in a
// sanitizer build. 1200 rules are about 85 levels of parenthesised
// expression (each level passes through 14 rules from `expression` down to
// `atom`) or 60 levels of nested subqueries. The deepest query of the LLM
// corpora needs 84 open rules and the deepest of the openCypher TCK 649.
inline constexpr uint32_t kMaxRuleDepth = 1200;

// Rule invocations allowed in one parse: a fixed allowance plus an amount per
// byte of text, so that the bound grows with the input and any text is
// refused in time linear in its length. Real queries need 3 rule invocations
// per byte on average and at most 12 (LLM and TCK corpora; at most 77,000 for
// one query), counting the second run that words a syntax error at most a
// few times more. Nested alternatives that re-parse their contents (COUNT { }
// inside COUNT { }, comprehensions inside comprehensions) double the work per
// level; the bound stops them after at most a few milliseconds per kilobyte
// (an invocation costs about 10 nanoseconds).
inline constexpr uint64_t kCallLimitBase = 200'000;
inline constexpr uint64_t kCallLimitPerByte = 100;

// Offsets into the text are stored in 32 bits; longer texts are refused with
// the same failure before any parsing.
inline constexpr uint64_t kMaxTextBytes = UINT32_MAX - 1;

// The message of the failure reported when a limit is reached.
inline constexpr std::string_view kCallLimitMessage = "call limit reached";

}  // namespace graphwarden::parser
