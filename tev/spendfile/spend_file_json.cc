// The spend file document: writing and strict reading (docs/spend-file.md).
#include <nlohmann/json.hpp>

#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/spendfile/item_check.h"
#include "tev/spendfile/loose_read.h"
#include "tev/spendfile/spend_file.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/utils/json/strict.h"
#include "tev/vms/propertyfx/any_json.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/json_reading.h"

namespace tev::spendfile {
namespace {

namespace jr = secp256k1fx::json_reading;

// A failed encoding yields an empty string instead of an error, so callers have nothing to pass
// on. The text is 0x and two digits a byte with nothing appended: the eight bytes of "pay 5000"
// give 0x7061792035303030.
std::string HexOf(std::span<const std::uint8_t> bytes) {
  return formatting::Encode(formatting::HexNC, bytes).value_or(std::string());
}

// "0x" and an even number of lower-case hex digits.
Result<std::vector<std::uint8_t>> ParseHex(std::string_view text, const errors::Sentinel& err) {
  // Upper-case digits are left out so that a byte string has a single accepted spelling.
  const auto lower_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  // The prefix is two characters long, so the parity of the whole text is the parity of its
  // digits. The prefix test comes first because `substr(2)` needs at least two characters. A bare
  // "0x" passes on to the decoder, since there is no digit left to reject.
  if (!text.starts_with("0x") || text.size() % 2 != 0 ||
      !std::ranges::all_of(text.substr(2), lower_hex)) {
    return std::unexpected(errors::Errorf("{}: \"{}\"", err, json::Excerpt(text)));
  }
  return formatting::Decode(formatting::HexNC, text);
}

// Kept out of the header, unlike the other refusals, so a caller sees it only through the message
// text.
inline constinit const errors::Sentinel errBadTxHash{
    "txHash is not 0x and 64 lower-case hex digits"};

// The extension picks the table of record kinds, so a record type the table lacks is refused while
// parsing, before the item's own checks run. The path is put in front so that the message tells
// which item and key failed.
Result<reflect::Any> ReadRecord(Fx fx, std::string_view raw, std::string_view path) {
  auto value = fx == Fx::kProperty ? secp256k1fx::UnmarshalAnyJSON(raw, propertyfx::JSONKinds())
                                   : secp256k1fx::UnmarshalAnyJSON(raw, secp256k1fx::JSONKinds());
  if (!value) return std::unexpected(errors::Errorf("{}: {}", path, value.error()));
  return value;
}

// With `loose`, the item's own checks are left to the caller, who gets the
// signers the document lists.
Result<Item> ReadItem(Fx fx, std::string_view raw, const std::string& path,
                      std::span<const std::uint8_t> hash, LooseFile* loose) {
  // The key set is exact: an extra key or a missing one is an error, so the lookups by name below
  // always have a value to work on.
  auto object = jr::Object::Read(raw, path, {"input", "signatures", "signers", "utxo"});
  if (!object) return std::unexpected(object.error());
  Item item;
  auto utxo = ReadRecord(fx, object->Value("utxo"), object->Path("utxo"));
  if (!utxo) return std::unexpected(utxo.error());
  item.utxo = std::move(*utxo);
  auto input = ReadRecord(fx, object->Value("input"), object->Path("input"));
  if (!input) return std::unexpected(input.error());
  item.input = std::move(*input);
  auto signers = jr::Addresses(object->Value("signers"), object->Path("signers"));
  if (!signers) return std::unexpected(signers.error());

  // Signatures are walked by hand because their keys are addresses, not a fixed set that
  // `jr::Object` could be given. The opening brace is therefore tested here too.
  const std::string_view sigs = object->Value("signatures");
  const std::string sigs_path = object->Path("signatures");
  if (!sigs.starts_with('{')) {
    return std::unexpected(
        errors::Errorf("{}: {}: want an object", sigs_path, secp256k1fx::ErrJSONWrongType));
  }
  for (const json::Member& member : json::ObjectMembers(sigs)) {
    auto addr = jr::Address(member.name, sigs_path);
    if (!addr) return std::unexpected(addr.error());
    auto sig = jr::Signature(member.value, jr::Join(sigs_path, addr->String()));
    if (!sig) return std::unexpected(sig.error());
    // Duplicates are judged by the decoded address, not by the key's spelling. Without the test of
    // `second`, `emplace` would keep the first signature and drop the later one unnoticed.
    if (!item.signatures.emplace(*addr, *sig).second) {
      return std::unexpected(errors::Errorf("{}: {}: \"{}\"", sigs_path,
                                            secp256k1fx::ErrJSONDuplicateKey, addr->String()));
    }
  }
  // One list is added for each item read, so `listed[i]` belongs to `file.items[i]`. Nothing has
  // compared these signers with the signature indices at this point.
  if (loose != nullptr) {
    loose->listed.push_back(std::move(*signers));
    return item;
  }
  // The signatures are checked against the hash computed from the transaction bytes, and the
  // listed signers against those the indices name.
  if (Error err = CheckItem(fx, hash, item, &*signers)) {
    return std::unexpected(errors::Errorf("{}: {}", path, err));
  }
  return item;
}

}  // namespace

// The check comes first because `Signers()` reads the owners through the indices, which is valid
// only for an item that passed it. An incomplete file can still be written, as missing signatures
// are no refusal.
Result<std::string> Write(const SpendFile& file) {
  if (Error err = Check(file)) return std::unexpected(err);
  nlohmann::json items = nlohmann::json::array();
  for (const Item& item : file.items) {
    nlohmann::json entry = nlohmann::json::object();
    for (const auto& [key, value] : {std::pair{"utxo", &item.utxo}, {"input", &item.input}}) {
      auto text = secp256k1fx::MarshalAnyJSON(*value);
      if (!text) return std::unexpected(text.error());
      // The record's text is parsed back so that it nests as an object and does not become a
      // quoted string. With exceptions off, a parse failure would give a discarded value and not
      // throw.
      entry[key] = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    }
    // The array and the object below are set explicitly, so an item without signatures still
    // writes `{}`; `Read` demands the key and an object under it.
    entry["signers"] = nlohmann::json::array();
    for (const ids::ShortID& signer : item.Signers()) entry["signers"].push_back(signer.String());
    entry["signatures"] = nlohmann::json::object();
    for (const auto& [addr, sig] : item.signatures) entry["signatures"][addr.String()] = HexOf(sig);
    items.push_back(std::move(entry));
  }
  // The JSON object sorts its keys, so the order written here does not reach the document: "items"
  // comes out before "tx". The hash is derived from the bytes at each write, not stored in
  // `SpendFile`.
  const nlohmann::json doc = {
      {"format", kFormat},         {"fx", FxText(file.fx)},
      {"tx", HexOf(file.tx)},      {"txHash", HexOf(hashing::ComputeHash256(file.tx))},
      {"items", std::move(items)},
  };
  return doc.dump(2) + "\n";
}

namespace {

// The document read strictly, or with `loose` the records alone: a
// transaction that does not hash to `txHash` and the items' own checks are
// left to the caller.
Result<SpendFile> ReadDocument(std::string_view text, LooseFile* loose) {
  // The walks over members and array items below report no errors of their own, so malformed text
  // has to be stopped here.
  if (Error err = json::Validate(text)) return std::unexpected(err);
  const std::string_view raw = json::Trim(text);
  if (!raw.starts_with('{')) {
    return std::unexpected(errors::Errorf("{}: want an object", secp256k1fx::ErrJSONWrongType));
  }
  // The version first: a later version may have other keys.
  bool has_format = false;
  for (const json::Member& member : json::ObjectMembers(raw)) {
    // Member names are raw JSON text with their quotes, hence the quotes in the comparison.
    if (member.name != "\"format\"") continue;
    auto format = jr::String(member.value, "format");
    if (!format) return std::unexpected(format.error());
    if (*format != kFormat) {
      return std::unexpected(errors::Errorf("{}: \"{}\" (this reader knows \"{}\")",
                                            ErrUnknownFormat, json::Excerpt(*format), kFormat));
    }
    has_format = true;
  }
  if (!has_format) {
    return std::unexpected(errors::Errorf("{}: no \"format\" key", ErrUnknownFormat));
  }
  auto object = jr::Object::Read(raw, "", {"format", "fx", "items", "tx", "txHash"});
  if (!object) return std::unexpected(object.error());

  SpendFile file;
  auto fx = jr::String(object->Value("fx"), "fx");
  if (!fx) return std::unexpected(fx.error());
  const std::optional<Fx> named = ParseFx(*fx);
  if (!named) {
    return std::unexpected(errors::Errorf("fx: {}: \"{}\"", ErrUnknownFx, json::Excerpt(*fx)));
  }
  file.fx = *named;

  auto tx_text = jr::String(object->Value("tx"), "tx");
  if (!tx_text) return std::unexpected(tx_text.error());
  auto tx = ParseHex(*tx_text, ErrBadTransaction);
  if (!tx) return std::unexpected(tx.error());
  file.tx = std::move(*tx);
  // Computed once and used twice: against the file's `txHash` and for the signatures of each item.
  const std::vector<std::uint8_t> hash = hashing::ComputeHash256(file.tx);

  auto hash_text = jr::String(object->Value("txHash"), "txHash");
  if (!hash_text) return std::unexpected(hash_text.error());
  auto hash_read = ParseHex(*hash_text, errBadTxHash);
  // `ParseHex` accepts any even number of digits, so the length is tested here: 32 bytes, which is
  // 64 digits. Both failures give the same error.
  if (!hash_read || hash_read->size() != hash.size()) {
    return std::unexpected(
        errors::Errorf("txHash: {}: \"{}\"", errBadTxHash, json::Excerpt(*hash_text)));
  }
  // A loose read records the mismatch and goes on to the items, where a strict read stops.
  if (*hash_read != hash && loose != nullptr) {
    loose->tx_hash = errors::Errorf("{}: the bytes hash to {}", ErrTxHashMismatch, HexOf(hash));
  } else if (*hash_read != hash) {
    return std::unexpected(
        errors::Errorf("{}: the bytes hash to {}", ErrTxHashMismatch, HexOf(hash)));
  }

  // The items are read and checked one at a time, and nothing is sized by
  // their count: a document of many bad items costs its first one only.
  const std::string_view items = object->Value("items");
  // `jr::Array` is called only for its error, which relies on it refusing whatever does not start
  // with a bracket.
  if (!items.starts_with('[')) return std::unexpected(jr::Array(items, "items").error());
  // `at` is the position in the array text that `NextArrayItem` carries from call to call; it must
  // not be reset inside the loop.
  std::size_t at = 0;
  std::string_view raw_item;
  for (std::size_t i = 0; json::NextArrayItem(items, at, raw_item); ++i) {
    auto item = ReadItem(file.fx, raw_item, jr::Item("items", i), hash, loose);
    if (!item) return std::unexpected(item.error());
    file.items.push_back(std::move(*item));
  }
  if (file.items.empty()) return std::unexpected(Error(ErrNoItems));
  return file;
}

}  // namespace

Result<SpendFile> Read(std::string_view text) { return ReadDocument(text, nullptr); }

// `ReadDocument` fills `listed` and `tx_hash` as it goes, and the file is moved in last. On an
// error the partly filled value is dropped, so a caller gets all of it or none.
Result<LooseFile> ReadLoosely(std::string_view text) {
  LooseFile loose;
  auto file = ReadDocument(text, &loose);
  if (!file) return std::unexpected(file.error());
  loose.file = std::move(*file);
  return loose;
}

}  // namespace tev::spendfile
