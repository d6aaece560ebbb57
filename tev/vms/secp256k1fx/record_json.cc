// Reading the JSON forms of the secp256k1 records (json_reading.h).
#include "tev/utils/json/strict.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/json_reading.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::secp256k1fx {
namespace json_reading {
namespace {

// The owners' three members of `object` into `out`.
Error OwnersFields(const Object& object, OutputOwners& out) {
  // Members are read in the fixed order addresses, locktime, threshold, and the first failure is
  // returned at once. If both the addresses and the threshold are bad, the caller therefore sees
  // the addresses error, whatever their order in the text.
  auto addrs = Addresses(object.Value("addresses"), object.Path("addresses"));
  if (!addrs) return addrs.error();
  auto locktime = Uint(object.Value("locktime"), object.Path("locktime"), UINT64_MAX);
  if (!locktime) return locktime.error();
  // The limit passed here is the largest 32-bit value, 4294967295. The narrowing cast below relies
  // on it to keep the number unchanged, so the two must be altered together.
  auto threshold = Uint(object.Value("threshold"), object.Path("threshold"), UINT32_MAX);
  if (!threshold) return threshold.error();
  // Nothing is written until all three members have been read, so an error return leaves `out` as
  // it was.
  out.Locktime = *locktime;
  out.Threshold = static_cast<std::uint32_t>(*threshold);
  out.Addrs = std::move(*addrs);
  return {};
}

}  // namespace

// Parses into a local value and then moves the three members over one at a time. Assigning the
// whole object would also replace whatever else `out` carries, which matters because callers pass
// live objects, including the base part of a MintOutput.
Error ReadOwners(std::string_view raw, std::string_view path, OutputOwners& out) {
  auto object = Object::Read(raw, path, {"addresses", "locktime", "threshold"});
  if (!object) return object.error();
  OutputOwners read;
  if (Error err = OwnersFields(*object, read)) return err;
  out.Locktime = read.Locktime;
  out.Threshold = read.Threshold;
  out.Addrs = std::move(read.Addrs);
  return {};
}

// The amount is read before the owners' members, so a bad amount is reported ahead of bad
// addresses. The owners are read by the same helper as in ReadOwners, because here they sit flat
// beside the amount and not in a nested object.
Error ReadTransferOutput(std::string_view raw, std::string_view path, TransferOutput& out) {
  auto object = Object::Read(raw, path, {"addresses", "amount", "locktime", "threshold"});
  if (!object) return object.error();
  auto amount = Uint(object->Value("amount"), object->Path("amount"), UINT64_MAX);
  if (!amount) return amount.error();
  TransferOutput read;
  if (Error err = OwnersFields(*object, read)) return err;
  read.Amt = *amount;
  // The assignment below replaces the whole object, so the target's own `ctx` is first copied into
  // the new value. Without this step, or with it placed after the move, a target that already had
  // a `ctx` would lose it.
  read.ctx = out.ctx;
  out = std::move(read);
  return {};
}

// Replaces only `SigIndices`, and only after the list has been read in full.
Error ReadInput(std::string_view raw, std::string_view path, Input& out) {
  auto object = Object::Read(raw, path, {"signatureIndices"});
  if (!object) return object.error();
  auto indices = Indices(object->Value("signatureIndices"), object->Path("signatureIndices"));
  if (!indices) return indices.error();
  out.SigIndices = std::move(*indices);
  return {};
}

Error ReadCredential(std::string_view raw, std::string_view path, Credential& out) {
  auto object = Object::Read(raw, path, {"signatures"});
  if (!object) return object.error();
  auto sigs = Signatures(object->Value("signatures"), object->Path("signatures"));
  if (!sigs) return sigs.error();
  out.Sigs = std::move(*sigs);
  return {};
}

}  // namespace json_reading

Error OutputOwners::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, *this, json_reading::ReadOwners);
}

Error TransferOutput::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, *this, json_reading::ReadTransferOutput);
}

// The cast hands over just the owners part, the type ReadOwners takes. A mint output thus has the
// same JSON form as bare owners.
Error MintOutput::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, static_cast<OutputOwners&>(*this), json_reading::ReadOwners);
}

Error Input::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, *this, json_reading::ReadInput);
}

// ReadInput is not reused here because amount and signatureIndices are members of one flat object.
// Both are read before either field is assigned, so a good amount followed by bad indices changes
// nothing.
Error TransferInput::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(
      text, *this, [](std::string_view raw, std::string_view path, TransferInput& out) -> Error {
        auto object = json_reading::Object::Read(raw, path, {"amount", "signatureIndices"});
        if (!object) return object.error();
        auto amount =
            json_reading::Uint(object->Value("amount"), object->Path("amount"), UINT64_MAX);
        if (!amount) return amount.error();
        auto indices = json_reading::Indices(object->Value("signatureIndices"),
                                             object->Path("signatureIndices"));
        if (!indices) return indices.error();
        out.Amt = *amount;
        out.SigIndices = std::move(*indices);
        return {};
      });
}

// Each of the three members is itself an object, so its raw text goes to the matching reader
// together with its own path, which lets a nested error name where it occurred. The parts gather
// in a local operation, so a failure in transferOutput does not leave `out` with a new mint input
// and an old transfer output.
Error MintOperation::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(
      text, *this, [](std::string_view raw, std::string_view path, MintOperation& out) -> Error {
        auto object =
            json_reading::Object::Read(raw, path, {"mintInput", "mintOutput", "transferOutput"});
        if (!object) return object.error();
        MintOperation read;
        if (Error err = json_reading::ReadInput(object->Value("mintInput"),
                                                object->Path("mintInput"), read.MintInput)) {
          return err;
        }
        if (Error err = json_reading::ReadOwners(object->Value("mintOutput"),
                                                 object->Path("mintOutput"), read.MintOutput)) {
          return err;
        }
        if (Error err = json_reading::ReadTransferOutput(object->Value("transferOutput"),
                                                         object->Path("transferOutput"),
                                                         read.TransferOutput)) {
          return err;
        }
        out = std::move(read);
        return {};
      });
}

Error Credential::UnmarshalJSON(std::string_view text) {
  return json_reading::ReadWhole(text, *this, json_reading::ReadCredential);
}

}  // namespace tev::secp256k1fx
