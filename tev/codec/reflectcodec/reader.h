// SPDX-License-Identifier: MIT
// The reading sink of the reflection codec's walk: the exact inverse of the
// writing one, strict and bounded by its input. Booleans must be 00 or 01;
// map entries must come in strictly ascending order of their keys' bytes; a
// value of any kind is read as a new value of the type its prefix names; a
// declared count is refused at once when the bytes left could not hold that
// many elements, so nothing is allocated beyond what the input justifies:
// a list is sized once from its checked count and takes at most
// sizeof(element) per fewest bytes an element writes (16 per input byte for
// texts, the most of any element kind), and a whole read stays within 32
// allocated bytes per input byte plus 1 KiB.
// References are not read into: a record's references are borrowed, and a
// reader has nobody to borrow from. Internal to the reflection codec; one
// reader serves one call.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/codec/reflectcodec/value_access.h"
#include "tev/codec/reflectcodec/walk.h"
#include "tev/codec/reflectcodec/walk_errors.h"
#include "tev/reflect/any.h"
#include "tev/utils/wrappers/packer.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflectcodec::detail {

class Reader final : public Walk<Reader> {
 public:
  Reader(const TypeCodec& typer, const structFielder& fielder, wrappers::Unpacker& p)
      : Walk(typer, fielder), p_(p) {}

  bool Bool(void* v) {
    const bool b = p_.UnpackBool();
    if (!Latched()) return false;
    *static_cast<bool*>(v) = b;
    return true;
  }

  template <class U>
  bool Fixed(void* v) {
    U u = 0;
    if constexpr (sizeof(U) == 1) {
      u = p_.UnpackByte();
    } else if constexpr (sizeof(U) == 2) {
      u = p_.UnpackShort();
    } else if constexpr (sizeof(U) == 4) {
      u = p_.UnpackInt();
    } else {
      u = p_.UnpackLong();
    }
    if (!Latched()) return false;
    std::memcpy(v, &u, sizeof u);
    return true;
  }

  bool String(const Type& type, void* v) {
    const std::uint16_t n = p_.UnpackShort();
    const std::span<const std::uint8_t> bytes = p_.UnpackFixedBytes(n);
    if (!Latched()) return false;
    type.assign_bytes(v, bytes);
    return true;
  }

  bool ByteArray(const Type& type, void* v) {
    const std::span<const std::uint8_t> bytes = p_.UnpackFixedBytes(type.len);
    if (!Latched()) return false;
    if (!bytes.empty())
      std::memcpy(const_cast<std::uint8_t*>(type.bytes(v).data()), bytes.data(), bytes.size());
    return true;
  }

  // The count of a list: at most `kMaxSliceLen`, and no more elements than
  // the bytes left could hold at the fewest bytes an element writes. A list
  // of fixed-width elements is sized at once; a list of texts, lists, maps
  // or values of any kind gets room for all of its elements at once (no
  // copies as it grows), so that it takes at most sizeof(element) bytes per
  // element's floor: 16 per input byte for texts (32 / 2), 10 for values of
  // any kind (40 / 4), 6 for lists (24 / 4). A list of records grows as its
  // elements are read.
  bool Count(const Type& type, void* v, std::size_t& n) {
    n = p_.UnpackInt();
    if (!Latched()) return false;
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
    const std::int64_t fixed = type.bytes != nullptr ? 1 : FixedSize(*type.elem);
    if (fixed > 0) {
      if (!Fits(n, fixed)) return false;
      type.resize(v, n);
      return true;
    }
    const std::int64_t least = MinSize(*type.elem, typer_.MinPrefixSize());
    if (!Fits(n, least)) return false;
    type.resize(v, 0);
    if (least > 0) type.reserve(v, n);
    return true;
  }

  bool ByteList(const Type& type, void* v, std::size_t n) {
    const std::span<const std::uint8_t> bytes = p_.UnpackFixedBytes(n);
    if (!Latched()) return false;
    type.assign_bytes(v, bytes);
    return true;
  }

  // All at once: the count was checked against the bytes left, and the
  // list already has its `n` elements.
  bool FixedList(const Type& type, void* v, std::size_t n, std::int64_t width) {
    const auto each = static_cast<std::size_t>(width);
    const std::span<const std::uint8_t> bytes = p_.UnpackFixedBytes(n * each);
    if (!Latched()) return false;
    return StoreList(type, v, n, each, bytes.data());
  }

