/*
 * Holds the decoding and length steps that the identifier types share, so that their errors agree.
 */
#include "tev/ids/unmarshal.h"

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"

namespace tev::ids::internal {

Result<std::vector<std::uint8_t>> DecodeQuotedCB58(std::string_view quoted) {
  // Needs the quotes checked first: on an empty view, substr(1) would throw.
  auto decoded = cb58::Decode(quoted.substr(1, quoted.size() - 2));
  if (!decoded) {
    return std::unexpected(errors::Errorf("couldn't decode ID to bytes: {}", decoded.error()));
  }
  return decoded;
}

std::optional<Overlong> CheckOverlong(std::string_view text, std::size_t payload_len) {
  if (!cb58::TooLongToDecode(text.size(), payload_len)) return std::nullopt;
  // The alphabet comes before the length, so a long text with a bad character reports that
  // character, as a full decoding would.
  if (Error err = cb58::CheckText(text)) return Overlong{std::move(err), false};
  return Overlong{errors::Errorf("{}: expected {} bytes but got a text of {} characters",
                                 hashing::ErrInvalidHashLen, payload_len, text.size()),
                  true};
}

}  // namespace tev::ids::internal
