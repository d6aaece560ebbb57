/*
 * Wraps libsecp256k1 so that its opaque key and signature objects stay inside each function and
 * callers handle only byte buffers. Input is parsed first, and a parse failure returns 0 before
 * anything is computed. Both recovery overloads share the same two helpers. Scalar multiplication
 * borrows the library's ECDH call, then overwrites its buffers and the stack that call used.
 */
#include "tev/crypto/secp256k1/ext.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <secp256k1_ecdh.h>
#include <secp256k1_recovery.h>

#include "tev/utils/wipe.h"

namespace tev::secp256k1 {

using utils::Wipe;
using utils::WipeObject;

namespace {
// Parses the compact recoverable signature and recovers its key.
int Recover(const secp256k1_context* ctx, secp256k1_pubkey& pubkey,
            std::span<const std::uint8_t, 65> sig, std::span<const std::uint8_t, 32> msg) {
  secp256k1_ecdsa_recoverable_signature recoverable;
  // The parser takes r and s from the first 64 bytes and the recovery id as a separate number,
  // hence sig[64].
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &recoverable, sig.data(), sig[64]) ==
      0) {
    return 0;
  }
  return secp256k1_ecdsa_recover(ctx, &pubkey, &recoverable, msg.data());
}

int Serialize(const secp256k1_context* ctx, std::span<std::uint8_t> out,
              const secp256k1_pubkey& pubkey, unsigned int flags) {
  // Goes in as the room available and comes back as the length written; the room must be at least
  // 33 or 65 bytes, according to the flags.
  std::size_t len = out.size();
  return secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pubkey, flags);
}
}  // namespace

int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx,
                                std::span<std::uint8_t, 65> pubkey_out,
                                std::span<const std::uint8_t, 65> sig,
                                std::span<const std::uint8_t, 32> msg) {
  secp256k1_pubkey pubkey;
  if (Recover(ctx, pubkey, sig, msg) == 0) return 0;
  return Serialize(ctx, pubkey_out, pubkey, SECP256K1_EC_UNCOMPRESSED);
}

int secp256k1_ext_ecdsa_recover(const secp256k1_context* ctx,
                                std::span<std::uint8_t, 65> pubkey_out,
                                std::span<std::uint8_t, 33> compressed_out,
                                std::span<const std::uint8_t, 65> sig,
                                std::span<const std::uint8_t, 32> msg) {
  secp256k1_pubkey pubkey;
  // Returning here leaves both outputs untouched.
  if (Recover(ctx, pubkey, sig, msg) == 0) return 0;
  return Serialize(ctx, pubkey_out, pubkey, SECP256K1_EC_UNCOMPRESSED) != 0 &&
                 Serialize(ctx, compressed_out, pubkey, SECP256K1_EC_COMPRESSED) != 0
             ? 1
             : 0;
}

int secp256k1_ext_ecdsa_verify(const secp256k1_context* ctx, std::span<const std::uint8_t, 64> sig,
                               std::span<const std::uint8_t, 32> msg,
                               std::span<const std::uint8_t> pubkey) {
  secp256k1_ecdsa_signature signature;
  if (secp256k1_ecdsa_signature_parse_compact(ctx, &signature, sig.data()) == 0) return 0;
  secp256k1_pubkey key;
  if (secp256k1_ec_pubkey_parse(ctx, &key, pubkey.data(), pubkey.size()) == 0) return 0;
  return secp256k1_ecdsa_verify(ctx, &signature, msg.data(), &key);
}

int secp256k1_ext_reencode_pubkey(const secp256k1_context* ctx, std::span<std::uint8_t> out,
                                  std::span<const std::uint8_t> pubkey) {
  secp256k1_pubkey key;
  // Parsing also checks that the point is on the curve, so an invalid key is refused and not
  // merely re-encoded.
  if (secp256k1_ec_pubkey_parse(ctx, &key, pubkey.data(), pubkey.size()) == 0) return 0;
  std::size_t len = out.size();
  const unsigned int flags = out.size() == 33 ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED;
  return secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &key, flags);
}

namespace {
// The ECDH "hash" step: hands the product's coordinates out unchanged.
int CopyCoordinates(unsigned char* output, const unsigned char* x32, const unsigned char* y32,
                    void* /*data*/) {
  std::memcpy(output, x32, 32);
  std::memcpy(output + 32, y32, 32);
  // The library takes 0 from this function as a failed exchange, so 1 is needed for the scalar
  // check alone to decide the result.
  return 1;
}

// The library leaves the product's coordinates in its own released frames
// (libsecp256k1 0.2 uses about 3.7 KiB of stack for the multiplication):
// overwrites that much stack and more below the caller's frame.
[[gnu::noinline]] void WipeReleasedStack() {
  // Needs no initial value, since it is there only to be overwritten. Were the function inlined,
  // the array would sit in the caller's frame and miss the area the library had used.
  std::array<std::uint8_t, 8192> area;
  Wipe(area);
}
}  // namespace

int secp256k1_ext_scalar_mul(const secp256k1_context* ctx, std::span<std::uint8_t, 64> point,
                             std::span<const std::uint8_t, 32> scalar) {
  std::array<std::uint8_t, 65> encoded;
  encoded[0] = 0x04;
  // With the 0x04 prefix the coordinates form a 65-byte uncompressed key, the form in which the
  // parser accepts X and Y together.
  std::ranges::copy(point, encoded.begin() + 1);
  secp256k1_pubkey key;
  std::array<std::uint8_t, 64> product{};
  int ok = secp256k1_ec_pubkey_parse(ctx, &key, encoded.data(), encoded.size());
  if (ok != 0) {
    ok = secp256k1_ecdh(ctx, product.data(), &key, scalar.data(), CopyCoordinates, nullptr);
    // Runs whether or not the multiplication succeeded, as both outcomes have used the stack.
    WipeReleasedStack();
  }
  // On failure the caller's point keeps its input value.
  if (ok != 0) std::ranges::copy(product, point.begin());
  // Failures reach these wipes too, which is why the steps above record their result in ok and do
  // not return early.
  Wipe(encoded);
  Wipe(product);
  WipeObject(key);
  return ok;
}

}  // namespace tev::secp256k1