  // The `n` values of `each` bytes at `from` stored into a list that already
  // has its `n` elements.
  bool StoreList(const Type& type, void* v, std::size_t n, std::size_t each,
                 const std::uint8_t* from) {
    auto* first = static_cast<std::uint8_t*>(const_cast<void*>(type.element(v, 0)));
    const Type& elem = *type.elem;
    if (elem.kind == Kind::kArray && elem.dense && elem.size == each) {
      std::memcpy(first, from, n * each);
      return true;
    }
    for (std::size_t i = 0; i < n; ++i, from += each) {
      void* at = first + i * elem.size;
      switch (elem.kind) {
        case Kind::kArray:
          std::memcpy(const_cast<std::uint8_t*>(elem.bytes(at).data()), from, each);
          break;
        case Kind::kBool:
          if (*from > 1) return Fail(wrappers::errBadBool);
          *static_cast<bool*>(at) = *from == 1;
          break;
        case Kind::kInt8:
        case Kind::kUint8:
          std::memcpy(at, from, 1);
          break;
        case Kind::kInt16:
        case Kind::kUint16:
          StoreBigEndian<std::uint16_t>(at, from);
          break;
        case Kind::kInt32:
        case Kind::kUint32:
          StoreBigEndian<std::uint32_t>(at, from);
          break;
        default:
          StoreBigEndian<std::uint64_t>(at, from);
          break;
      }
    }
    return true;
  }

  void* Element(const Type& type, void* v, std::size_t i) {
    if (type.length(v) <= i) type.resize(v, i + 1);
    return const_cast<void*>(type.element(v, i));
  }

  std::int64_t Position() const { return p_.Offset; }

  // The value a caller hands over: most often a record, which is read here
  // by its layout without going through the general step.
  bool ReadTop(const Type& type, void* v) {
    if (type.kind == Kind::kStruct) {
      const structFielder::Entry* entry = fielder_.FindPublished(type);
      if (entry != nullptr && entry->has_layout) [[likely]] {
        ++depth_;
        const bool ok = Layout(entry->layout, v);
        --depth_;
        return ok;
      }
    }
    return Value(type, v);
  }

  // A record by its layout, read straight from the input while it holds
  // enough bytes: the same reads, checks and errors as the walk's steps.
  // The fixed-width values are taken through a local cursor (`in`, `left`);
  // the unpacker's offset is brought up to date before anything else reads
  // through it, and at the end.
  bool Layout(const reflectcodec::Layout& layout, void* v) {
    if (layout.flat) return FlatLayout(layout, v);
    return LayoutBy(layout, Resolved(layout, v));
  }

 private:
  // A flat layout leads to no other record: its list of addresses is kept in
  // a frame of its own, which is never part of a deeper level's.
  [[gnu::noinline]] bool FlatLayout(const reflectcodec::Layout& layout, void* v) {
    return LayoutBy(layout, Located(layout, v));
  }

  template <class At>
  [[gnu::always_inline]] bool LayoutBy(const reflectcodec::Layout& layout, const At& at) {
    using Code = LayoutStep::Code;
    std::size_t left = p_.Remaining();
    const std::uint8_t* in = p_.Bytes.data() + (left == 0 ? 0 : p_.Offset);
    std::size_t taken = 0;
    for (const LayoutStep& step : layout.steps) {
      void* fv = const_cast<void*>(at(step));
      switch (step.code) {
        case Code::kFixed8:
          if (left < 8) break;
          StoreBigEndian<std::uint64_t>(fv, in);
          in += 8;
          left -= 8;
          taken += 8;
          continue;
        case Code::kFixed4:
          if (left < 4) break;
          StoreBigEndian<std::uint32_t>(fv, in);
          in += 4;
          left -= 4;
          taken += 4;
          continue;
        case Code::kFixedSlice:
          if (left < 4 || !step.type->contiguous || step.elem_size == 0) break;
          p_.Offset += static_cast<std::int64_t>(taken);
          taken = 0;
          if (!ReadFixedList(step, fv, in, left)) return false;
          left = p_.Remaining();
          in = p_.Bytes.data() + (left == 0 ? 0 : p_.Offset);
          continue;
        default:
          break;
      }
      p_.Offset += static_cast<std::int64_t>(taken);
      taken = 0;
      if (!Walk::Layout(layout, step, fv)) return false;
      left = p_.Remaining();
      in = p_.Bytes.data() + (left == 0 ? 0 : p_.Offset);
    }
    p_.Offset += static_cast<std::int64_t>(taken);
    return true;
  }

 public:
  bool Pointer(const Type& type, void*) {
    return Fail(errors::Errorf("{}: {}", errUnmarshalReference, type.name));
  }

