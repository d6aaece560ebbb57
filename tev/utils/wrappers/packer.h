// The byte writer of the binary serialization subsystem.
//
// A `Packer` appends big-endian integers, booleans, raw byte runs and
// length-prefixed texts to `Bytes` at `Offset`. It may lengthen `Bytes` up to
// `MaxSize` bytes; a buffer that is already long enough is written whatever
// `MaxSize` says. Writes never report failure directly: the first failure is
// latched in `Err` (see `Errs`), every later write stores no data and leaves
// `Offset` where it is, and the caller reads `Err` when it suits it.
//
// A packer holds no lock; it belongs to the one operation that created it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

namespace tev::wrappers {

inline constexpr std::int64_t ByteLen = 1;
inline constexpr std::int64_t BoolLen = 1;
inline constexpr std::int64_t ShortLen = 2;
inline constexpr std::int64_t IntLen = 4;
inline constexpr std::int64_t LongLen = 8;
// The longest text that `PackStr` accepts, in bytes.
inline constexpr std::int64_t MaxStringLen = 65535;

inline constinit const errors::Sentinel ErrInsufficientLength{
    "packer has insufficient length for input"};
inline constinit const errors::Sentinel errInvalidInput{"input does not match expected format"};

// An error latch: remembers the first error it is given.
struct Errs {
  Error Err;

  bool Errored() const { return static_cast<bool>(Err); }

  // Stores the first of `errs` that is an error, unless one is latched already.
  void Add(std::initializer_list<Error> errs);
};

struct Packer : Errs {
  std::int64_t MaxSize = 0;
  std::vector<std::uint8_t> Bytes;
  std::int64_t Offset = 0;

  void PackByte(std::uint8_t value) { PackBigEndian(value); }
  void PackShort(std::uint16_t value) { PackBigEndian(value); }
  void PackInt(std::uint32_t value) { PackBigEndian(value); }
  void PackLong(std::uint64_t value) { PackBigEndian(value); }
  void PackBool(bool value) { PackByte(value ? 1 : 0); }
  // The bytes as they are, with no length in front.
  void PackFixedBytes(std::span<const std::uint8_t> bytes) {
    if (std::uint8_t* at = Room(bytes.size())) {
      if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
      Offset += static_cast<std::int64_t>(bytes.size());
    }
  }
  // A 2-byte length, then the text's bytes; longer than `MaxStringLen` latches
  // `errInvalidInput` (unless an error is latched already) and writes nothing.
  void PackStr(std::string_view text);

 private:
  template <class U>
  void PackBigEndian(U value) {
    if (std::uint8_t* at = Room(sizeof(U))) {
      static_assert(std::endian::native == std::endian::little ||
                    std::endian::native == std::endian::big);
      if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
      std::memcpy(at, &value, sizeof(U));
      Offset += static_cast<std::int64_t>(sizeof(U));
    }
  }

  // Where `n` bytes may be stored at `Offset`, or nullptr when nothing may be
  // written. The common case, a clean packer whose buffer is long enough, is
  // decided here; everything else goes through `Reserve`.
  std::uint8_t* Room(std::size_t n) {
    if (!Errored() && Offset >= 0 && n <= Bytes.size() &&
        static_cast<std::size_t>(Offset) <= Bytes.size() - n) [[likely]] {
      return Bytes.data() + Offset;
    }
    return Reserve(n);
  }

  // Makes `Bytes` at least `Offset + n` long unless that would pass `MaxSize`
  // (then latches `ErrInsufficientLength`). Returns where `n` bytes may be
  // stored, or nullptr when nothing may be written.
  std::uint8_t* Reserve(std::size_t n);
};

}  // namespace tev::wrappers
