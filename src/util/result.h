// Errors as values: the core never throws across its boundary. Operations
// that can fail return Result<T>, which holds either a T or a CypherError.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace graphwarden {

class CypherError {
 public:
  enum class Kind { Parse, Semantic, Generator };

  CypherError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static CypherError parse(std::string message) { return {Kind::Parse, std::move(message)}; }
  static CypherError generator(std::string message) {
    return {Kind::Generator, std::move(message)};
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // "Parse error: {message}", "Semantic error: {message}", "Generator error: {message}".
  std::string to_string() const {
    const char* prefix = kind_ == Kind::Parse      ? "Parse error: "
                         : kind_ == Kind::Semantic ? "Semantic error: "
                                                   : "Generator error: ";
    return prefix + message_;
  }

 private:
  Kind kind_;
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T&& value)
      : data_(std::in_place_index<0>, std::move(value)) {}          // NOLINT: implicit by design
  Result(const T& value) : data_(std::in_place_index<0>, value) {}  // NOLINT: implicit by design
  Result(CypherError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const CypherError& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  CypherError&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

  // Calls f(value) when a value is held and returns its Result; passes the
  // error on otherwise.
  template <typename F>
  auto and_then(F&& f) && -> decltype(f(std::declval<T&&>())) {
    if (has_value()) return f(std::move(*this).value());
    return std::move(*this).error();
  }

 private:
  std::variant<T, CypherError> data_;
};

}  // namespace graphwarden
