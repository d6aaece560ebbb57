#include "tev/utils/secret.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

namespace tev::utils {

Error SodiumReady() {
  // sodium_init is itself safe to call from several threads; the static
  // makes it run once and keeps its answer.
  static const int status = sodium_init();
  if (status < 0) return errors::New("libsodium cannot be initialised");
  return {};
}

void* AllocateLocked(std::size_t size) noexcept {
  if (SodiumReady()) return nullptr;
  return sodium_malloc(size == 0 ? 1 : size);
}

void ReleaseLocked(void* block) noexcept {
  // sodium_free wipes the block before it unmaps it.
  if (block != nullptr) sodium_free(block);
}

void LockedCapacityExceeded() noexcept {
  std::fputs("tevfx: a locked secret buffer was grown past its capacity\n", stderr);
  std::abort();
}

}  // namespace tev::utils
