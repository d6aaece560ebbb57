#include "tev/crypto/secp256k1/curve.h"

#include <algorithm>
#include <vector>

#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/ext.h"
#include "tev/utils/wipe.h"

namespace tev::secp256k1 {

using utils::Wipe;
namespace {

using CryptoPP::Integer;

BitCurve MakeCurve() {
  BitCurve c;
  c.P = Integer("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F");
  c.N = Integer("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
  c.B = Integer("0x0000000000000000000000000000000000000000000000000000000000000007");
  c.Gx = Integer("0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798");
  c.Gy = Integer("0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8");
  c.BitSize = 256;
  return c;
}

Integer Mod(const Integer& a, const Integer& m) {
  Integer r = a % m;
  if (r.IsNegative()) r += m;
  return r;
}

}  // namespace

const BitCurve& theCurve() {
  static const BitCurve curve = MakeCurve();
  return curve;
}

const Integer& secp256k1N() {
  static const Integer n = theCurve().N;
  return n;
}

namespace {
// Both built while the process starts, before any key operation.
[[maybe_unused]] const Integer& startup_n = secp256k1N();
}  // namespace

void readBits(const Integer& value, std::span<std::uint8_t> out) {
  // Encode writes the absolute value and keeps only the low bytes that fit.
  value.Encode(out.data(), out.size(), Integer::UNSIGNED);
}

CurveParams BitCurve::Params() const {
  return CurveParams{.P = P, .N = N, .B = B, .Gx = Gx, .Gy = Gy, .BitSize = BitSize, .Name = {}};
}

bool BitCurve::IsOnCurve(const Integer& x, const Integer& y) const {
  const Integer lhs = Mod(y * y, P);
  const Integer rhs = Mod(x * x * x + B, P);
  return lhs == rhs;
}

std::optional<Point> BitCurve::ScalarMult(const Integer& x, const Integer& y,
                                          std::span<const std::uint8_t> scalar) const {
  if (scalar.size() > 32) Fatal("can't handle scalars > 256 bits");
  // Every scalar is copied into a full 32-byte buffer, so the library always
  // sees the same length whatever the key's leading zeros. Both buffers live
  // on the heap and are wiped before they are released.
  std::vector<std::uint8_t> buffers(32 + 64, 0);
  const std::span<std::uint8_t, 32> padded(buffers.data(), 32);
  const std::span<std::uint8_t, 64> point(buffers.data() + 32, 64);
  std::ranges::copy(scalar, padded.end() - static_cast<std::ptrdiff_t>(scalar.size()));
  readBits(x, point.first<32>());
  readBits(y, point.last<32>());

  const int ok = secp256k1_ext_scalar_mul(Context(), point, padded);

  std::optional<Point> result;
  if (ok != 0) {
    result = Point{.X = Integer(point.data(), 32), .Y = Integer(point.data() + 32, 32)};
  }
  Wipe(point);
  Wipe(padded);
  return result;
}

std::optional<Point> BitCurve::ScalarBaseMult(std::span<const std::uint8_t> scalar) const {
  return ScalarMult(Gx, Gy, scalar);
}

std::array<std::uint8_t, 65> BitCurve::Marshal(const Integer& x, const Integer& y) const {
  std::array<std::uint8_t, 65> out{};
  out[0] = 0x04;
  readBits(x, std::span(out).subspan<1, 32>());
  readBits(y, std::span(out).subspan<33, 32>());
  return out;
}

std::vector<std::uint8_t> PaddedBigBytes(const Integer& value, std::size_t n) {
  if (value.BitCount() / 8 >= n) {
    // The minimal form; zero has no bytes at all.
    if (value.IsZero()) return {};
    std::vector<std::uint8_t> out(value.MinEncodedSize());
    value.Encode(out.data(), out.size());
    return out;
  }
  std::vector<std::uint8_t> out(n);
  value.Encode(out.data(), out.size());
  return out;
}

}  // namespace tev::secp256k1
