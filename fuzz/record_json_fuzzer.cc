// Fuzzes reading the records' JSON forms back: arbitrary text handed to the
// `UnmarshalJSON` of one of the twelve records of the two extensions, or to
// the envelope reader of a value of any kind; and arbitrary bytes read by the
// binary reader, then carried through JSON.
//
// The first input byte picks the kind (its value modulo 13; 12 is the
// envelope, read with both extensions' tables) and, when it is 128 or more,
// that the rest is bytes rather than text. Oracles, written without the
// reader's rules:
//  - text: whatever is accepted is written by `MarshalJSON` to a text that is
//    the same JSON value as the input (compared by the JSON library; skipped
//    when the input holds a chain-prefixed address, which is written back in
//    CB58), that reads back to the same record (the same bytes) and that
//    writes itself again unchanged;
//  - bytes: whatever the binary reader accepts goes bytes -> record -> JSON
//    -> record -> bytes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/reflect/any.h"
#include "tev/reflect/json.h"
#include "tev/vms/propertyfx/any_json.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace {

namespace secp = tev::secp256k1fx;
namespace prop = tev::propertyfx;
using Bytes = std::vector<std::uint8_t>;
using tev::fuzz::Require;

const tev::codec::Manager& SharedManager() {
  static const std::unique_ptr<tev::codec::Manager> manager = [] {
    auto m = tev::codec::NewDefaultManager();
    Require(!m->RegisterCodec(0, tev::linearcodec::NewDefault()),
            "record_json: RegisterCodec failed");
    return m;
  }();
  return *manager;
}

template <class T>
Bytes BytesOf(const T& record) {
  auto bytes = SharedManager().Marshal(0, tev::reflect::Any(&record));
  Require(bytes.has_value(), "record_json: a record read does not marshal",
          bytes ? tev::Error() : bytes.error());
  return *bytes;
}

std::string JSONOf(const tev::reflect::Any& value) {
  auto json = tev::reflect::MarshalJSON(*value.type(), value.data());
  Require(json.has_value(), "record_json: a record read has no JSON form",
          json ? tev::Error() : json.error());
  return *json;
}

// The JSON value of a text, by the JSON library alone.
nlohmann::json Parsed(std::string_view text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

template <class T>
void CheckText(std::string_view text) {
  T got{};
  if (got.UnmarshalJSON(text)) return;
  const std::string written = JSONOf(tev::reflect::Any(&got));
  if (text.find('-') == std::string_view::npos) {
    const nlohmann::json input = Parsed(text);
    Require(!input.is_discarded(), "record_json: accepted text the JSON library refuses");
    Require(input == Parsed(written), "record_json: written JSON differs from the text read");
  }
  T again{};
  const tev::Error err = again.UnmarshalJSON(written);
  Require(!err, "record_json: the written form is refused", err);
  Require(BytesOf(again) == BytesOf(got), "record_json: reading back gives another record");
  Require(JSONOf(tev::reflect::Any(&again)) == written, "record_json: writing is not stable");
}

template <class T>
void CheckBytes(std::span<const std::uint8_t> bytes) {
  T got{};
  if (!SharedManager().Unmarshal(bytes, &got)) return;
  const std::string json = JSONOf(tev::reflect::Any(&got));
  T read{};
  const tev::Error err = read.UnmarshalJSON(json);
  Require(!err, "record_json: the JSON form of a decoded record is refused", err);
  const Bytes again = BytesOf(read);
  Require(std::equal(again.begin(), again.end(), bytes.begin(), bytes.end()),
          "record_json: bytes -> JSON -> bytes changed the bytes");
}

void CheckEnvelope(std::string_view text) {
  for (auto read : {&secp::UnmarshalAnyJSON, &prop::UnmarshalAnyJSON}) {
    auto got = read(text);
    if (!got) continue;
    auto written = secp::MarshalAnyJSON(*got);
    Require(written.has_value(), "record_json: an envelope read does not write");
    if (text.find('-') == std::string_view::npos) {
      Require(Parsed(text) == Parsed(*written), "record_json: envelope written differently");
    }
    auto again = read(*written);
    Require(again.has_value(), "record_json: a written envelope is refused");
    Require(secp::MarshalAnyJSON(*again).value_or("") == *written,
            "record_json: envelope writing is not stable");
  }
}

template <class T>
void Check(bool as_bytes, std::span<const std::uint8_t> rest) {
  if (as_bytes) {
    CheckBytes<T>(rest);
  } else {
    CheckText<T>(tev::fuzz::AsText(rest));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const bool as_bytes = data[0] >= 128;
  switch (data[0] % 13) {
    case 0:
      Check<secp::OutputOwners>(as_bytes, rest);
      break;
    case 1:
      Check<secp::TransferOutput>(as_bytes, rest);
      break;
    case 2:
      Check<secp::MintOutput>(as_bytes, rest);
      break;
    case 3:
      Check<secp::Input>(as_bytes, rest);
      break;
    case 4:
      Check<secp::TransferInput>(as_bytes, rest);
      break;
    case 5:
      Check<secp::MintOperation>(as_bytes, rest);
      break;
    case 6:
      Check<secp::Credential>(as_bytes, rest);
      break;
    case 7:
      Check<prop::MintOutput>(as_bytes, rest);
      break;
    case 8:
      Check<prop::OwnedOutput>(as_bytes, rest);
      break;
    case 9:
      Check<prop::MintOperation>(as_bytes, rest);
      break;
    case 10:
      Check<prop::BurnOperation>(as_bytes, rest);
      break;
    case 11:
      Check<prop::Credential>(as_bytes, rest);
      break;
    default:
      CheckEnvelope(tev::fuzz::AsText(rest));
      break;
  }
  return 0;
}
