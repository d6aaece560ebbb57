#include "tev/codec/codec.h"

namespace tev::codec {

Result<std::vector<std::uint8_t>> Codec::MarshalWithPrefix(std::span<const std::uint8_t> prefix,
                                                           const reflect::Any& value,
                                                           std::int64_t max_size) const {
  wrappers::Packer p;
  p.MaxSize = max_size;
  const auto prefix_len = static_cast<std::int64_t>(prefix.size());
  // Only the capacity depends on the size, never the bytes or the errors:
  // the writes below meet the same limit either way.
  if (const Result<std::int64_t> size = Size(value);
      size && *size >= 0 && *size <= max_size - prefix_len) {
    p.Bytes.reserve(static_cast<std::size_t>(prefix_len + *size));
  } else {
    p.Bytes.reserve(static_cast<std::size_t>(initialSliceCap));
  }
  p.PackFixedBytes(prefix);
  if (p.Errored()) return std::unexpected(p.Err);
  if (Error err = MarshalInto(value, p)) return std::unexpected(std::move(err));
  p.Bytes.resize(static_cast<std::size_t>(p.Offset));
  return std::move(p.Bytes);
}

}  // namespace tev::codec
