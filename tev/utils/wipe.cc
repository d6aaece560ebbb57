/*
 * Wipes through Crypto++; size 0 returns first, so `data` may be null then.
 */
#include "tev/utils/wipe.h"

#include <cryptopp/misc.h>

namespace tev::utils {

void WipeBytes(void* data, std::size_t size) noexcept {
  if (size == 0) return;
  CryptoPP::SecureWipeBuffer(static_cast<std::uint8_t*>(data), size);
}

}  // namespace tev::utils
