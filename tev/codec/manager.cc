#include "tev/codec/manager.h"

#include <mutex>

#include "tev/codec/errors.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::codec {

Error manager::RegisterCodec(std::uint16_t version, std::shared_ptr<const Codec> codec) {
  std::unique_lock write(lock);
  if (codecs.contains(version)) return ErrDuplicatedVersion;
  const Registered& stored = *codecs.emplace(version, std::move(codec)).first;
  // When the slots are full, the registration is served by the locked lookup.
  for (std::size_t i = 0; i < kSlots; ++i) {
    std::atomic<const Registered*>& slot = published_[(version + i) & (kSlots - 1)];
    if (slot.load(std::memory_order_relaxed) == nullptr) {
      slot.store(&stored, std::memory_order_release);
      break;
    }
  }
  return {};
}

const Codec* manager::FindPublished(std::uint16_t version) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    const Registered* r = published_[(version + i) & (kSlots - 1)].load(std::memory_order_acquire);
    if (r == nullptr) return nullptr;
    if (r->first == version) return r->second.get();
  }
  return nullptr;
}

// Codecs are never removed, so the one found stays alive after the lock is
// released.
const Codec* manager::Find(std::uint16_t version) const {
  if (const Codec* c = FindPublished(version)) return c;
  std::shared_lock read(lock);
  const auto it = codecs.find(version);
  return it == codecs.end() ? nullptr : it->second.get();
}

Result<std::vector<std::uint8_t>> manager::Marshal(std::uint16_t version,
                                                   const reflect::Any& value) const {
  if (value.HoldsNothing()) return std::unexpected(Error(ErrMarshalNil));

  const Codec* c = Find(version);
  if (c == nullptr) return std::unexpected(Error(ErrUnknownVersion));

  wrappers::Packer p;
  p.MaxSize = maxSize;
  // When the codec can tell the value's size and the output fits the limit,
  // the buffer is made that long at once, so the writes need no growth and no
  // further allocation; they land on the same bytes and, staying within the
  // limit, meet the same errors. Otherwise the buffer starts empty and grows
  // under the limit as usual.
  if (const Result<std::int64_t> size = c->Size(value);
      size && *size >= 0 && *size <= maxSize - VersionSize) {
    p.Bytes = std::vector<std::uint8_t>(static_cast<std::size_t>(VersionSize + *size));
  } else {
    p.Bytes.reserve(static_cast<std::size_t>(initialSliceCap));
  }

  p.PackShort(version);
  if (p.Errored()) return std::unexpected(Error(ErrCantPackVersion));

  if (Error err = c->MarshalInto(value, p)) return std::unexpected(std::move(err));
  if (static_cast<std::size_t>(p.Offset) != p.Bytes.size()) {
    p.Bytes.resize(static_cast<std::size_t>(p.Offset));
  }
  return std::move(p.Bytes);
}

std::unique_ptr<Manager> NewManager(std::int64_t max_size) {
  return std::make_unique<manager>(max_size);
}

std::unique_ptr<Manager> NewDefaultManager() { return NewManager(defaultMaxSize); }

}  // namespace tev::codec
