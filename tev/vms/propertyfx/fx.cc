#include "tev/vms/propertyfx/fx.h"

#include <array>
#include <string>
#include <vector>

#include "tev/codec/registry.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/log/logger.h"
#include "tev/vms/components/verify/verify.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"

namespace tev::propertyfx {
namespace {

// True when `err` is already a joined error: it wraps errors and its text is
// exactly theirs, one per line.
bool IsJoined(const Error& err) {
  const auto causes = err.Causes();
  if (causes.empty()) return false;
  std::string text;
  for (std::size_t i = 0; i < causes.size(); ++i) {
    if (i > 0) text += '\n';
    text += causes[i].Text();
  }
  return text == err.Text();
}

// The failed registrations as one joined error, in registration order. A
// single failure that is already a joined error is returned as it is.
Error JoinRegistrationErrors(const std::vector<Error>& errs) {
  if (errs.size() == 1 && IsJoined(errs.front())) return errs.front();
  return errors::Join(errs);
}

}  // namespace

void Fx::Core::NewRecoverCache() {
  recoverCache = utils::Unique<secp256k1::RecoverCacheType>(
      secp256k1::NewRecoverCache(secp256k1fx::defaultCacheSize));
}

Error Fx::Initialize(secp256k1fx::VM* vm) {
  if (Error err = fx_.InitializeVM(vm)) return err;

  if (log::Logger* logger = vm->Logger()) logger->Debug("initializing nft fx");

  fx_.NewRecoverCache();

  codec::Registry* registry = vm->CodecRegistry();
  if (registry == nullptr) return secp256k1fx::errNilCodecRegistry;

  // The kinds are references to the records, as the host's values hold them;
  // their order fixes their type IDs.
  const std::array<reflect::Any, 5> kinds = {
      reflect::Any::Null<MintOutput>(), reflect::Any::Null<OwnedOutput>(),
      reflect::Any::Null<MintOperation>(), reflect::Any::Null<BurnOperation>(),
      reflect::Any::Null<Credential>()};

  std::vector<Error> failed;
  for (const reflect::Any& kind : kinds) {
    if (Error err = registry->RegisterType(kind)) failed.push_back(std::move(err));
  }
  if (failed.empty()) return {};
  return JoinRegistrationErrors(failed);
}

Error Fx::VerifyOperation(const secp256k1fx::UnsignedTx* tx, const reflect::Any& op,
                          const reflect::Any& cred, std::span<const reflect::Any> utxos) const {
  if (tx == nullptr) return errWrongTxType;
  if (utxos.size() != 1) return errWrongNumberOfUTXOs;
  const std::optional<const Credential*> credential = cred.As<Credential>();
  if (!credential) return errWrongCredentialType;

  if (const std::optional<const MintOperation*> mint = op.As<MintOperation>()) {
    return VerifyMintOperation(tx, *mint, *credential, utxos.front());
  }
  if (const std::optional<const BurnOperation*> burn = op.As<BurnOperation>()) {
    return VerifyTransferOperation(tx, *burn, *credential, utxos.front());
  }
  return errWrongOperationType;
}

Error Fx::VerifyMintOperation(const secp256k1fx::UnsignedTx* tx, const MintOperation* op,
                              const Credential* cred, const reflect::Any& utxo) const {
  const std::optional<const MintOutput*> consumed = utxo.As<MintOutput>();
  if (!consumed) return errWrongUTXOType;
  // Absent records are answered here by their own nil errors, so nothing
  // below dereferences a null pointer.
  if (Error err = verify::All({op, cred, *consumed})) return err;
  if (!secp256k1fx::Equals(*consumed, &op->MintOutput)) return errWrongMintOutput;
  return VerifyCredentials(tx, &op->MintInput, cred, *consumed);
}

Error Fx::VerifyTransferOperation(const secp256k1fx::UnsignedTx* tx, const BurnOperation* op,
                                  const Credential* cred, const reflect::Any& utxo) const {
  const std::optional<const OwnedOutput*> consumed = utxo.As<OwnedOutput>();
  if (!consumed) return errWrongUTXOType;
  if (Error err = verify::All({op, cred, *consumed})) return err;
  return VerifyCredentials(tx, op, cred, *consumed);
}

Error Fx::VerifyTransfer(const secp256k1fx::UnsignedTx* /*tx*/, const reflect::Any& /*in*/,
                         const reflect::Any& /*cred*/, const reflect::Any& /*utxo*/) const {
  return errCantTransfer;
}

}  // namespace tev::propertyfx
