// SPDX-License-Identifier: MIT
// Error values: the way every fallible operation in tevfx reports failure.
//
// An `Error` is a small immutable value; a default-constructed one means
// success. A fixed error value (a `Sentinel`) is a namespace-scope constant
// that is constant-initialised, so it may be returned and compared during
// static initialisation of any other file. Errors made at run time can wrap
// other errors (`Errorf`, `Join`); `Is` finds a target by identity through any
// chain or tree of wrapping. Texts are for people: behaviour never depends on
// them. All operations are safe to call from any thread.
//
// Formatting with {fmt} (`Errorf`, and printing an `Error` or a `Sentinel`
// with "{}") is in "tev/errors/errorf.h", so that this header stays light for
// every file that only passes errors on.
//
// `Error` and `Result` are `[[nodiscard]]`: dropping one is a compiler
// warning (an error in this project's builds). Code that ignores a result on
// purpose says so with `static_cast<void>(...)` and a comment.
#pragma once

#include <expected>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::errors {

// A fixed error value with a text and an identity (its address).
class Sentinel {
 public:
  explicit constexpr Sentinel(std::string_view text) : text_(text) {}
  Sentinel(const Sentinel&) = delete;
  Sentinel& operator=(const Sentinel&) = delete;

  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

class Error;

namespace detail {
// The shared, immutable body of an error made at run time, with its count of
// holders (error.cc).
struct Node;
void Retain(const Node* node) noexcept;
void Release(const Node* node) noexcept;
}  // namespace detail

class [[nodiscard]] Error {
 public:
  // Success: holds no error.
  constexpr Error() = default;
  // The fixed error value itself.
  constexpr Error(const Sentinel& sentinel) : sentinel_(&sentinel) {}  // NOLINT: implicit by design

  Error(const Error& other) noexcept : sentinel_(other.sentinel_), node_(other.node_) {
    if (node_ != nullptr) detail::Retain(node_);
  }
  Error(Error&& other) noexcept
      : sentinel_(other.sentinel_), node_(std::exchange(other.node_, nullptr)) {}
  Error& operator=(const Error& other) noexcept {
    Error copy(other);
    Swap(copy);
    return *this;
  }
  Error& operator=(Error&& other) noexcept {
    Error moved(std::move(other));
    Swap(moved);
    return *this;
  }
  constexpr ~Error() {
    if (node_ != nullptr) detail::Release(node_);
  }

  // True when this holds an error.
  explicit operator bool() const { return sentinel_ != nullptr || node_ != nullptr; }
  bool ok() const { return !static_cast<bool>(*this); }

  // The error's text; empty for success.
  std::string_view Text() const;

  // The errors this one wraps, in order (empty for sentinels and success).
  std::span<const Error> Causes() const;

  // The identity compared by `Is`: the sentinel's or the node's address.
  const void* Identity() const {
    return sentinel_ != nullptr ? static_cast<const void*>(sentinel_)
                                : static_cast<const void*>(node_);
  }

 private:
  friend Error New(std::string text);
  friend Error Wrap(std::string text, std::vector<Error> causes);

  // Takes over one holder's count of `node`.
  explicit Error(const detail::Node* node) : node_(node) {}

  void Swap(Error& other) noexcept {
    std::swap(sentinel_, other.sentinel_);
    std::swap(node_, other.node_);
  }

  const Sentinel* sentinel_ = nullptr;
  const detail::Node* node_ = nullptr;
};

// A fallible operation that also yields a value: `std::expected<T, Error>`,
// except that a result cannot be dropped without a warning.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  // From the plain `std::expected` that the monadic operations return.
  constexpr Result(const Base& other) : Base(other) {}        // NOLINT: implicit by design
  constexpr Result(Base&& other) : Base(std::move(other)) {}  // NOLINT: implicit by design
};

// A new error with the given text that wraps nothing; its identity is its own.
Error New(std::string text);

// A new error with the given text that wraps `causes` (all must be errors).
Error Wrap(std::string text, std::vector<Error> causes);

// True when `err` is `target` or wraps it, at any depth. An empty target
// matches only success.
bool Is(const Error& err, const Error& target);

// Joins the errors that are not success: the text is their texts separated by
// "\n" and every member stays findable by `Is`. No errors gives success.
Error Join(std::span<const Error> errs);
inline Error Join(std::initializer_list<Error> errs) {
  return Join(std::span<const Error>(errs.begin(), errs.size()));
}

// Writes the error's text, or "<no error>" for success.
std::ostream& operator<<(std::ostream& os, const Error& err);

}  // namespace tev::errors

namespace tev {
using errors::Error;
using errors::Result;
}  // namespace tev
#pragma GCC visibility pop
