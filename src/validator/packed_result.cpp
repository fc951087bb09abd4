/*
 * Copies a ValidationResult into a single heap block and reads it back out. pack() walks the
 * result twice through the same TextTable: the first walk gives each distinct text a place and so
 * the size of the block, the second looks the places up again and writes them into the block. The
 * readers find everything by offset from `this`, so the layout computed in pack() and the
 * arithmetic in the accessors must change together. unpack() rebuilds the result through those
 * same accessors.
 */
#include "validator/packed_result.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace graphwarden::validator {

// A text of the block: `size` bytes from `offset` of the text area.
struct PackedResult::TextRef {
  size_t offset = 0;
  size_t size = 0;
};

// A diagnostic with its texts referred to in the block. Trivially
// destructible: the block is freed without running destructors.
struct PackedResult::Diagnostic {
  DiagnosticCode code;
  Severity severity;
  // Needed as a flag because an absent text and an empty one are both stored as {0, 0}.
  bool has_suggestion;
  std::optional<bool> suggestion_safe;
  std::optional<std::pair<uint32_t, uint32_t>> position;
  std::optional<ByteRange> span;
  std::optional<Location> location;
  std::optional<ByteRange> edit_range;  // with edit_text, the edit
  TextRef message;
  TextRef original;
  TextRef replacement;
  TextRef description;
  TextRef edit_text;
};

