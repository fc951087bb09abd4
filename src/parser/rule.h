// The enumeration of grammar rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace graphwarden::parser {

enum class Rule : uint8_t {
#define GW_RULE(name) name,
#define GW_RULE_AS(id, name) id,
#include "parser/rules.def"
#undef GW_RULE
#undef GW_RULE_AS
};

inline constexpr size_t kRuleCount = 0
#define GW_RULE(name) +1
#define GW_RULE_AS(id, name) +1
#include "parser/rules.def"
#undef GW_RULE
#undef GW_RULE_AS
    ;
// The core grammar has 109 rules; the Neo4j dialect adds 20 of its own.
inline constexpr size_t kCoreRuleCount = 109;
static_assert(kRuleCount == kCoreRuleCount + 20, "the grammars have 129 rules");

inline constexpr std::string_view kRuleNames[] = {
#define GW_RULE(name) #name,
#define GW_RULE_AS(id, name) #name,
#include "parser/rules.def"
#undef GW_RULE
#undef GW_RULE_AS
};

constexpr std::string_view rule_name(Rule r) { return kRuleNames[static_cast<size_t>(r)]; }

}  // namespace graphwarden::parser
