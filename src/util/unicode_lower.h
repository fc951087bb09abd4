// Full Unicode lower-casing of UTF-8 text, the same as Python's str.lower:
// one-to-one and one-to-many mappings (U+0130 becomes "i" + U+0307) and the
// final-sigma rule for U+03A3. Bytes that are not valid UTF-8 are copied
// unchanged.
#pragma once

#include <string>
#include <string_view>

namespace graphwarden {

std::string unicode_lower(std::string_view text);

}  // namespace graphwarden
