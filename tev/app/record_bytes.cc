#include "tev/app/record_bytes.h"

#include <utility>

#include "tev/app/hosted.h"

namespace tev::app {

Error DecodeInto(const codec::Manager& manager, std::span<const std::uint8_t> bytes,
                 const reflect::Target& target, DecodeStop* stop) {
  std::int64_t offset = 0;
  auto version = manager.Unmarshal(bytes, target, offset);
  if (version) return {};
  if (stop != nullptr) *stop = {.known = true, .offset = offset, .size = bytes.size()};
  return version.error();
}

Result<reflect::Any> DecodeAny(const codec::Manager& manager, std::span<const std::uint8_t> bytes,
                               DecodeStop* stop) {
  reflect::Any value;
  if (Error err = DecodeInto(manager, bytes, &value, stop)) return std::unexpected(std::move(err));
  return value;
}

Result<std::vector<std::uint8_t>> EncodeAny(const codec::Manager& manager,
                                            const reflect::Any& value) {
  // Held inside a value of any kind, the record is written after its type ID.
  return manager.Marshal(kCodecVersion, reflect::Any::Of(value));
}

}  // namespace tev::app
