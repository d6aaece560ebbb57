/*
 * Turns slices of a validated JSON text into the values records hold, accepting only the exact
 * spelling each reader allows. A reader gets a raw slice and the path that names it, checks the
 * first character to settle the kind, and returns a value or an error carrying that path. The list
 * readers split their text with `Array` and hand each item to the matching single-value reader
 * under an `Item` path, so the first bad item ends the whole read. `Validate` must have succeeded
 * on the full text first, because the readers rely on well-formed slices without surrounding
 * whitespace.
 */
#include "tev/vms/secp256k1fx/json_reading.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "tev/errors/errorf.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/object.h"
#include "tev/utils/json/strict.h"

namespace tev::secp256k1fx::json_reading {
namespace {

// "<path>: <sentinel>: <detail>", wrapping the sentinel.
Error At(std::string_view path, const errors::Sentinel& what, std::string_view detail = {}) {
  // The outermost value has an empty path, so its errors start directly with the sentinel instead
  // of a stray ": ".
  std::string text;
  if (!path.empty()) text = fmt::format("{}: ", path);
  if (detail.empty()) return errors::Errorf("{}{}", text, what);
  return errors::Errorf("{}{}: {}", text, what, detail);
}

// What the first character of a validated value says it is.
std::string_view KindOf(std::string_view raw) {
  // Has to come before `front()`, which is undefined on an empty view. `Object::Value` gives such
  // a view for a key it does not hold.
  if (raw.empty()) return "nothing";
  switch (raw.front()) {
    case '{':
      return "an object";
    case '[':
      return "an array";
    case '"':
      return "a string";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    // In a validated text only a digit or a minus sign can still start a value here.
    default:
      return "a number";
  }
}

// A quoted "5" where a number belongs ends in "want a number, got a string".
Error WrongType(std::string_view raw, std::string_view path, std::string_view want) {
  return At(path, ErrJSONWrongType, fmt::format("want {}, got {}", want, KindOf(raw)));
}

}  // namespace

std::string Join(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return fmt::format("{}.{}", path, key);
}

std::string Item(std::string_view path, std::size_t index) {
  return fmt::format("{}[{}]", path, index);
}

Error Validate(std::string_view text) { return json::Validate(text); }

std::string_view Trim(std::string_view text) { return json::Trim(text); }

Result<Object> Object::Read(std::string_view raw, std::string_view path,
                            std::initializer_list<std::string_view> keys) {
  if (!raw.starts_with('{')) return std::unexpected(WrongType(raw, path, "an object"));
  const json::ExactObject exact = json::ExactObject::Read(raw, keys);
  const json::MemberFinding& found = exact.finding();
  switch (found.fault) {
    case json::MemberFault::kNone:
    // Values that are not objects were already refused by the first-character test above, which
    // gives the more precise wrong-type error.
    case json::MemberFault::kNotObject:
      break;
    case json::MemberFault::kUnknown:
      // An unknown name comes from the input and can be of any length, so it is shortened before
      // being quoted.
      return std::unexpected(
          At(path, ErrJSONUnknownKey, fmt::format("\"{}\"", json::Excerpt(found.name))));
    case json::MemberFault::kDuplicate:
      return std::unexpected(At(path, ErrJSONDuplicateKey, fmt::format("\"{}\"", found.name)));
    case json::MemberFault::kMissing:
      return std::unexpected(At(path, ErrJSONMissingKey, fmt::format("\"{}\"", found.name)));
  }
  Object object;
  object.path_ = path;
  object.entries_.reserve(keys.size());
  // Entries keep views of the keys, not copies, so the key texts must outlive the returned object;
  // string literals do.
  for (const std::string_view key : keys) object.entries_.push_back({key, exact.Value(key)});
  return object;
}

std::string_view Object::Value(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.key == key) return e.value;
  }
  // A key that was not given to `Read` yields an empty view, which the value readers then refuse
  // as "got nothing".
  return {};
}

std::string Object::Path(std::string_view key) const { return Join(path_, key); }

Result<std::vector<std::string_view>> Array(std::string_view raw, std::string_view path) {
  if (!raw.starts_with('[')) return std::unexpected(WrongType(raw, path, "an array"));
  return json::ArrayItems(raw);
}

