#include "tev/utils/formatting/encoding.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <fmt/format.h>

#include "tev/crypto/hashing/hashing.h"
#include "tev/utils/formatting/hex.h"

namespace tev::formatting {
namespace {

constexpr std::string_view kHexPrefix = "0x";

bool IsValid(Encoding e) { return static_cast<std::uint8_t>(e) <= JSON; }
bool IsChecksummed(Encoding e) { return e == Hex || e == HexC; }

}  // namespace

Result<std::string> Encode(Encoding e, std::span<const std::uint8_t> bytes) {
  if (!IsValid(e)) return std::unexpected(Error(errInvalidEncoding));
  // The text is written into one buffer of its final size: the bytes may be
  // a secret (a key's text), and no partial copy is left in released memory.
  std::string out;
  if (IsChecksummed(e)) {
    if (bytes.size() > MaxChecksumPayloadLen) return std::unexpected(Error(errEncodingOverFlow));
    const std::vector<std::uint8_t> checksum = hashing::Checksum(bytes, ChecksumLen);
    out.reserve(kHexPrefix.size() + 2 * (bytes.size() + ChecksumLen));
    out += kHexPrefix;
    HexAppend(out, bytes);
    HexAppend(out, checksum);
    return out;
  }
  if (e == JSON) return std::unexpected(Error(errUnsupportedEncodingInMethod));
  out.reserve(kHexPrefix.size() + 2 * bytes.size());
  out += kHexPrefix;
  HexAppend(out, bytes);
  return out;
}

Result<std::vector<std::uint8_t>> Decode(Encoding e, std::string_view text) {
  if (!IsValid(e)) return std::unexpected(Error(errInvalidEncoding));
  if (text.empty()) return std::vector<std::uint8_t>{};
  if (e == JSON) return std::unexpected(Error(errUnsupportedEncodingInMethod));
  if (!text.starts_with(kHexPrefix)) return std::unexpected(Error(errMissingHexPrefix));
  Result<std::vector<std::uint8_t>> decoded = HexDecode(text.substr(kHexPrefix.size()));
  if (!decoded || !IsChecksummed(e)) return decoded;

  std::vector<std::uint8_t>& bytes = *decoded;
  if (bytes.size() < ChecksumLen) return std::unexpected(Error(errMissingChecksum));
  const std::size_t payload_len = bytes.size() - ChecksumLen;
  const std::vector<std::uint8_t> want =
      hashing::Checksum(std::span<const std::uint8_t>(bytes).first(payload_len), ChecksumLen);
  if (!std::equal(want.begin(), want.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(payload_len))) {
    return std::unexpected(Error(errBadChecksum));
  }
  bytes.resize(payload_len);
  return decoded;
}

std::string IntFormat(std::int64_t max_value) {
  int width = 1;
  if (max_value > 0) {
    // The decimal width as ceil(log10(max_value + 1)), in double precision;
    // the sum is taken in double so that the largest value cannot overflow.
    const double digits = std::log(static_cast<double>(max_value) + 1.0) * 0.4342944819032518;
    width = static_cast<int>(std::ceil(digits));
  }
  return fmt::format("%0{}d", width);
}

}  // namespace tev::formatting
