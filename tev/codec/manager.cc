#include "tev/codec/manager.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "tev/codec/errors.h"
#include "tev/errors/errorf.h"

namespace tev::codec {

// The manager `NewManager` makes: a table of codecs under a reader-writer
// lock, fronted by atomic slots (manager.h).
class manager final : public Manager {
  // Only `NewManager`, which refuses a negative limit, and
  // `NewDefaultManager` make a manager.
  struct Made {
    explicit Made() = default;
  };
  friend Result<std::unique_ptr<Manager>> NewManager(std::int64_t max_size);
  friend std::unique_ptr<Manager> NewDefaultManager();

 public:
  manager(Made /*only NewManager*/, std::int64_t max_size) : maxSize(max_size) {}

  Error RegisterCodec(std::uint16_t version, std::shared_ptr<const Codec> codec) override;
  Result<std::vector<std::uint8_t>> Marshal(std::uint16_t version,
                                            const reflect::Any& value) const override;
  Result<std::uint16_t> Unmarshal(std::span<const std::uint8_t> bytes,
                                  const reflect::Target& target) const override;
  Result<std::uint16_t> Unmarshal(std::span<const std::uint8_t> bytes,
                                  const reflect::Target& target,
                                  std::int64_t& offset) const override;

 private:
  static constexpr std::size_t kSlots = 16;

  const Codec* Find(std::uint16_t version) const;
  [[gnu::noinline]] const Codec* FindAfter(std::uint16_t version) const;

  mutable std::shared_mutex lock;
  const std::int64_t maxSize;  // never negative
  // Node-based, so registrations keep their addresses while the map grows.
  std::unordered_map<std::uint16_t, std::shared_ptr<const Codec>> codecs;
  // A published registration: the version is stored last (release), after
  // the codec; 0 marks an empty slot, so a slot keeps version + 1.
  struct Slot {
    std::atomic<std::uint32_t> version_plus_one{0};
    std::atomic<const Codec*> codec{nullptr};
  };
  std::array<Slot, kSlots> published_{};
};

Error manager::RegisterCodec(std::uint16_t version, std::shared_ptr<const Codec> codec) {
  if (codec == nullptr) return errNilCodec;
  std::unique_lock write(lock);
  if (codecs.contains(version)) return ErrDuplicatedVersion;
  const Codec* stored = codecs.emplace(version, std::move(codec)).first->second.get();
  // When the slots are full, the registration is served by the locked lookup.
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = published_[(version + i) & (kSlots - 1)];
    if (slot.version_plus_one.load(std::memory_order_relaxed) == 0) {
      slot.codec.store(stored, std::memory_order_relaxed);
      slot.version_plus_one.store(version + 1u, std::memory_order_release);
      break;
    }
  }
  return {};
}

// The slot a version hashes to holds it, unless another version got there
// first; the slots after it and the table are looked at only then.
inline const Codec* manager::Find(std::uint16_t version) const {
  const Slot& slot = published_[version & (kSlots - 1)];
  if (slot.version_plus_one.load(std::memory_order_acquire) == version + 1u) [[likely]] {
    return slot.codec.load(std::memory_order_relaxed);
  }
  return FindAfter(version);
}

// Codecs are never removed, so the one found stays alive after the lock is
// released.
const Codec* manager::FindAfter(std::uint16_t version) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    const Slot& slot = published_[(version + i) & (kSlots - 1)];
    const std::uint32_t key = slot.version_plus_one.load(std::memory_order_acquire);
    if (key == version + 1u) return slot.codec.load(std::memory_order_relaxed);
    if (key == 0) break;
  }
  std::shared_lock read(lock);
  const auto it = codecs.find(version);
  return it == codecs.end() ? nullptr : it->second.get();
}

Result<std::vector<std::uint8_t>> manager::Marshal(std::uint16_t version,
                                                   const reflect::Any& value) const {
  if (value.HoldsNothing()) return std::unexpected(Error(ErrMarshalNil));

  const Codec* c = Find(version);
  if (c == nullptr) return std::unexpected(Error(ErrUnknownVersion));

  // A packer that starts empty fails to take the 2-byte version exactly when
  // the limit is below 2; that failure is reported as such.
  if (maxSize < VersionSize) return std::unexpected(Error(ErrCantPackVersion));
  const std::array<std::uint8_t, VersionSize> prefix = {static_cast<std::uint8_t>(version >> 8),
                                                        static_cast<std::uint8_t>(version)};
  return c->MarshalWithPrefix(prefix, value, maxSize);
}

namespace {

[[gnu::noinline]] Error ExtraSpaceError(std::size_t left, std::size_t size) {
  return errors::Errorf("{}: {} of {} bytes left", ErrExtraSpace, left, size);
}

}  // namespace

Result<std::uint16_t> manager::Unmarshal(std::span<const std::uint8_t> bytes,
                                         const reflect::Target& target) const {
  std::int64_t offset = 0;
  return Unmarshal(bytes, target, offset);
}

Result<std::uint16_t> manager::Unmarshal(std::span<const std::uint8_t> bytes,
                                         const reflect::Target& target,
                                         std::int64_t& offset) const {
  offset = 0;
  if (target.HoldsNothing()) return std::unexpected(Error(ErrUnmarshalNil));
  if (static_cast<std::uint64_t>(bytes.size()) > static_cast<std::uint64_t>(maxSize)) {
    return std::unexpected(Error(ErrMaxSizeExceeded));
  }
  // The version, big-endian, as an unpacker reads it.
  if (bytes.size() < static_cast<std::size_t>(VersionSize)) {
    return std::unexpected(Error(ErrCantUnpackVersion));
  }
  const auto version = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  const Codec* c = Find(version);
  if (c == nullptr) return std::unexpected(Error(ErrUnknownVersion));
  wrappers::Unpacker p;
  p.Bytes = bytes;
  p.Offset = VersionSize;
  if (Error err = c->UnmarshalFrom(p, target)) [[unlikely]] {
    // A codec of a host's own may leave the offset anywhere; the one
    // reported stays within the input, after the version.
    offset =
        std::clamp<std::int64_t>(p.Offset, VersionSize, static_cast<std::int64_t>(bytes.size()));
    return std::unexpected(std::move(err));
  }
  if (const std::size_t left = p.Remaining(); left != 0) [[unlikely]] {
    offset = static_cast<std::int64_t>(bytes.size() - left);
    return std::unexpected(ExtraSpaceError(left, bytes.size()));
  }
  offset = static_cast<std::int64_t>(bytes.size());
  return version;
}

Result<std::unique_ptr<Manager>> NewManager(std::int64_t max_size) {
  if (max_size < 0) return std::unexpected(Error(errNegativeMaxSize));
  return std::make_unique<manager>(manager::Made{}, max_size);
}

std::unique_ptr<Manager> NewDefaultManager() {
  return std::make_unique<manager>(manager::Made{}, defaultMaxSize);
}

}  // namespace tev::codec
