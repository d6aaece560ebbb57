#include "tev/utils/wrappers/packer.h"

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

void Packer::PackStr(std::string_view text) {
  if (static_cast<std::int64_t>(text.size()) > MaxStringLen) {
    Add({errInvalidInput});
    return;
  }
  PackShort(static_cast<std::uint16_t>(text.size()));
  PackFixedBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                               text.size()));
}

void Packer::PackBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > 0xFFFFFFFFu) {
    Add({errInvalidInput});
    return;
  }
  PackInt(static_cast<std::uint32_t>(bytes.size()));
  PackFixedBytes(bytes);
}

bool Unpacker::UnpackBool() {
  const std::uint8_t b = UnpackByte();
  if (b > 1) {
    Add({errBadBool});
    return false;
  }
  return b == 1;
}

std::span<const std::uint8_t> Unpacker::UnpackBytes() {
  const std::uint32_t n = UnpackInt();
  return UnpackFixedBytes(n);
}

std::string Unpacker::UnpackStr() {
  const std::uint16_t n = UnpackShort();
  const std::span<const std::uint8_t> b = UnpackFixedBytes(n);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace tev::wrappers