Result<std::uint64_t> Uint(std::string_view raw, std::string_view path, std::uint64_t max) {
  // A leading minus counts as a number here, so -5 is reported below as a badly written number and
  // not as a wrong type.
  if (raw.empty() || !(raw.front() == '-' || (raw.front() >= '0' && raw.front() <= '9'))) {
    return std::unexpected(WrongType(raw, path, "a number"));
  }
  const bool digits_only = std::ranges::all_of(raw, [](char c) { return c >= '0' && c <= '9'; });
  // Refuses -5, 1.5, 1e3 and 007. The length test lets a lone 0 through.
  if (!digits_only || (raw.size() > 1 && raw.front() == '0')) {
    return std::unexpected(At(path, ErrJSONBadNumber, json::Excerpt(raw)));
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
  // Two kinds of excess end here: 18446744073709551616 does not fit in 64 bits and makes
  // `from_chars` fail, while 4294967296 parses but exceeds a `max` of 4294967295.
  if (ec != std::errc() || end != raw.data() + raw.size() || value > max) {
    return std::unexpected(
        At(path, ErrJSONNumberRange, fmt::format("{} > {}", json::Excerpt(raw), max)));
  }
  return value;
}

Result<std::string_view> String(std::string_view raw, std::string_view path) {
  if (!raw.starts_with('"')) return std::unexpected(WrongType(raw, path, "a string"));
  // Strips the two quotes. A validated string has at least those two characters, so the
  // subtraction cannot wrap; four raw characters leave two, starting at position 1.
  const std::string_view content = raw.substr(1, raw.size() - 2);
  // With no backslash the raw content is already the final text, so it can be returned as a view
  // into `raw` without decoding.
  if (content.find('\\') != std::string_view::npos) {
    return std::unexpected(
        At(path, ErrJSONWrongType, fmt::format("escapes in \"{}\"", json::Excerpt(content))));
  }
  return content;
}

Result<ids::ShortID> Address(std::string_view raw, std::string_view path) {
  auto text = String(raw, path);
  if (!text) return std::unexpected(text.error());
  auto parsed = address::ParseAny(*text);
  if (!parsed) {
    // Built without `At`, whose detail is plain text, so that the parser's own error is passed on
    // as an error next to the sentinel.
    return std::unexpected(errors::Errorf("{}: {}: \"{}\": {}", path, ErrJSONBadAddress,
                                          json::Excerpt(*text), parsed.error()));
  }
  // No case check applies to this form, since upper and lower case are different digits in Base58.
  if (parsed->hrp.empty()) return parsed->addr;  // CB58
  // The writer uses one human-readable part, in lower case.
  const std::size_t dash = text->find('-');
  // Only the part after the first dash is tested for capitals, so the chain alias may contain
  // them: "X-tev1..." passes this test and "X-TEV1..." does not. Without a dash the whole text is
  // tested.
  const std::string_view bech32 =
      dash == std::string_view::npos ? std::string_view(*text) : text->substr(dash + 1);
  const bool lower = std::ranges::none_of(bech32, [](char c) { return c >= 'A' && c <= 'Z'; });
  if (parsed->hrp != "tev" || !lower) {
    return std::unexpected(
        At(path, ErrJSONBadAddress,
           fmt::format("\"{}\": not a lower-case \"tev\" bech32 address", json::Excerpt(*text))));
  }
  return parsed->addr;
}

// Order and repeats are kept as written, and an empty array gives an empty list. Item 1 under the
// path "addresses" is reported as "addresses[1]".
Result<std::vector<ids::ShortID>> Addresses(std::string_view raw, std::string_view path) {
  auto items = Array(raw, path);
  if (!items) return std::unexpected(items.error());
  std::vector<ids::ShortID> out;
  out.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto addr = Address((*items)[i], Item(path, i));
    if (!addr) return std::unexpected(addr.error());
    out.push_back(*addr);
  }
  return out;
}

Result<std::vector<std::uint32_t>> Indices(std::string_view raw, std::string_view path) {
  auto items = Array(raw, path);
  if (!items) return std::unexpected(items.error());
  std::vector<std::uint32_t> out;
  out.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    // The `UINT32_MAX` bound is what makes the narrowing cast below lossless.
    auto index = Uint((*items)[i], Item(path, i), UINT32_MAX);
    if (!index) return std::unexpected(index.error());
    out.push_back(static_cast<std::uint32_t>(*index));
  }
  return out;
}

Result<std::array<std::uint8_t, 65>> Signature(std::string_view raw, std::string_view path) {
  auto text = String(raw, path);
  if (!text) return std::unexpected(text.error());
  std::array<std::uint8_t, 65> sig{};
  // The fixed 65-byte array is the decode target. Whatever the reason for a failure, the caller
  // sees `ErrJSONBadSignature` and the partly filled array is dropped.
  if (!formatting::DecodeHex(*text, formatting::kPrefixedLowerHex, sig).ok()) {
    return std::unexpected(At(path, ErrJSONBadSignature, json::Excerpt(*text)));
  }
  return sig;
}

// Reads the items in order, which matters because a signature's place in the list ties it to a
// signature index.
Result<std::vector<std::array<std::uint8_t, 65>>> Signatures(std::string_view raw,
                                                             std::string_view path) {
  auto items = Array(raw, path);
  if (!items) return std::unexpected(items.error());
  std::vector<std::array<std::uint8_t, 65>> out;
  out.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    auto sig = Signature((*items)[i], Item(path, i));
    if (!sig) return std::unexpected(sig.error());
    out.push_back(*sig);
  }
  return out;
}

}  // namespace tev::secp256k1fx::json_reading