  bool Interface(const Type&, void* v) {
    Result<reflect::Any> made = typer_.UnpackPrefix(p_);
    if (!made) return Fail(std::move(made).error());
    const Type* held = made->type();
    if (stack_.Contains(held)) return Fail(RecursiveError(*held));
    stack_.Push(held);
    const bool reference = held->kind == Kind::kPointer;
    void* object = const_cast<void*>(reference ? held->deref(made->data()) : made->data());
    if (!Value(reference ? *held->elem : *held, object)) return false;
    stack_.Pop();
    *static_cast<reflect::Any*>(v) = *std::move(made);
    return true;
  }

  // Entries in strictly ascending order of their keys' bytes, so that a map
  // has one form only.
  bool Map(const Type& type, void* v) {
    const std::size_t n = p_.UnpackInt();
    if (!Latched()) return false;
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
    if (!Fits(n, 1)) return false;
    MapState state{this, &type, -1, -1, true};
    switch (type.read_entries(v, n, &state, &ReadEntry)) {
      case reflect::EntriesRead::kDone:
        return true;
      case reflect::EntriesRead::kStopped:
        return false;
      case reflect::EntriesRead::kCrowded:
        break;
    }
    return Fail(errors::Errorf("{}: {}", errCrowdedMapKeys, type.name));
  }

 private:
  // A list of fixed-width values whose count is in the input: the count, its
  // limits, then all of its values at once.
  [[gnu::always_inline]] bool ReadFixedList(const LayoutStep& step, void* v, const std::uint8_t* in,
                                            std::size_t left) {
    std::uint32_t count = 0;
    StoreBigEndian<std::uint32_t>(&count, in);
    p_.Offset += 4;
    const std::size_t n = count;
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
    const auto each = static_cast<std::uint64_t>(step.elem_size);
    if (static_cast<std::uint64_t>(n) * each > left - 4) return Fits(n, step.elem_size);
    const Type& type = *step.type;
    type.resize(v, n);
    if (n == 0) return true;
    // The bytes are known to be there: taken at once, as `FixedList` would.
    p_.Offset += static_cast<std::int64_t>(n * each);
    return StoreList(type, v, n, static_cast<std::size_t>(each), in + 4);
  }

  template <class U>
  static void StoreBigEndian(void* at, const std::uint8_t* from) {
    U u;
    std::memcpy(&u, from, sizeof u);
    if constexpr (std::endian::native == std::endian::little) u = std::byteswap(u);
    std::memcpy(at, &u, sizeof u);
  }

  struct MapState {
    Reader* reader;
    const Type* type;
    std::int64_t key_start;
    std::int64_t key_end;
    bool first;
  };

  static bool ReadEntry(void* ctx, void* key, void* value) {
    auto& state = *static_cast<MapState*>(ctx);
    Reader& r = *state.reader;
    const std::int64_t start = r.p_.Offset;
    if (!r.Value(*state.type->key, key)) return false;
    const std::int64_t key_end = r.p_.Offset;
    if (!state.first) {
      const std::uint8_t* base = r.p_.Bytes.data();
      if (!std::lexicographical_compare(base + state.key_start, base + state.key_end, base + start,
                                        base + key_end)) {
        return r.Fail(errUnsortedMapKeys);
      }
    }
    state.first = false;
    state.key_start = start;
    state.key_end = key_end;
    if (!r.Value(*state.type->elem, value)) return false;
    if (r.p_.Offset == start) return r.Fail(ZeroLengthMapError());
    return true;
  }

  // True when the bytes left could hold `n` elements of at least
  // `elem_size` bytes each (1 for elements whose width varies: every element
  // writes something). `n` is at most 2^31 - 1 and `elem_size` below 2^32,
  // so the product cannot overflow.
  bool Fits(std::size_t n, std::int64_t elem_size) {
    const auto each = static_cast<std::uint64_t>(std::max<std::int64_t>(elem_size, 1));
    const std::size_t remaining = p_.Remaining();
    if (static_cast<std::uint64_t>(n) * each <= remaining) [[likely]] {
      return true;
    }
    return Fail(errors::Errorf("{}: {} elements declared, {} bytes left",
                               wrappers::ErrInsufficientLength, n, remaining));
  }

  bool Latched() {
    if (!p_.Errored()) [[likely]] {
      return true;
    }
    err = p_.Err;
    return false;
  }

  wrappers::Unpacker& p_;
};

}  // namespace tev::reflectcodec::detail
#pragma GCC visibility pop
