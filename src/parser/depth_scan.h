// A quick look at how deeply a text could nest, made before parsing it.
#pragma once

#include <cstddef>
#include <string_view>

namespace graphwarden::parser {

#if defined(__SANITIZE_ADDRESS__)
#define GW_STACK_HUNGRY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GW_STACK_HUNGRY 1
#endif
#endif

// What one level costs, parsing, building and checking together (measured on
// a painted stack, optimised build): a COUNT { } level about 7 KiB, a list or
// CASE level about 3 KiB, on top of about 25 KiB for any query; a link of an
// operator chain well under 0.1 KiB. A build with AddressSanitizer takes
// three to six times as much. Half of a 256 KiB thread is left to the
// interpreter and the caller. So a text fits such a thread while its levels
// (the deepest nesting of brackets plus its CASE words) and its operators
// stay within these.
#ifdef GW_STACK_HUNGRY
inline constexpr size_t kInlineLevels = 2;
inline constexpr size_t kInlineOperators = 64;
#else
inline constexpr size_t kInlineLevels = 12;
inline constexpr size_t kInlineOperators = 400;
#endif

// True when parsing `text`, building its tree and walking that tree could
// need more stack than a thread with 256 KiB holds: the deepest nesting of
// brackets, the CASE expressions (which nest without brackets) and the
// words and operators (whose chains nest in the tree) are weighed against what such a
// thread holds in this build. Such texts are parsed and checked on a thread
// with a large stack (util::run_on_large_stack). The answer only decides
// where the work runs, never its result.
bool needs_large_stack(std::string_view text);

// The look of one call at its text, made once where the call enters: on a
// thread with a large stack there is nothing to look at; elsewhere the text
// is scanned. While a scan that found the text fits the current thread
// lives, the parse of that same text (the same bytes at the same address) on
// this thread takes its answer instead of scanning again.
class StackScan {
 public:
  explicit StackScan(std::string_view text);
  ~StackScan();
  StackScan(const StackScan&) = delete;
  StackScan& operator=(const StackScan&) = delete;

  // True when the call must move to a thread with a large stack.
  bool move_to_large_stack() const { return move_; }

 private:
  friend bool must_move_to_large_stack(std::string_view text);
  std::string_view text_;
  const StackScan* outer_ = nullptr;
  bool move_ = false;
  bool registered_ = false;
};

// Whether work on `text` must move to a thread with a large stack: false on
// such a thread and for the text of a living StackScan that found it fits,
// needs_large_stack(text) otherwise.
bool must_move_to_large_stack(std::string_view text);

}  // namespace graphwarden::parser
