// The parse tree: nodes of rule matches stored flat in pre-order. A node's
// children follow it directly; `subtree_end` is the index one past its last
// descendant, so the next sibling of node i sits at nodes[i].subtree_end.
// Node texts borrow from the query text, which must outlive the tree.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "parser/rule.h"

namespace graphwarden::parser {

struct ParseNode {
  // A node made without values is left unset: the parser's node lists are
  // allocated without being filled, as it writes every slot before reading it.
  ParseNode() {}  // NOLINT(modernize-use-equals-default): must not zero the fields
  ParseNode(Rule r, uint32_t first, uint32_t last, uint32_t after)
      : rule(r), start(first), end(last), subtree_end(after) {}

  Rule rule;
  uint32_t start;        // byte offset, inclusive
  uint32_t end;          // byte offset, exclusive
  uint32_t subtree_end;  // index one past the last descendant
};

class ParseTree;

// A light handle on one node of a ParseTree.
class NodeRef {
 public:
  NodeRef(const ParseTree* tree, uint32_t index) : tree_(tree), index_(index) {}

  Rule rule() const;
  uint32_t start() const;
  uint32_t end() const;
  std::string_view text() const;
  uint32_t index() const { return index_; }
  const ParseTree& tree() const { return *tree_; }

  class ChildIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NodeRef;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = NodeRef;
    ChildIterator() = default;
    ChildIterator(const ParseTree* tree, uint32_t index) : tree_(tree), index_(index) {}
    NodeRef operator*() const { return NodeRef(tree_, index_); }
    ChildIterator& operator++();
    ChildIterator operator++(int) {
      ChildIterator copy = *this;
      ++*this;
      return copy;
    }
    bool operator==(const ChildIterator& other) const { return index_ == other.index_; }

   private:
    const ParseTree* tree_ = nullptr;
    uint32_t index_ = 0;
  };
  struct ChildRange {
    ChildIterator first, last;
    ChildIterator begin() const { return first; }
    ChildIterator end() const { return last; }
    bool empty() const { return first == last; }
  };

  ChildRange children() const;
  size_t child_count() const;
  bool has_children() const;

 private:
  const ParseTree* tree_;
  uint32_t index_;
};

class ParseTree {
 public:
  std::string_view source;       // the whole query text
  std::vector<ParseNode> nodes;  // pre-order

  // Top-level nodes (for a successful run from `cypher`: exactly one).
  NodeRef::ChildRange roots() const {
    return {NodeRef::ChildIterator(this, 0),
            NodeRef::ChildIterator(this, static_cast<uint32_t>(nodes.size()))};
  }
  bool empty() const { return nodes.empty(); }
  NodeRef root() const { return NodeRef(this, 0); }
};

inline Rule NodeRef::rule() const { return tree_->nodes[index_].rule; }
inline uint32_t NodeRef::start() const { return tree_->nodes[index_].start; }
inline uint32_t NodeRef::end() const { return tree_->nodes[index_].end; }
inline std::string_view NodeRef::text() const {
  const ParseNode& n = tree_->nodes[index_];
  // Spans lie within the source: a plain view, without substr's bounds check.
  return std::string_view(tree_->source.data() + n.start, n.end - n.start);
}
inline NodeRef::ChildIterator& NodeRef::ChildIterator::operator++() {
  index_ = tree_->nodes[index_].subtree_end;
  return *this;
}
inline NodeRef::ChildRange NodeRef::children() const {
  return {ChildIterator(tree_, index_ + 1), ChildIterator(tree_, tree_->nodes[index_].subtree_end)};
}
inline bool NodeRef::has_children() const { return tree_->nodes[index_].subtree_end > index_ + 1; }
inline size_t NodeRef::child_count() const {
  size_t n = 0;
  for (auto it = children().begin(); it != children().end(); ++it) ++n;
  return n;
}

}  // namespace graphwarden::parser
