// SPDX-License-Identifier: MIT
// Spend files: one JSON document that carries everything a holder needs to
// check and sign a spend offline, and that travels between the holders'
// machines until enough of them have signed (docs/spend-file.md, format
// "tevfx-spend/1").
//
// A `SpendFile` names the extension, holds the unsigned transaction's bytes
// and one `Item` per thing the transaction spends: a transfer (a
// `TransferInput` spending a `TransferOutput`), a mint (a `MintOperation`
// spending a mint output, of either extension) or a burn (a `BurnOperation`
// spending an `OwnedOutput`). An item holds the output being spent, the
// input or operation with its signature indices, and the signatures
// collected so far, keyed by signer address. The chosen signers of an item
// are the owner addresses its signature indices point at.
//
// `Create` chooses the indices as a keychain does for a spend: the first
// `Threshold` owner positions whose addresses are among the chosen signers,
// in owner order. `Sign` adds a key's signature (over SHA-256 of the
// transaction bytes) to every item the key is a chosen signer of, `Merge`
// joins the signatures of two files of the same spend, `Status` reports what
// is present and missing, and `Finalize` gives each item's input or
// operation with its credential (signatures in signature-index order).
//
// `Read` is strict and refuses, each with its own error value below, an
// unknown format version, unknown or missing keys, an input that does not
// fit its output, a signature filed under an address that is not a chosen
// signer, and a signature that does not recover to the address it is filed
// under. Every operation returns a new value or an error; nothing is
// changed on a refusal. Values are plain data: safe to read from many
// threads, not to change while read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/signer.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/output_owners.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::spendfile {

// The format name and version every spend file starts with.
inline constexpr std::string_view kFormat = "tevfx-spend/1";

// The most bytes of a spend file the tool and the Python module read: a file
// of thousands of items is well under it, and a larger one is refused before
// it is parsed.
inline constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

inline constinit const errors::Sentinel ErrUnknownFormat{"unknown spend file format"};
inline constinit const errors::Sentinel ErrUnknownFx{"unknown feature extension"};
inline constinit const errors::Sentinel ErrBadTransaction{
    "transaction bytes are not 0x and lower-case hex"};
inline constinit const errors::Sentinel ErrTxHashMismatch{
    "transaction bytes do not hash to the file's txHash"};
inline constinit const errors::Sentinel ErrNoItems{"spend file has no items"};
inline constinit const errors::Sentinel ErrItemKinds{
    "input or operation does not fit the output it spends"};
inline constinit const errors::Sentinel ErrNeedsOperation{
    "a mint output is spent by a mint operation, which must be given"};
inline constinit const errors::Sentinel ErrAmountMismatch{
    "input amount differs from the output's amount"};
inline constinit const errors::Sentinel ErrThresholdMismatch{
    "number of signature indices differs from the owners' threshold"};
inline constinit const errors::Sentinel ErrIndexOutOfRange{
    "signature index beyond the owners' addresses"};
inline constinit const errors::Sentinel ErrSignersMismatch{
    "signers differ from the addresses the signature indices name"};
inline constinit const errors::Sentinel ErrNotChosenSigner{
    "signature from an address that is not among the item's chosen signers"};
inline constinit const errors::Sentinel ErrSignatureMismatch{
    "signature does not recover to the address it is filed under"};
inline constinit const errors::Sentinel ErrTooFewSigners{
    "fewer chosen signers own the output than its threshold"};
inline constinit const errors::Sentinel ErrSignerNotOwner{
    "a chosen signer owns none of the outputs"};
inline constinit const errors::Sentinel ErrTooManySigners{
    "more chosen signers own an output than its threshold"};
inline constinit const errors::Sentinel ErrNotASigner{"key is a chosen signer of no item"};
inline constinit const errors::Sentinel ErrConflict{"spend files are not of the same spend"};
inline constinit const errors::Sentinel ErrIncomplete{"spend is missing signatures"};

