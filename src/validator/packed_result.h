// A validation result kept in one block of memory.
//
// A ValidationResult spreads over many small allocations: each list, each
// text and each diagnostic's texts have their own, and the same text is
// often there three times (an error's text in `errors`, in
// `semantic_errors` and as its diagnostic's message). A caller that keeps
// many results (a batch keeps one per query) packs each: one allocation,
// each distinct text once, and freeing it is a single step. Unpacking gives
// back a result equal to the one packed, field for field.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "validator/diagnostics.h"
#include "validator/validator.h"

namespace graphwarden::validator {

class PackedResult {
 public:
  // The result's lists of texts.
  enum class List : uint8_t { Errors, SyntaxErrors, SemanticErrors, Warnings };
  static constexpr size_t kListCount = 4;

  struct Free {
    void operator()(const PackedResult* packed) const;
  };
  using Ptr = std::unique_ptr<const PackedResult, Free>;

  // Throws std::bad_alloc when the block cannot be allocated.
  static Ptr pack(const ValidationResult& result);
  ValidationResult unpack() const;

  bool is_valid() const { return is_valid_; }
  size_t size(List list) const;
  std::string_view text(List list, size_t i) const;
  std::optional<std::string_view> fixed_query() const;
  size_t diagnostic_count() const { return diagnostic_count_; }
  ValidationDiagnostic diagnostic(size_t i) const;

  // The bytes of the block, for memory accounting.
  size_t block_size() const { return block_size_; }

  PackedResult(const PackedResult&) = delete;
  PackedResult& operator=(const PackedResult&) = delete;

  struct TextRef;
  struct Diagnostic;

 private:
  PackedResult() = default;
  ~PackedResult() = default;

  const TextRef* refs() const;
  const Diagnostic* diagnostics() const;
  const char* texts() const;
  std::string_view view(const TextRef& ref) const;

  // The block: this header, then the lists' text references (list k holds
  // refs [list_begin_[k], list_begin_[k + 1])), then the fixed query's
  // reference when there is one, then the diagnostics, then the texts.
  size_t block_size_ = 0;
  size_t list_begin_[kListCount + 1] = {};
  size_t diagnostic_count_ = 0;
  size_t diagnostics_offset_ = 0;  // from the start of the block
  size_t texts_offset_ = 0;        // from the start of the block
  bool is_valid_ = true;
  bool has_fixed_query_ = false;
};

}  // namespace graphwarden::validator
