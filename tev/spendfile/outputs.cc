// The structural check of records, and owners built for people.
#include "tev/spendfile/outputs.h"

#include <algorithm>
#include <string_view>

#include "tev/errors/errorf.h"
#include "tev/spendfile/item_check.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// The fold tries the listed kinds from left to right, and the first kind `RecordOf` finds in
// `record` settles the result; `found` turns the remaining calls into no-ops. When no kind
// matches, `err` stays empty and the record passes.
template <class... T>
Error VerifyFirst(const reflect::Any& record) {
  Error err;
  bool found = false;
  const auto one = [&]<class R>() {
    if (found) return;
    if (const R* r = RecordOf<R>(record)) {
      found = true;
      err = r->Verify();
    }
  };
  (one.template operator()<T>(), ...);
  return err;
}

// The rule a refusal of `Verify` breaks, in a holder's words.
std::string_view Rule(const Error& err) {
  if (errors::Is(err, sfx::ErrAddrsNotSortedUnique)) {
    return "owners must be sorted by their bytes and unique";
  }
  if (errors::Is(err, sfx::ErrOutputUnspendable)) {
    return "the threshold must not exceed the number of owners";
  }
  if (errors::Is(err, sfx::ErrOutputUnoptimized)) {
    return "owners need a threshold above zero";
  }
  if (errors::Is(err, sfx::ErrNoValueOutput) || errors::Is(err, sfx::ErrNoValueInput)) {
    return "the amount must not be zero";
  }
  if (errors::Is(err, sfx::ErrInputIndicesNotSortedUnique)) {
    return "signature indices must be sorted and unique";
  }
  // A refusal outside the sentinels above still gets a phrase; `CheckRecord` prints `err` after
  // it, so the precise cause stays in the message.
  return "the record's structural check";
}

}  // namespace

Error CheckRecord(const reflect::Any& record) {
  Error err =
      VerifyFirst<sfx::TransferOutput, sfx::MintOutput, sfx::OutputOwners, sfx::TransferInput,
                  sfx::Input, sfx::MintOperation, sfx::Credential, pfx::MintOutput,
                  pfx::OwnedOutput, pfx::MintOperation, pfx::BurnOperation, pfx::Credential>(
          record);
  if (!err) return {};
  return errors::Errorf("{} is not spendable: {}: {}", sfx::RecordKindName(record), Rule(err), err);
}

// The order of steps matters: texts become bytes, the bytes are sorted, and only then are
// duplicates and the threshold judged. An address that fails to parse ends the build with the
// parser's own error.
Result<secp256k1fx::OutputOwners> BuildOwners(std::uint64_t locktime, std::uint32_t threshold,
                                              std::span<const std::string> addresses) {
  sfx::OutputOwners owners{.Locktime = locktime, .Threshold = threshold, .Addrs = {}};
  owners.Addrs.reserve(addresses.size());
  for (const std::string& text : addresses) {
    auto addr = address::ParseAny(text);
    if (!addr) return std::unexpected(addr.error());
    owners.Addrs.push_back(addr->addr);
  }
  std::ranges::sort(owners.Addrs);
  // `adjacent_find` compares neighbours only, so it needs the sort above. Working on bytes, it
  // also catches one address given once in CB58 and once in bech32.
  const auto twice = std::ranges::adjacent_find(owners.Addrs);
  if (twice != owners.Addrs.end()) {
    return std::unexpected(errors::Errorf("{}: {}", ErrDuplicateOwner, twice->String()));
  }
  // Threshold 3 with 2 owners is refused here; 2 with 2 goes on.
  if (threshold > owners.Addrs.size()) {
    return std::unexpected(errors::Errorf("{}: threshold {} with {} owners", ErrBadThreshold,
                                          threshold, owners.Addrs.size()));
  }
  // Threshold 0 without owners gets past both tests and is left to `Verify`.
  if (threshold == 0 && !owners.Addrs.empty()) {
    return std::unexpected(
        errors::Errorf("{}: threshold 0 with {} owners", ErrBadThreshold, owners.Addrs.size()));
  }
  // Runs last, so that duplicates and threshold errors are reported under this header's own
  // sentinels first.
  if (Error err = owners.Verify()) return std::unexpected(err);
  return owners;
}

}  // namespace tev::spendfile
