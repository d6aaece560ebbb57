// SPDX-License-Identifier: MIT
// The byte writer of the binary serialization subsystem.
//
// A `Packer` appends big-endian integers, booleans, raw byte runs and
// length-prefixed texts to `Bytes` at `Offset`. It may lengthen `Bytes` up to
// `MaxSize` bytes; a buffer that is already long enough is written whatever
// `MaxSize` says. Writes never report failure directly: the first failure is
// latched in `Err` (see `Errs`), every later write stores no data and leaves
// `Offset` where it is, and the caller reads `Err` when it suits it.
//
// Its reading side, `Unpacker`, reads the same forms back from borrowed bytes
// (the input is never copied): `UnpackBool`, `UnpackByte`, `UnpackShort`,
// `UnpackInt`, `UnpackLong`, `UnpackFixedBytes(n)`, `UnpackBytes` (a 4-byte
// length, then the bytes) and `UnpackStr` (a 2-byte length, then the text).
// It latches its first error the same way: a read of more bytes than remain
// latches `ErrInsufficientLength` and returns a zero value, a boolean byte
// other than 00 or 01 latches `errBadBool`; after the first error every read
// returns a zero value and leaves `Offset` where it is. No read looks past
// the end of `Bytes`, and offset arithmetic cannot overflow.
//
// A packer or unpacker holds no lock; it belongs to the one operation that
// created it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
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
inline constinit const errors::Sentinel errBadBool{"unexpected value when unpacking bool"};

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
  // The bytes as they are, with no length in front. `bytes` may lie in
  // `Bytes` itself: it is found again there when making room moves the
  // buffer.
  void PackFixedBytes(std::span<const std::uint8_t> bytes) {
    const auto old_begin = reinterpret_cast<std::uintptr_t>(Bytes.data());
    const std::size_t old_capacity = Bytes.capacity();
    if (std::uint8_t* at = Room(bytes.size())) {
      if (bytes.empty()) return;
      const std::uint8_t* from = bytes.data();
      const auto from_bits = reinterpret_cast<std::uintptr_t>(from);
      if (reinterpret_cast<std::uintptr_t>(Bytes.data()) != old_begin && from_bits >= old_begin &&
          from_bits - old_begin < old_capacity) [[unlikely]] {
        from = Bytes.data() + (from_bits - old_begin);
      }
      std::memmove(at, from, bytes.size());
      Offset += static_cast<std::int64_t>(bytes.size());
    }
  }
  // A 2-byte length, then the text's bytes; longer than `MaxStringLen` latches
  // `errInvalidInput` (unless an error is latched already) and writes nothing.
  void PackStr(std::string_view text);
  // A 4-byte length, then the bytes; more than 2^32 - 1 bytes latches
  // `errInvalidInput` (unless an error is latched already) and writes nothing.
  void PackBytes(std::span<const std::uint8_t> bytes);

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

// Reads big-endian values back from `Bytes` at `Offset` (see the top of this
// file). `Bytes` is borrowed: the caller keeps it alive and unchanged while
// the unpacker and any span it returned are used.
struct Unpacker : Errs {
  std::span<const std::uint8_t> Bytes;
  std::int64_t Offset = 0;

  // The bytes not read yet; 0 once an error is latched or the offset lies
  // outside `Bytes`.
  std::size_t Remaining() const {
    if (Errored() || Offset < 0 || static_cast<std::size_t>(Offset) > Bytes.size()) return 0;
    return Bytes.size() - static_cast<std::size_t>(Offset);
  }

  std::uint8_t UnpackByte() { return UnpackBigEndian<std::uint8_t>(); }
  std::uint16_t UnpackShort() { return UnpackBigEndian<std::uint16_t>(); }
  std::uint32_t UnpackInt() { return UnpackBigEndian<std::uint32_t>(); }
  std::uint64_t UnpackLong() { return UnpackBigEndian<std::uint64_t>(); }
  // 01 is true, 00 false; any other byte latches `errBadBool` (the byte is
  // consumed) and gives false.
  bool UnpackBool();
  // The next `n` bytes, a view into `Bytes`; empty when they are not there.
  std::span<const std::uint8_t> UnpackFixedBytes(std::size_t n) {
    if (const std::uint8_t* at = Take(n)) return {at, n};
    return {};
  }
  // A 4-byte length, then that many bytes (a view into `Bytes`).
  std::span<const std::uint8_t> UnpackBytes();
  // A 2-byte length, then that many bytes as a text.
  std::string UnpackStr();

 private:
  template <class U>
  U UnpackBigEndian() {
    U value = 0;
    if (const std::uint8_t* at = Take(sizeof(U))) {
      std::memcpy(&value, at, sizeof(U));
      if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    }
    return value;
  }

  // Where the next `n` bytes start, advancing past them; nullptr (and
  // `ErrInsufficientLength` latched unless an error is already) when fewer
  // than `n` remain.
  const std::uint8_t* Take(std::size_t n) {
    if (!Errored() && Offset >= 0 && static_cast<std::size_t>(Offset) <= Bytes.size() &&
        n <= Bytes.size() - static_cast<std::size_t>(Offset)) [[likely]] {
      const std::uint8_t* at = Bytes.data() + Offset;
      Offset += static_cast<std::int64_t>(n);
      return at;
    }
    Add({ErrInsufficientLength});
    return nullptr;
  }
};

}  // namespace tev::wrappers
#pragma GCC visibility pop
