#include "tev/app/key_load.h"

#include <utility>

#include "tev/crypto/keystore/process.h"

namespace tev::app {

Result<LockedKey> UnlockKey(const keystore::KeyFile& file, std::string_view passphrase) {
  auto key = LockedKey::New();
  if (!key) return std::unexpected(key.error());
  {
    auto opened = file.Unlock(file.Encrypted() ? passphrase : std::string_view());
    if (!opened) return std::unexpected(opened.error());
    **key = std::move(*opened);
  }
  // The opening and the move carried the key through frames below this one
  // and through registers.
  keystore::ScrubAfterSecret();
  return key;
}

}  // namespace tev::app
