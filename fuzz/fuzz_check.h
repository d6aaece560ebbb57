// Shared helpers of the fuzz targets: the oracle check that stops a run, and
// small conversions between fuzzer bytes and the library's views.
//
// `Require` reports a broken property on stderr and aborts, which libFuzzer
// records as a finding and saves the input that caused it. Messages name the
// property, never a secret key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

namespace tev::fuzz {

// Stops the run when `ok` is false.
inline void Require(bool ok, std::string_view property) {
  if (ok) return;
  std::fprintf(stderr, "fuzz oracle failed: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

// As above, and prints the error that came with the broken property.
inline void Require(bool ok, std::string_view property, const Error& err) {
  if (ok) return;
  const std::string_view why = err ? err.Text() : std::string_view("<no error>");
  std::fprintf(stderr, "fuzz oracle failed: %.*s (error: %.*s)\n",
               static_cast<int>(property.size()), property.data(), static_cast<int>(why.size()),
               why.data());
  std::abort();
}

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tev::fuzz
