#include "tev/ids/unmarshal.h"

#include "tev/crypto/cb58/cb58.h"

namespace tev::ids::internal {

Result<std::vector<std::uint8_t>> DecodeQuotedCB58(std::string_view quoted) {
  auto decoded = cb58::Decode(quoted.substr(1, quoted.size() - 2));
  if (!decoded) {
    return std::unexpected(errors::Errorf("couldn't decode ID to bytes: {}", decoded.error()));
  }
  return decoded;
}

}  // namespace tev::ids::internal
