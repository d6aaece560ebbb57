// SPDX-License-Identifier: MIT
// BitCurve: the parameters of secp256k1 and the few curve operations the key
// layer needs, over non-negative big integers (`CryptoPP::Integer`).
//
// There is exactly one curve, `theCurve()`, filled once from the standard
// SEC 2 values and immutable afterwards, so it may be shared between threads.
// Point multiplication runs in libsecp256k1, in constant time with respect to
// the scalar, and wipes its scalar and point buffers after use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <cryptopp/integer.h>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

// An affine point (X, Y).
struct Point {
  CryptoPP::Integer X;
  CryptoPP::Integer Y;
};

// The parameters of a curve, as handed out by `BitCurve::Params`.
struct CurveParams {
  CryptoPP::Integer P;
  CryptoPP::Integer N;
  CryptoPP::Integer B;
  CryptoPP::Integer Gx;
  CryptoPP::Integer Gy;
  int BitSize = 0;
  std::string Name;
};

struct BitCurve {
  CryptoPP::Integer P;   // field prime
  CryptoPP::Integer N;   // group order
  CryptoPP::Integer B;   // the constant of y² = x³ + B
  CryptoPP::Integer Gx;  // generator
  CryptoPP::Integer Gy;
  int BitSize = 0;

  // A copy of the parameters, with an empty name.
  CurveParams Params() const;

  // True when y² ≡ x³ + B (mod P).
  bool IsOnCurve(const CryptoPP::Integer& x, const CryptoPP::Integer& y) const;

  // scalar·(x, y), or nothing when the scalar is zero or not below N or the
  // point is not on the curve. The scalar is big-endian, at most 32 bytes
  // (shorter scalars count as zero-padded on the left); a longer one is a
  // programming error that stops the program with
  // "can't handle scalars > 256 bits". Coordinates wider than 256 bits lose
  // their high bytes.
  std::optional<Point> ScalarMult(const CryptoPP::Integer& x, const CryptoPP::Integer& y,
                                  std::span<const std::uint8_t> scalar) const;

  // scalar·G.
  std::optional<Point> ScalarBaseMult(std::span<const std::uint8_t> scalar) const;

  // 0x04, then x and y as 32 bytes big-endian each (high bytes of wider
  // values dropped).
  std::array<std::uint8_t, 65> Marshal(const CryptoPP::Integer& x,
                                       const CryptoPP::Integer& y) const;
};

// The public point of a key, on `Curve`.
struct ECDSAPublicKey {
  const BitCurve* Curve = nullptr;
  CryptoPP::Integer X;
  CryptoPP::Integer Y;
};

// The one secp256k1 curve.
const BitCurve& theCurve();

// The group order N, for range checks.
const CryptoPP::Integer& secp256k1N();

// Writes the low bytes of |value| big-endian into `out`, right-aligned and
// zero-padded on the left; bytes that do not fit are dropped.
void readBits(const CryptoPP::Integer& value, std::span<std::uint8_t> out);

// Big-endian bytes of a non-negative `value`: exactly `n` bytes, zero-padded on
// the left, unless the value's bit length divided by 8 (rounded down) is at
// least `n`, in which case its minimal big-endian form (which may be longer).
std::vector<std::uint8_t> PaddedBigBytes(const CryptoPP::Integer& value, std::size_t n);

}  // namespace tev::secp256k1
#pragma GCC visibility pop
