/*
 * Checks the lengths and recovery id of the input, then passes fixed-size views and the shared
 * context to the libsecp256k1 extension functions. Both recovery functions use the same check, and
 * a zero from the library becomes ErrRecoverFailed. The compression functions have no error to
 * return, so a zero there goes to Fatal and ends the process.
 */
#include "tev/crypto/secp256k1/binding.h"

#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/ext.h"

namespace tev::secp256k1 {
namespace {

Error checkSignature(std::span<const std::uint8_t> sig) {
  if (sig.size() != kSignatureLen) return ErrInvalidSignatureLen;
  // The length test must come first, since this reads byte 64. Ids 0 to 3 pass; 4 would make the
  // library call its aborting callback.
  if (sig[kRecoveryIDIndex] >= 4) return ErrInvalidRecoveryID;
  return {};
}

// The message length first, then the signature.
Error checkRecoverInputs(std::span<const std::uint8_t> msg, std::span<const std::uint8_t> sig) {
  if (msg.size() != kHashLen) return ErrInvalidMsgLen;
  return checkSignature(sig);
}

}  // namespace

Result<std::array<std::uint8_t, 65>> RecoverPubkey(std::span<const std::uint8_t> msg,
                                                   std::span<const std::uint8_t> sig) {
  if (Error err = checkRecoverInputs(msg, sig)) return std::unexpected(std::move(err));
  std::array<std::uint8_t, 65> pubkey;
  // `first` requires a long enough span, which the check above guarantees. `pubkey` starts
  // uninitialised and is returned only after success.
  if (secp256k1_ext_ecdsa_recover(Context(), pubkey, sig.first<kSignatureLen>(),
                                  msg.first<kHashLen>()) == 0) {
    return std::unexpected(Error(ErrRecoverFailed));
  }
  return pubkey;
}

Result<RecoveredPubkey> RecoverPubkeyWithCompressed(std::span<const std::uint8_t> msg,
                                                    std::span<const std::uint8_t> sig) {
  if (Error err = checkRecoverInputs(msg, sig)) return std::unexpected(std::move(err));
  RecoveredPubkey pubkey;
  if (secp256k1_ext_ecdsa_recover(Context(), pubkey.uncompressed, pubkey.compressed,
                                  sig.first<kSignatureLen>(), msg.first<kHashLen>()) == 0) {
    return std::unexpected(Error(ErrRecoverFailed));
  }
  return pubkey;
}

std::array<std::uint8_t, 33> CompressUncompressed(std::span<const std::uint8_t, 65> uncompressed) {
  std::array<std::uint8_t, 33> out;
  // The 33-byte size of `out` selects the compressed form.
  if (secp256k1_ext_reencode_pubkey(Context(), out, uncompressed) == 0) {
    Fatal("libsecp256k1 error");
  }
  return out;
}

std::array<std::uint8_t, 33> CompressPubkey(const CryptoPP::Integer& x,
                                            const CryptoPP::Integer& y) {
  // Marshal does not check the point; the re-encoding does.
  return CompressUncompressed(theCurve().Marshal(x, y));
}

}  // namespace tev::secp256k1
