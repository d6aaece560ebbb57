// SPDX-License-Identifier: MIT
// PubkeyToAddress: the Ethereum-style address of a public point, the last 20
// bytes of the Keccak-256 digest of X and Y (32 bytes big-endian each,
// zero-padded on the left). Pure; allocates nothing for a `PublicKey`.
#pragma once

#include "tev/common/address.h"
#include "tev/crypto/secp256k1/public_key.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1 {

// The big-integer point ("tev/crypto/secp256k1/curve.h"), named here only.
struct ECDSAPublicKey;

common::Address PubkeyToAddress(const ECDSAPublicKey& point);
common::Address PubkeyToAddress(const PublicKey& key);

}  // namespace tev::secp256k1
#pragma GCC visibility pop
