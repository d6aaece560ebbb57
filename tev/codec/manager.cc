#include "tev/codec/manager.h"

#include <mutex>

#include "tev/codec/errors.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::codec {

Error manager::RegisterCodec(std::uint16_t version, std::shared_ptr<const Codec> codec) {
  std::unique_lock write(lock);
  if (codecs.contains(version)) return ErrDuplicatedVersion;
  codecs.emplace(version, std::move(codec));
  return {};
}

Result<std::vector<std::uint8_t>> manager::Marshal(std::uint16_t version,
                                                   const reflect::Any& value) const {
  if (value.HoldsNothing()) return std::unexpected(Error(ErrMarshalNil));

  // Codecs are never removed, so the one found stays alive after the lock is
  // released.
  const Codec* c = nullptr;
  {
    std::shared_lock read(lock);
    if (const auto it = codecs.find(version); it != codecs.end()) c = it->second.get();
  }
  if (c == nullptr) return std::unexpected(Error(ErrUnknownVersion));

  wrappers::Packer p;
  p.MaxSize = maxSize;
  // Size the buffer once for the whole output when the value's size is
  // known and within the limit; otherwise start small and let it grow. Only
  // the capacity depends on this, never the bytes or the errors.
  std::int64_t capacity = initialSliceCap;
  if (const Result<std::int64_t> size = c->Size(value);
      size && *size >= 0 && *size <= maxSize - VersionSize) {
    capacity = VersionSize + *size;
  }
  p.Bytes.reserve(static_cast<std::size_t>(capacity));

  p.PackShort(version);
  if (p.Errored()) return std::unexpected(Error(ErrCantPackVersion));

  if (Error err = c->MarshalInto(value, p)) return std::unexpected(std::move(err));
  p.Bytes.resize(static_cast<std::size_t>(p.Offset));
  return std::move(p.Bytes);
}

std::unique_ptr<Manager> NewManager(std::int64_t max_size) {
  return std::make_unique<manager>(max_size);
}

std::unique_ptr<Manager> NewDefaultManager() { return NewManager(defaultMaxSize); }

}  // namespace tev::codec
