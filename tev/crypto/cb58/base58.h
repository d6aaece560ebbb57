// Base58 with the Bitcoin alphabet, the text form under CB58.
//
// Each leading zero byte is written as one "1"; the rest of the bytes are a
// big-endian number written in base 58, most significant digit first.
// Decoding reads only the given text and has no length limit. Long inputs in
// either direction are converted by the big-number library's sub-quadratic
// methods, so a mebibyte takes a fraction of a second; every temporary buffer
// of the conversions is wiped before it is released (keys pass through here). It fails with
// `ErrZeroLengthString` for an empty text, `ErrHighBitSet` for a byte beyond
// 7-bit ASCII, and for a character outside the alphabet with a new error that
// names the character ("Invalid base58 digit ('0')") and wraps
// `ErrInvalidBase58Digit`; the first offending character decides. Pure
// functions, safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/utils/secret.h"

namespace tev::cb58 {

inline constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

inline constinit const errors::Sentinel ErrZeroLengthString{"zero length string"};
inline constinit const errors::Sentinel ErrHighBitSet{"High-bit set on invalid digit"};
// Wrapped by the error that reports a character outside the alphabet.
inline constinit const errors::Sentinel ErrInvalidBase58Digit{"invalid base58 digit"};

std::string Base58Encode(std::span<const std::uint8_t> bytes);
Result<std::vector<std::uint8_t>> Base58Decode(std::string_view text);
// The error `Base58Decode` gives for `text`, found by one pass over its
// characters without decoding; no error for a base58 text.
[[nodiscard]] Error Base58Check(std::string_view text);

namespace internal {
// Base conversions between bytes and base58 digit values (0 to 57), both
// big-endian, results without leading zeros. The quadratic methods serve
// short inputs; the long ones use the big-number library's divide-and-conquer
// conversions, near-linear in the length. Exposed so that tests and
// benchmarks can compare them.
utils::SecretBuffer DigitsToBytesQuadratic(std::span<const std::uint8_t> digits);
utils::SecretBuffer DigitsToBytesLong(std::span<const std::uint8_t> digits);
utils::SecretBuffer BytesToDigitsQuadratic(std::span<const std::uint8_t> bytes);
utils::SecretBuffer BytesToDigitsLong(std::span<const std::uint8_t> bytes);
}  // namespace internal

}  // namespace tev::cb58
