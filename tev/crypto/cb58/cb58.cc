/*
 * Encoding hashes the payload, appends the digest's tail and hands the joined bytes to the base58
 * encoder. Decoding runs the other way: base58 text to bytes, split off the tail, hash what
 * precedes it and compare. No state is kept between calls.
 */
#include "tev/crypto/cb58/cb58.h"

#include <algorithm>
#include <cstddef>

#include "tev/crypto/cb58/base58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/utils/secret.h"
#include "tev/utils/wipe.h"

namespace tev::cb58 {

Result<std::string> Encode(std::span<const std::uint8_t> payload) {
  // Tested before hashing, so an oversized span is refused without any of its bytes being read.
  if (payload.size() > MaxPayloadLen) return std::unexpected(Error(errEncodingOverFlow));
  const hashing::Hash256 digest = hashing::ComputeHash256Array(payload);
  // Wiped when released: the payload may be a secret.
  utils::SecretBuffer checked;
  checked.reserve(payload.size() + ChecksumLen);
  checked.Append(payload);
  checked.Append(std::span<const std::uint8_t>(digest).last(ChecksumLen));
  return Base58Encode(checked);
}

Error CheckText(std::string_view text) {
  if (Error err = Base58Check(text)) return errors::Errorf("{}: {}", ErrBase58Decoding, err);
  return {};
}

Result<std::vector<std::uint8_t>> Decode(std::string_view text) {
  Result<std::vector<std::uint8_t>> decoded = Base58Decode(text);
  if (!decoded) {
    return std::unexpected(errors::Errorf("{}: {}", ErrBase58Decoding, decoded.error()));
  }
  std::vector<std::uint8_t>& bytes = *decoded;
  // Exactly 4 bytes pass: the payload is then empty and its checksum is checked against the digest
  // of empty input.
  if (bytes.size() < ChecksumLen) return std::unexpected(Error(ErrMissingChecksum));
  const std::size_t payload_len = bytes.size() - ChecksumLen;
  const auto payload = std::span<const std::uint8_t>(bytes).first(payload_len);
  const hashing::Hash256 digest = hashing::ComputeHash256Array(payload);
  if (!std::equal(digest.end() - ChecksumLen, digest.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(payload_len))) {
    utils::Wipe(bytes);
    return std::unexpected(Error(ErrBadChecksum));
  }
  // The checksum stays in the spare capacity otherwise.
  utils::Wipe(std::span(bytes).subspan(payload_len));
  // Shrinking keeps the allocation, so the tail has to be wiped while it is still within the
  // vector's size.
  bytes.resize(payload_len);
  return std::move(bytes);
}

}  // namespace tev::cb58