enum class Fx { kSecp256k1, kProperty };

// "secp256k1" or "property": the extension's name wherever it is written
// or read (spend files, the tool's --fx, the Python module).
std::string_view FxText(Fx fx);
// The extension `FxText` names; none for any other text.
std::optional<Fx> ParseFx(std::string_view text);
// Both names, in the order of the enumeration.
inline constexpr std::array<std::string_view, 2> kFxNames = {"secp256k1", "property"};

using Signature = std::array<std::uint8_t, 65>;

struct Item {
  reflect::Any utxo;                             // the output being spent
  reflect::Any input;                            // the input or operation that spends it
  std::map<ids::ShortID, Signature> signatures;  // collected so far, by signer

  // The owners of the output being spent; the input part of the input or
  // operation (its signature indices). Both valid only for an item that
  // passed the checks of `Create` or `Read`.
  const secp256k1fx::OutputOwners& Owners() const;
  const secp256k1fx::Input& SigInput() const;
  // The chosen signers: the owner address of each signature index, in order.
  std::vector<ids::ShortID> Signers() const;
};

struct SpendFile {
  Fx fx = Fx::kSecp256k1;
  std::vector<std::uint8_t> tx;  // the unsigned transaction's bytes
  std::vector<Item> items;
};

// What one item spends and, for a mint, the operation that spends it (its
// `MintInput` indices are chosen by `Create`).
struct Spending {
  reflect::Any utxo;
  reflect::Any operation = {};
};

// A new spend file without signatures. Each output must be one the
// extension spends (`ErrItemKinds`; a mint output needs its operation,
// `ErrNeedsOperation`); for each, at least `Threshold` of its owners must be
// among `signers` (`ErrTooFewSigners`, naming the item and the counts), and
// no more than `Threshold` (`ErrTooManySigners`, naming them: which of them
// signs would otherwise be chosen silently); every signer must own at least
// one output (`ErrSignerNotOwner`, naming it). The records are copied.
Result<SpendFile> Create(Fx fx, std::span<const std::uint8_t> tx, std::span<const Spending> spends,
                         std::span<const ids::ShortID> signers);

// The file with `key`'s signature added to every item `key` is a chosen
// signer of, the number of those items and how many of them lacked the
// signature before; `ErrNotASigner` when there is none, naming the key's
// address and telling an owner who was not chosen (naming the items it
// owns and their chosen signers) from an address that owns nothing here.
struct Signed {
  SpendFile file;
  std::size_t items = 0;
  std::size_t added = 0;
};
Result<Signed> Sign(const SpendFile& file, const secp256k1::PrivateKey& key);
// The same through any signer (a key in a token, in an agent).
Result<Signed> Sign(const SpendFile& file, secp256k1::Signer& signer);

// The signatures of both files in one: `Combine` (combine.h) of the two.
Result<SpendFile> Merge(const SpendFile& a, const SpendFile& b);

struct ItemStatus {
  std::uint32_t threshold = 0;
  std::vector<ids::ShortID> signers;  // chosen, in signature-index order
  std::vector<ids::ShortID> present;  // in the same order
  std::vector<ids::ShortID> missing;  // in the same order
};
std::vector<ItemStatus> Status(const SpendFile& file);

// Each item's input or operation and its credential, the signatures in
// signature-index order; `ErrIncomplete` naming every missing signer.
struct Finalized {
  reflect::Any input;
  reflect::Any credential;  // a secp256k1fx or propertyfx Credential
};
Result<std::vector<Finalized>> Finalize(const SpendFile& file);

// The document, JSON with two-space indentation and a final line break.
Result<std::string> Write(const SpendFile& file);
// A document as `Write` writes it (any JSON whitespace), checked as above.
Result<SpendFile> Read(std::string_view text);

// The checks `Read` makes of a file built in memory.
[[nodiscard]] Error Check(const SpendFile& file);

}  // namespace tev::spendfile
#pragma GCC visibility pop
