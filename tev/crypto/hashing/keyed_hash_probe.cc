// Test scaffolding: prints KeyedHash("x") of this process, in hex.
#include <cinttypes>
#include <cstdio>

#include "tev/crypto/hashing/keyed_hash.h"

int main() {
  std::printf("%016" PRIx64 "\n", tev::hashing::KeyedHash(std::string_view("x")));
  return 0;
}
