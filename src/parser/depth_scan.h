// A quick look at how deeply a text could nest, made before parsing it.
#pragma once

#include <string_view>

namespace graphwarden::parser {

// True when parsing `text`, building its tree and walking that tree could
// need more stack than a thread with 256 KiB holds: the deepest nesting of
// brackets, the CASE expressions (which nest without brackets) and the
// words and operators (whose chains nest in the tree) are weighed against what such a
// thread holds in this build. Such texts are parsed and checked on a thread
// with a large stack (util::run_on_large_stack). The answer only decides
// where the work runs, never its result.
bool needs_large_stack(std::string_view text);

}  // namespace graphwarden::parser
