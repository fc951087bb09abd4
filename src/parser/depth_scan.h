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