namespace {

using TextRef = PackedResult::TextRef;

// Rounds up to a multiple of `alignment`: for n = 13 and 8, 20 / 8 * 8 gives 16, while 16 stays
// 16.
constexpr size_t align_up(size_t n, size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

// Places each distinct text of a result once in the text area, in the order
// first met. The first few texts are kept and compared in place; past that,
// a hash table keeps the cost linear in the number of texts.
class TextTable {
 public:
  // The place of `text`, given a place when it is new.
  TextRef place(std::string_view text) {
    // Empty texts take no bytes and no entry, so copy_to never meets one.
    if (text.empty()) return {};
    // An empty index_ means the table is still in its first stage, where first_ alone is searched.
    if (index_.empty()) {
      for (size_t i = 0; i < first_count_; ++i) {
        if (first_[i].text == text) return first_[i].ref;
      }
      if (first_count_ < kFirst) {
        first_[first_count_++] = {text, next_ref(text)};
        return first_[first_count_ - 1].ref;
      }
      // The 17th distinct text ends the first stage: all 16 kept entries go into index_, which
      // from then on answers each lookup. first_ stays filled, since copy_to still reads it.
      for (const Entry& entry : first_) index_.emplace(entry.text, entry.ref);
    } else if (auto found = index_.find(text); found != index_.end()) {
      return found->second;
    }
    // more_ keeps the text for copy_to and index_ serves the lookups, so a new text has to go into
    // both.
    const Entry& entry = more_.emplace_back(Entry{text, next_ref(text)});
    index_.emplace(text, entry.ref);
    return entry.ref;
  }

  size_t bytes() const { return bytes_; }

  void copy_to(char* area) const {
    for (size_t i = 0; i < first_count_; ++i) copy(first_[i], area);
    for (const Entry& entry : more_) copy(entry, area);
  }

 private:
  static constexpr size_t kFirst = 16;
  struct Entry {
    // A view into the caller's result, which must stay alive and unchanged until copy_to has run.
    std::string_view text;
    TextRef ref;
  };

  // Hands out places back to back: with bytes_ at 10, a text of 4 bytes gets {10, 4} and bytes_
  // becomes 14. No terminator is counted, so a text can only be read with its size.
  TextRef next_ref(std::string_view text) {
    const TextRef ref{bytes_, text.size()};
    bytes_ += text.size();
    return ref;
  }
  static void copy(const Entry& entry, char* area) {
    std::memcpy(area + entry.ref.offset, entry.text.data(), entry.text.size());
  }

  std::array<Entry, kFirst> first_;
  size_t first_count_ = 0;
  std::vector<Entry> more_;
  std::unordered_map<std::string_view, TextRef> index_;
  size_t bytes_ = 0;
};

const std::vector<std::string>& list_of(const ValidationResult& result, PackedResult::List list) {
  switch (list) {
    case PackedResult::List::Errors: return result.errors;
    case PackedResult::List::SyntaxErrors: return result.syntax_errors;
    case PackedResult::List::SemanticErrors: return result.semantic_errors;
    case PackedResult::List::Warnings: break;
  }
  return result.warnings;
}

std::vector<std::string>& list_of(ValidationResult& result, PackedResult::List list) {
  // Casting const away is sound here because the caller passed a result that is not const.
  return const_cast<std::vector<std::string>&>(
      list_of(static_cast<const ValidationResult&>(result), list));
}

// Must keep the order of the enum's values: pack() fills list_begin_ by position in this array,
// while size() and text() index it by the enum value.
constexpr PackedResult::List kLists[PackedResult::kListCount] = {
    PackedResult::List::Errors, PackedResult::List::SyntaxErrors,
    PackedResult::List::SemanticErrors, PackedResult::List::Warnings};

// Places every text of `result` in `table`, in the order the block keeps
// them; with `refs` and `diagnostics`, also writes their references there.
void place_texts(const ValidationResult& result, TextTable& table, TextRef* refs,
                 PackedResult::Diagnostic* diagnostics) {
  // Runs on across the lists without a reset, which makes it the same flat index that list_begin_
  // describes.
  size_t r = 0;
  for (PackedResult::List list : kLists) {
    for (const std::string& text : list_of(result, list)) {
      const TextRef ref = table.place(text);
      if (refs) refs[r++] = ref;
    }
  }
  if (result.fixed_query) {
    const TextRef ref = table.place(*result.fixed_query);
    if (refs) refs[r] = ref;
  }
  for (size_t i = 0; i < result.diagnostics.size(); ++i) {
    const ValidationDiagnostic& d = result.diagnostics[i];
    // Value-initialised, so the texts of a missing suggestion or edit stay {0, 0}.
    PackedResult::Diagnostic placed{};
    placed.message = table.place(d.message);
    if (d.suggestion) {
      placed.original = table.place(d.suggestion->original);
      placed.replacement = table.place(d.suggestion->replacement);
      placed.description = table.place(d.suggestion->description);
    }
    if (d.edit) placed.edit_text = table.place(d.edit->text);
    // The sizing pass stops here, after the texts have been placed; leaving earlier would make the
    // block too small.
    if (!diagnostics) continue;
    placed.code = d.code;
    placed.severity = d.severity;
    placed.has_suggestion = d.suggestion.has_value();
    placed.suggestion_safe = d.suggestion_safe;
    placed.position = d.position;
    placed.span = d.span;
    placed.location = d.location;
    if (d.edit) placed.edit_range = d.edit->range;
    // The target is raw memory, so the object is constructed there, not assigned.
    new (&diagnostics[i]) PackedResult::Diagnostic(placed);
  }
}

}  // namespace

void PackedResult::Free::operator()(const PackedResult* packed) const {
  if (!packed) return;
  // Mirrors pack(), which got the memory from ::operator new and built the header in it; a plain
  // delete expression would not match that.
  packed->~PackedResult();
  ::operator delete(const_cast<PackedResult*>(packed));
}

PackedResult::Ptr PackedResult::pack(const ValidationResult& result) {
  size_t list_texts = 0;
  for (List list : kLists) list_texts += list_of(result, list).size();
  const size_t ref_count = list_texts + (result.fixed_query ? 1 : 0);
  const size_t diagnostic_count = result.diagnostics.size();

  // First the texts' places, which give the size of the block.
  TextTable table;
  place_texts(result, table, nullptr, nullptr);

  // With an 8-byte size_t the header takes 80 bytes, so three references of 16 bytes put the
  // diagnostics at 128.
  const size_t refs_offset = align_up(sizeof(PackedResult), alignof(TextRef));
  const size_t diagnostics_offset =
      align_up(refs_offset + ref_count * sizeof(TextRef), alignof(Diagnostic));
  // Characters need no alignment, so the texts follow the last diagnostic without padding.
  const size_t texts_offset = diagnostics_offset + diagnostic_count * sizeof(Diagnostic);
  const size_t block_size = texts_offset + table.bytes();
  // Plain ::operator new promises no more than this alignment.
  static_assert(alignof(Diagnostic) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  auto* block = static_cast<std::byte*>(::operator new(block_size));
  auto* packed = new (block) PackedResult;
  // Takes ownership before the rest is filled in, so an exception further down frees the block.
  Ptr owned(packed);
  packed->block_size_ = block_size;
  // Running sum of the list sizes: sizes 2, 0, 2, 1 give list_begin_ = {0, 2, 2, 4, 5}. An empty
  // list has equal bounds.
  size_t begin = 0;
  for (size_t k = 0; k < kListCount; ++k) {
    packed->list_begin_[k] = begin;
    begin += list_of(result, kLists[k]).size();
  }
  packed->list_begin_[kListCount] = begin;
  packed->diagnostic_count_ = diagnostic_count;
  packed->diagnostics_offset_ = diagnostics_offset;
  packed->texts_offset_ = texts_offset;
  packed->is_valid_ = result.is_valid;
  packed->has_fixed_query_ = result.fixed_query.has_value();

  // The second pass finds every text where the first placed it.
  auto* refs = reinterpret_cast<TextRef*>(block + refs_offset);
  // Starts the lifetime of the references, which place_texts then assigns to.
  std::uninitialized_value_construct_n(refs, ref_count);
  auto* diagnostics = reinterpret_cast<Diagnostic*>(block + diagnostics_offset);
  // `result` has not changed, so no text is new here and table.bytes() still equals the space
  // reserved.
  place_texts(result, table, refs, diagnostics);
  table.copy_to(reinterpret_cast<char*>(block + texts_offset));
  return owned;
}

const PackedResult::TextRef* PackedResult::refs() const {
  const auto* block = reinterpret_cast<const std::byte*>(this);
  // Repeats the formula for refs_offset in pack(), as that offset is not stored in the header.
  return std::launder(
      reinterpret_cast<const TextRef*>(block + align_up(sizeof(PackedResult), alignof(TextRef))));
}

const PackedResult::Diagnostic* PackedResult::diagnostics() const {
  const auto* block = reinterpret_cast<const std::byte*>(this);
  return std::launder(reinterpret_cast<const Diagnostic*>(block + diagnostics_offset_));
}

const char* PackedResult::texts() const {
  return reinterpret_cast<const char*>(this) + texts_offset_;
}

std::string_view PackedResult::view(const TextRef& ref) const {
  // The view points into the block and dangles once the PackedResult is freed.
  return {texts() + ref.offset, ref.size};
}

size_t PackedResult::size(List list) const {
  const auto k = static_cast<size_t>(list);
  return list_begin_[k + 1] - list_begin_[k];
}

std::string_view PackedResult::text(List list, size_t i) const {
  // `i` is not checked: it must be below size(list), or the reference of a later list or other
  // bytes are read.
  return view(refs()[list_begin_[static_cast<size_t>(list)] + i]);
}

std::optional<std::string_view> PackedResult::fixed_query() const {
  if (!has_fixed_query_) return std::nullopt;
  // The end of the last list is also the index of the query's reference, which pack() counted as
  // one extra.
  return view(refs()[list_begin_[kListCount]]);
}

ValidationDiagnostic PackedResult::diagnostic(size_t i) const {
  const Diagnostic& placed = diagnostics()[i];
  // Texts are copied into strings of their own, so the returned diagnostic may outlive the block.
  ValidationDiagnostic d{placed.code, placed.severity, std::string(view(placed.message)),
                         std::nullopt, placed.position};
  if (placed.has_suggestion) {
    d.suggestion =
        Suggestion{std::string(view(placed.original)), std::string(view(placed.replacement)),
                   std::string(view(placed.description))};
  }
  d.span = placed.span;
  d.location = placed.location;
  // The range doubles as the flag for an edit, so one whose text is empty, a deletion, still comes
  // back.
  if (placed.edit_range) d.edit = TextEdit{*placed.edit_range, std::string(view(placed.edit_text))};
  d.suggestion_safe = placed.suggestion_safe;
  return d;
}

ValidationResult PackedResult::unpack() const {
  ValidationResult result;
  result.is_valid = is_valid_;
  for (List list : kLists) {
    std::vector<std::string>& texts = list_of(result, list);
    texts.reserve(size(list));
    // Texts that share bytes in the block become separate strings again.
    for (size_t i = 0; i < size(list); ++i) texts.emplace_back(text(list, i));
  }
  if (auto fixed = fixed_query()) result.fixed_query = std::string(*fixed);
  result.diagnostics.reserve(diagnostic_count_);
  for (size_t i = 0; i < diagnostic_count_; ++i) result.diagnostics.push_back(diagnostic(i));
  return result;
}

}  // namespace graphwarden::validator
