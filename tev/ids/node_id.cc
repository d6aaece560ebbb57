/*
 * Gives node identifiers their prefixed text form by converting to `ShortID` and back, so encoding
 * and decoding live in that type. `UnmarshalJSON` strips the quotes and `NodeIDFromString` does
 * the rest.
 */
#include "tev/ids/node_id.h"

#include <algorithm>

#include "tev/errors/errorf.h"
#include "tev/ids/hex.h"

namespace tev::ids {
namespace {

// Two quotes and the prefix: a text of this size or less cannot hold a node ID.
constexpr std::size_t kMinQuotedLen = NodeIDPrefix.size() + 2;

}  // namespace

std::string NodeID::String() const { return ShortIDFromNodeID(*this).PrefixedString(NodeIDPrefix); }

std::vector<std::uint8_t> NodeID::Bytes() const { return {begin(), end()}; }

int NodeID::Compare(const NodeID& other) const { return internal::CompareBytes(*this, other); }

Result<std::string> NodeID::MarshalJSON() const { return '"' + String() + '"'; }

std::string NodeID::MarshalText() const { return String(); }

Error NodeID::UnmarshalJSON(std::string_view bytes) {
  if (internal::IsJSONNull(bytes)) return {};
  // The limit is 7 prefix bytes plus 2 quotes, so a quoted bare prefix (9 bytes) stops here and
  // one more character passes.
  if (bytes.size() <= kMinQuotedLen) {
    return errors::Errorf("{}: expected to be > {}", errShortNodeID, kMinQuotedLen);
  }
  if (!internal::IsQuoted(bytes)) return errMissingQuotes;
  // A bad prefix, bad CB58 and a wrong length all arrive as one failed result, so each of them
  // zeroes the target, unlike a CB58 failure in `ShortID::UnmarshalJSON`.
  Result<NodeID> id = NodeIDFromString(bytes.substr(1, bytes.size() - 2));
  *this = id.value_or(EmptyNodeID);
  return id ? Error() : id.error();
}

Error NodeID::UnmarshalText(std::string_view bytes) { return UnmarshalJSON(bytes); }

NodeID NodeIDFromShortID(const ShortID& id) { return NodeID(id); }

ShortID ShortIDFromNodeID(const NodeID& id) { return ShortID(id); }

Result<NodeID> NodeIDFromString(std::string_view text) {
  Result<ShortID> id = ShortFromPrefixedString(text, NodeIDPrefix);
  if (!id) return std::unexpected(id.error());
  return NodeIDFromShortID(*id);
}

}  // namespace tev::ids
