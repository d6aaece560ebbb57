// The fixed test vectors of the conformance programs: the unsigned bytes of
// every test transaction, and two test keys' addresses and signatures over
// the SHA-256 digest of those bytes.
//
// `sigBytes` (recovery id 0) recovers to `addr`, and `sig2Bytes` (recovery id
// 1) to `addr2`; `addr` sorts before `addr2` and neither is `ShortEmpty`.
// `addr2` and `sig2Bytes` are decoded from CB58 texts during static
// initialisation; a text that does not decode stops the program with the
// decoder's error before `main` runs. All values are immutable afterwards and
// may be read from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "tev/ids/short_id.h"

namespace tev::secp256k1fx::suite {

using SignatureBytes = std::array<std::uint8_t, 65>;

inline constexpr std::array<std::uint8_t, 6> txBytes = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};

extern const ids::ShortID addr;
extern const SignatureBytes sigBytes;
extern const ids::ShortID addr2;
extern const SignatureBytes sig2Bytes;

}  // namespace tev::secp256k1fx::suite
