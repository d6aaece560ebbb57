#include "tev/utils/wrappers/packer.h"

#include <cstring>
#include <limits>

namespace tev::wrappers {

void Errs::Add(std::initializer_list<Error> errs) {
  if (Errored()) return;
  for (const Error& err : errs) {
    if (err) {
      Err = err;
      return;
    }
  }
}

std::uint8_t* Packer::Reserve(std::size_t n) {
  // A negative offset can only come from a caller that set the fields by
  // hand; writing there would land outside the buffer, so treat it as a write
  // that does not fit.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (Offset < 0 || n > kMax - static_cast<std::uint64_t>(Offset)) {
    Err = ErrInsufficientLength;
    return nullptr;
  }
  const std::int64_t needed = Offset + static_cast<std::int64_t>(n);
  if (static_cast<std::int64_t>(Bytes.size()) < needed) {
    if (needed > MaxSize) {
      Err = ErrInsufficientLength;
      return nullptr;
    }
    // Room is made even when an error is latched already: the added bytes are
    // zero and `Offset` does not move, so no data is written.
    Bytes.resize(static_cast<std::size_t>(needed));
  }
  if (Errored()) return nullptr;
  return Bytes.data() + Offset;
}

void Packer::PackByte(std::uint8_t value) {
  if (std::uint8_t* at = Reserve(1)) {
    at[0] = value;
    Offset += 1;
  }
}

void Packer::PackShort(std::uint16_t value) {
  if (std::uint8_t* at = Reserve(2)) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
    Offset += 2;
  }
}

void Packer::PackInt(std::uint32_t value) {
  if (std::uint8_t* at = Reserve(4)) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    Offset += 4;
  }
}

void Packer::PackLong(std::uint64_t value) {
  if (std::uint8_t* at = Reserve(8)) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    Offset += 8;
  }
}

void Packer::PackBool(bool value) { PackByte(value ? 1 : 0); }

void Packer::PackFixedBytes(std::span<const std::uint8_t> bytes) {
  if (std::uint8_t* at = Reserve(bytes.size())) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    Offset += static_cast<std::int64_t>(bytes.size());
  }
}

void Packer::PackStr(std::string_view text) {
  if (static_cast<std::int64_t>(text.size()) > MaxStringLen) {
    Add({errInvalidInput});
    return;
  }
  PackShort(static_cast<std::uint16_t>(text.size()));
  PackFixedBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

}  // namespace tev::wrappers
