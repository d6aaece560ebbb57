// SPDX-License-Identifier: MIT
// Formatting errors with {fmt}: `Errorf`, which makes an error whose text is
// formatted and which wraps every error among its arguments, and the {fmt}
// formatters of `Error` and `Sentinel` (each prints its text).
//
// Kept apart from "tev/errors/error.h" because {fmt} is by far the largest
// header a file of this library would otherwise read: include this one where
// errors are formatted, that one where they are only made, passed on and
// compared. Safe to call from any thread.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::errors {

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
#pragma GCC visibility pop
