// Fuzzes the JSON and text readers of `ID`, `ShortID` and `NodeID`.
//
// The whole input is given to `UnmarshalJSON` and `UnmarshalText` of each
// identifier type, on a target that already holds a value. Oracles: the
// outcome and the target's state afterwards are what the reading rules say
// (null keeps the target, quote and CB58 failures keep it, length failures
// and every failure of a quoted node ID zero it), each failure carries the
// error those rules name, the two readers agree, and a success is exactly
// the `MarshalJSON` text of the value read. Identifiers made from the input
// bytes survive `MarshalJSON` and `UnmarshalJSON`.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/error.h"
#include "tev/ids/id.h"
#include "tev/ids/node_id.h"
#include "tev/ids/short_id.h"
#include "tev/ids/unmarshal.h"

namespace {

using tev::Error;
using tev::errors::Is;
using tev::fuzz::AsText;
using tev::fuzz::Require;
namespace ids = tev::ids;
namespace cb58 = tev::cb58;

bool SameError(const Error& err, const tev::errors::Sentinel& want) {
  return err.Identity() == Error(want).Identity();
}

bool Quoted(std::string_view t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }

// A target that already holds something, so that "unchanged" and "zeroed"
// can be told apart.
template <class T>
T Preset() {
  T t;
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(0xa5 ^ i);
  return t;
}

// A base58 text longer than 128 characters is too long for any identifier:
// the readers refuse it with the length error, without checking its checksum.
bool TooLongForAnID(std::string_view inner, const tev::Result<std::vector<std::uint8_t>>& decoded) {
  return inner.size() > 128 && (decoded || !Is(decoded.error(), cb58::ErrBase58Decoding));
}

// The cb58 error that decoding `inner` gives must be found in `err`.
void RequireCB58Cause(const Error& err, const Error& cb58_err) {
  if (Is(cb58_err, cb58::ErrBase58Decoding)) {
    Require(Is(err, cb58::ErrBase58Decoding), "ids: base58 failure not found in the error", err);
  } else if (Is(cb58_err, cb58::ErrMissingChecksum)) {
    Require(Is(err, cb58::ErrMissingChecksum), "ids: missing checksum not found", err);
  } else {
    Require(Is(err, cb58::ErrBadChecksum), "ids: bad checksum not found", err);
  }
}

// `ID` and `ShortID`: the same rules with N bytes.
template <class T>
void CheckPlainID(std::string_view text) {
  const T before = Preset<T>();
  T target = before;
  const Error err = target.UnmarshalJSON(text);

  T via_text = before;
  const Error text_err = via_text.UnmarshalText(text);
  Require(via_text == target && static_cast<bool>(text_err) == static_cast<bool>(err) &&
              text_err.Text() == err.Text(),
          "ids: UnmarshalText differs from UnmarshalJSON");

  if (text == "null") {
    Require(!err && target == before, "ids: null must succeed and keep the target", err);
    return;
  }
  if (!Quoted(text)) {
    Require(SameError(err, ids::errMissingQuotes) && target == before,
            "ids: unquoted text must give bare errMissingQuotes, target kept", err);
    return;
  }
  const auto payload = cb58::Decode(text.substr(1, text.size() - 2));
  if (TooLongForAnID(text.substr(1, text.size() - 2), payload)) {
    Require(Is(err, tev::hashing::ErrInvalidHashLen) && target == T{},
            "ids: an over-long base58 text must wrap ErrInvalidHashLen and zero the target", err);
    return;
  }
  if (!payload) {
    Require(err && target == before, "ids: a CB58 failure must fail and keep the target", err);
    Require(err.Text().starts_with("couldn't decode ID to bytes: "), "ids: CB58 failure text", err);
    RequireCB58Cause(err, payload.error());
    return;
  }
  if (payload->size() != target.size()) {
    Require(Is(err, tev::hashing::ErrInvalidHashLen) && target == T{},
            "ids: a wrong length must wrap ErrInvalidHashLen and zero the target", err);
    return;
  }
  Require(!err, "ids: a quoted CB58 text of the right length failed", err);
  Require(std::ranges::equal(target, *payload), "ids: the target is not the decoded payload");
  const auto json = target.MarshalJSON();
  Require(json.has_value() && *json == text, "ids: MarshalJSON does not give the text back");
}

void CheckNodeID(std::string_view text) {
  const ids::NodeID before = Preset<ids::NodeID>();
  ids::NodeID target = before;
  const Error err = target.UnmarshalJSON(text);

  ids::NodeID via_text = before;
  const Error text_err = via_text.UnmarshalText(text);
  Require(via_text == target && static_cast<bool>(text_err) == static_cast<bool>(err) &&
              text_err.Text() == err.Text(),
          "ids: NodeID UnmarshalText differs from UnmarshalJSON");

  if (text == "null") {
    Require(!err && target == before, "ids: NodeID null must succeed and keep the target", err);
    return;
  }
  if (text.size() <= 9) {
    Require(Is(err, ids::errShortNodeID) && target == before,
            "ids: a short NodeID text must wrap errShortNodeID, target kept", err);
    return;
  }
  if (!Quoted(text)) {
    Require(SameError(err, ids::errMissingQuotes) && target == before,
            "ids: unquoted NodeID text must give bare errMissingQuotes, target kept", err);
    return;
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  if (!inner.starts_with(ids::NodeIDPrefix)) {
    Require(err && target == ids::EmptyNodeID,
            "ids: a NodeID without prefix must fail and zero the target", err);
    // The text is quoted whole up to 64 bytes, longer ones cut there.
    const std::string quoted =
        inner.size() <= 64 ? std::string(inner) : std::string(inner.substr(0, 64)) + "...";
    Require(err.Text() == "ID: " + quoted + " is missing the prefix: NodeID-",
            "ids: missing-prefix text", err);
    return;
  }
  const auto payload = cb58::Decode(inner.substr(ids::NodeIDPrefix.size()));
  if (TooLongForAnID(inner.substr(ids::NodeIDPrefix.size()), payload)) {
    Require(Is(err, tev::hashing::ErrInvalidHashLen) && target == ids::EmptyNodeID,
            "ids: an over-long NodeID text must wrap ErrInvalidHashLen and zero the target", err);
    return;
  }
  if (!payload) {
    Require(err && target == ids::EmptyNodeID,
            "ids: a NodeID CB58 failure must fail and zero the target", err);
    RequireCB58Cause(err, payload.error());
    return;
  }
  if (payload->size() != ids::NodeIDLen) {
    Require(Is(err, tev::hashing::ErrInvalidHashLen) && target == ids::EmptyNodeID,
            "ids: a NodeID of the wrong length must wrap ErrInvalidHashLen and zero the target",
            err);
    return;
  }
  Require(!err, "ids: a valid NodeID text failed", err);
  Require(std::ranges::equal(target, *payload), "ids: the NodeID is not the decoded payload");
  const auto json = target.MarshalJSON();
  Require(json.has_value() && *json == text, "ids: NodeID MarshalJSON does not give the text back");
}

// An identifier made from raw bytes reads back from its own JSON form.
template <class T>
void CheckRoundTrip(std::span<const std::uint8_t> data) {
  T id;
  if (data.size() < id.size()) return;
  std::copy_n(data.begin(), id.size(), id.begin());
  const auto json = id.MarshalJSON();
  Require(json.has_value(), "ids: MarshalJSON failed");
  T back = Preset<T>();
  const Error err = back.UnmarshalJSON(*json);
  Require(!err && back == id, "ids: MarshalJSON then UnmarshalJSON changed the value", err);
  Require(id.MarshalText() == json->substr(1, json->size() - 2),
          "ids: MarshalText is not the unquoted JSON text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::string_view text = AsText(input);
  CheckPlainID<ids::ID>(text);
  CheckPlainID<ids::ShortID>(text);
  CheckNodeID(text);
  CheckRoundTrip<ids::ID>(input);
  CheckRoundTrip<ids::ShortID>(input);
  CheckRoundTrip<ids::NodeID>(input);
  return 0;
}
