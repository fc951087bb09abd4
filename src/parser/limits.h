// Bounds on the work and the nesting one parse may use.
//
// The grammar runs by recursive descent with backtracking: every level of
// parentheses in an expression passes through the whole chain of rules from
// `expression` down to `atom`, one C++ frame each, and nested alternatives
// that re-parse their contents (COUNT { } inside COUNT { }, list
// comprehensions inside list comprehensions) would cost time exponential in
// the nesting without the memo (see parser/engine.h). The bounds below are
// fixed numbers, so a text is accepted or refused alike on every thread and
// in every build; texts that could nest deeply run on a thread with a large
// stack (parser/depth_scan.h). Hitting a bound ends the parse with the
// syntax failure "call limit reached".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace graphwarden::parser {

// Rule invocations that may be open at the same time. Each level of
// parenthesised expression passes through 14 rules (from `expression` down
// to `atom`), a nested CASE through 15, a map or list through 16 to 18, a
// list comprehension through 19 and a COUNT { } subquery through 25, so
// 4000 open rules hold 200 nested CASE expressions, 100 levels of
// parentheses with room to spare and about 160 nested COUNT { }; real
// queries stay far below (docs/performance.md). One open rule costs about
// 115 bytes of stack in an optimised build and about 350 bytes with
// AddressSanitizer: 1.4 MiB at most, well within the large stack.
inline constexpr uint32_t kMaxRuleDepth = 4000;

// Rule invocations allowed in one parse: a fixed allowance plus an amount per
// byte of text, so that the bound grows with the input and any text is
// refused in time linear in its length. Real queries need a few rule
// invocations per byte (docs/performance.md), the second run that words a
// syntax error at most a few times more. With the memo, nested alternatives
// no longer multiply the work, so this bound is only a last safety net.
inline constexpr uint64_t kCallLimitBase = 200'000;
inline constexpr uint64_t kCallLimitPerByte = 100;

// The memo starts once a run has made more rule invocations than this
// allowance plus an amount per byte: more than any ordinary query needs, so
// that those pay nothing for it.
inline constexpr uint64_t kMemoAfterCallsBase = 2'000;
inline constexpr uint64_t kMemoAfterCallsPerByte = 16;

// Offsets into the text are stored in 32 bits; longer texts are refused with
// the same failure before any parsing.
inline constexpr uint64_t kMaxTextBytes = UINT32_MAX - 1;

// The message of the failure reported when a limit is reached.
inline constexpr std::string_view kCallLimitMessage = "call limit reached";

}  // namespace graphwarden::parser
