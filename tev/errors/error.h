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
// `Error` and `Result` are `[[nodiscard]]`: dropping one is a compiler
// warning (an error in this project's builds). Code that ignores a result on
// purpose says so with `static_cast<void>(...)` and a comment.
#pragma once

#include <expected>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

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
// The shared, immutable body of an error made at run time.
struct Node {
  std::string text;
  std::vector<Error> causes;
};
}  // namespace detail

class [[nodiscard]] Error {
 public:
  // Success: holds no error.
  constexpr Error() = default;
  // The fixed error value itself.
  constexpr Error(const Sentinel& sentinel) : sentinel_(&sentinel) {}  // NOLINT: implicit by design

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
                                : static_cast<const void*>(node_.get());
  }

 private:
  friend Error New(std::string text);
  friend Error Wrap(std::string text, std::vector<Error> causes);

  explicit Error(std::shared_ptr<const detail::Node> node) : node_(std::move(node)) {}

  const Sentinel* sentinel_ = nullptr;
  std::shared_ptr<const detail::Node> node_;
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

namespace detail {
template <class T>
void CollectCause(std::vector<Error>& out, const T& arg) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, Error>) {
    if (arg) out.push_back(arg);
  } else if constexpr (std::is_same_v<std::remove_cvref_t<T>, Sentinel>) {
    out.emplace_back(arg);
  }
}
}  // namespace detail

// Formats with {fmt}; every `Error` or `Sentinel` argument prints as its text
// and is wrapped, so `Is` finds it in the result.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  std::vector<Error> causes;
  (detail::CollectCause(causes, args), ...);
  return Wrap(fmt::format(format, std::forward<Args>(args)...), std::move(causes));
}

inline std::ostream& operator<<(std::ostream& os, const Error& err) {
  return err ? os << err.Text() : os << "<no error>";
}

}  // namespace tev::errors

template <>
struct fmt::formatter<tev::errors::Error> : fmt::formatter<std::string_view> {
  auto format(const tev::errors::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Text(), ctx);
  }
};

template <>
struct fmt::formatter<tev::errors::Sentinel> : fmt::formatter<std::string_view> {
  auto format(const tev::errors::Sentinel& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.Text(), ctx);
  }
};

namespace tev {
using errors::Error;
using errors::Result;
}  // namespace tev
#pragma GCC visibility pop
