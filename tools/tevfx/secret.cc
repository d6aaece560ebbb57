#include "tools/tevfx/secret.h"

#include <string.h>  // explicit_bzero

namespace tev::tevfx {

void Wipe(std::span<char> bytes) noexcept {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

void Wipe(std::span<unsigned char> bytes) noexcept {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}

void Wipe(std::string& text) noexcept {
  // The storage beyond the size may still hold what a longer earlier content
  // left there: grow to the capacity (no reallocation) and wipe all of it.
  text.resize(text.capacity());
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace tev::tevfx
