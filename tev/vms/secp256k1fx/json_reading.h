// SPDX-License-Identifier: MIT
// Reading the records' JSON forms back: the pieces every record's
// `UnmarshalJSON` is made of.
//
// A record's JSON form is read strictly, as the exact inverse of what its
// `MarshalJSON` writes: the whole text is one JSON value (checked by the
// shared strict reader, tev/utils/json, which bounds nesting before anything
// is parsed); an object must hold every key of its form exactly once and no
// other key; a number must be a JSON number (a quoted number is a text, and
// refused as the wrong type, `ErrJSONWrongType`) that is a non-negative
// integer written in its one decimal form (no sign, fraction, exponent or
// leading zeros: `ErrJSONBadNumber`) within the field's range; an address is
// the CB58 text of a short ID, the chain-prefixed bech32 text
// "<alias>-tev1..." in lower case (the two forms the writer produces; an
// upper-case bech32 text is refused with `ErrJSONBadAddress`) or the bare
// lower-case bech32 text "tev1..." that keys show; a signature
// is "0x" and exactly 130 lower-case hexadecimal
// digits; strings hold no escapes (no text of these forms needs one). The
// structural rules (`Verify`) are not checked here: owners with unsorted
// addresses are read as written, as the binary reader reads them.
//
// Each refusal wraps one of the error values below and names where it
// stands, as a path of keys and list positions ("mintOutput.addresses[1]").
// Error texts quote at most a short excerpt of the input. Readers only look
// at their input; they are safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::secp256k1fx {

inline constinit const errors::Sentinel ErrJSONMissingKey{"json: missing key"};
inline constinit const errors::Sentinel ErrJSONUnknownKey{"json: unknown key"};
inline constinit const errors::Sentinel ErrJSONDuplicateKey{"json: duplicate key"};
inline constinit const errors::Sentinel ErrJSONWrongType{"json: wrong type of value"};
inline constinit const errors::Sentinel ErrJSONBadNumber{
    "json: not a non-negative integer in its decimal form"};
inline constinit const errors::Sentinel ErrJSONNumberRange{"json: number out of range"};
inline constinit const errors::Sentinel ErrJSONBadAddress{"json: not an address"};
inline constinit const errors::Sentinel ErrJSONBadSignature{
    "json: not a signature (\"0x\" and 130 lower-case hex digits)"};
inline constinit const errors::Sentinel ErrJSONUnknownKind{"json: unknown record kind"};

struct OutputOwners;
struct TransferOutput;
struct Input;
struct Credential;

namespace json_reading {

// The JSON forms of the records other records are made of, read from `raw`
// (part of a validated text) at `path`. `out` is written only on success.
[[nodiscard]] Error ReadOwners(std::string_view raw, std::string_view path, OutputOwners& out);
[[nodiscard]] Error ReadTransferOutput(std::string_view raw, std::string_view path,
                                       TransferOutput& out);
[[nodiscard]] Error ReadInput(std::string_view raw, std::string_view path, Input& out);
[[nodiscard]] Error ReadCredential(std::string_view raw, std::string_view path, Credential& out);

// Validates `text` and reads it with `read` into `out`: what every record's
// `UnmarshalJSON` does.
template <class T, class Read>
[[nodiscard]] Error ReadWhole(std::string_view text, T& out, Read read);

// The members of one JSON object whose keys are exactly `keys`.
class Object {
 public:
  // Reads the object written at `raw` (part of a text the strict reader has
  // validated); `path` names it in errors ("" for the outermost value).
  static Result<Object> Read(std::string_view raw, std::string_view path,
                             std::initializer_list<std::string_view> keys);

  // The raw text of the value under `key` (one of the keys given to `Read`).
  std::string_view Value(std::string_view key) const;
  // The path of the value under `key`.
  std::string Path(std::string_view key) const;

 private:
  struct Entry {
    std::string_view key;
    std::string_view value;
  };
  std::string path_;
  std::vector<Entry> entries_;
};

// Validates a whole text with the strict reader, so that its parts can be
// read with the functions below.
[[nodiscard]] Error Validate(std::string_view text);
// `text` without the JSON whitespace around it.
std::string_view Trim(std::string_view text);

// The raw texts of the items of the array written at `raw`.
Result<std::vector<std::string_view>> Array(std::string_view raw, std::string_view path);

// An unsigned integer no larger than `max`.
Result<std::uint64_t> Uint(std::string_view raw, std::string_view path, std::uint64_t max);
// The content of a string without escapes.
Result<std::string_view> String(std::string_view raw, std::string_view path);

Result<ids::ShortID> Address(std::string_view raw, std::string_view path);
Result<std::vector<ids::ShortID>> Addresses(std::string_view raw, std::string_view path);
Result<std::vector<std::uint32_t>> Indices(std::string_view raw, std::string_view path);
Result<std::array<std::uint8_t, 65>> Signature(std::string_view raw, std::string_view path);
Result<std::vector<std::array<std::uint8_t, 65>>> Signatures(std::string_view raw,
                                                             std::string_view path);

// `path` and `key` joined: "key" at the top, "path.key" below it.
std::string Join(std::string_view path, std::string_view key);
// `path` and the position of an item: "path[i]".
std::string Item(std::string_view path, std::size_t index);

template <class T, class Read>
Error ReadWhole(std::string_view text, T& out, Read read) {
  if (Error err = Validate(text)) return err;
  return read(Trim(text), std::string_view(), out);
}

}  // namespace json_reading
}  // namespace tev::secp256k1fx
#pragma GCC visibility pop
