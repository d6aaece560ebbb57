/*
 * Reads and writes 32-byte hashes by handing the digit work to `hexutil`; JSON input passes
 * through `UnmarshalText` into `ParseHash`, and the target is assigned only after a full parse.
 */
#include "tev/common/hash.h"

#include "tev/common/hexutil/hexutil.h"

namespace tev::common {

std::string Hash::Hex() const { return hexutil::Encode(*this); }

Error Hash::UnmarshalText(std::string_view text) {
  Result<Hash> parsed = ParseHash(text);
  if (!parsed) return parsed.error();
  *this = *parsed;
  return {};
}

Error Hash::UnmarshalJSON(std::string_view json) {
  Result<std::optional<std::string>> content = hexutil::JSONStringContent(json);
  if (!content) return content.error();
  if (!content->has_value()) return {};
  return UnmarshalText(**content);
}

Result<Hash> ParseHash(std::string_view text) {
  Hash out{};
  // The size of `out` sets the demanded length: 32 bytes, 64 digits.
  if (Error err = hexutil::DecodeFixed(text, out)) return std::unexpected(err);
  return out;
}

}  // namespace tev::common
