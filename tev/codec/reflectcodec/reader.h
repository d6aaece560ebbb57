// SPDX-License-Identifier: MIT
// The reading sink of the reflection codec's walk: the exact inverse of the
// writing one, strict and bounded by its input. Booleans must be 00 or 01;
// map entries must come in strictly ascending order of their keys' bytes; a
// value of any kind is read as a new value of the type its prefix names; a
// declared count is refused at once when the bytes left could not hold that
// many elements. References are not read into: a record's references are
// borrowed, and a reader has nobody to borrow from. Internal to the
// reflection codec; one reader serves one call.
//
// Memory. Every element writes at least its floor (`Floor`: a text its
// 2-byte length, a list or map its 4-byte count, a record the floors of its
// fields, ...), and the floors of all the elements of all the lists in one
// input are distinct bytes of it. The reader keeps the count of input bytes
// no list has yet claimed for its elements' floors; a list makes room once
// for as many of its elements as the bytes both left and unclaimed hold at
// its elements' floor, and claims them. An input that reads whole never
// claims more than it holds, so each of its lists gets room for all of its
// elements at once, and none is ever copied as it grows; a list that gets
// less room promised more than the input holds, and its elements past the
// room are read over its last one until the read fails as it must. Room
// thus takes at most sizeof(element) per floor byte: 16 per input byte at
// most (a text's 32 bytes for its 2, a record of texts alike). What reading
// makes besides (an ordered map's node, 40 bytes for a 1-byte entry; a value
// of any kind's held value; a text's or byte list's contents) takes at most
// 40 per byte it reads. A read that succeeds uses each byte for one or the
// other; one that fails may have claimed bytes that were read as something
// else. The heap a read holds live at once therefore stays within
// (16 + 40) x input + 1 KiB (kReadBytesPerInputByte, kReadSlackBytes in
// generic_codec.h), for records of up to 16 bytes per floor byte.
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

namespace tev::reflectcodec::detail {

class Reader final : public Walk<Reader> {
 public:
  Reader(const TypeCodec& typer, const structFielder& fielder, wrappers::Unpacker& p)
      : Walk(typer, fielder), p_(p), unclaimed_(p.Remaining()) {}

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
  // of fixed-width elements is sized at once; any other gets room for its
  // elements once, as many as the unclaimed bytes justify (`Room`).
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
    if (!Fits(n, MinSize(*type.elem, typer_.MinPrefixSize()))) return false;
    type.resize(v, 0);
    if (n > 0) type.reserve(v, Room(n, Floor(*type.elem)));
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

  // The place of a list's element `i`, within the room `Count` made. Past
  // it, the list promised more elements than the input can hold (`Room`), so
  // the read is bound to fail: the elements are read over the last one, with
  // the same checks, until it does. A list whose elements' floor is 0 gets no
  // room; its first element reads nothing or fails, and the list ends there.
  void* Element(const Type& type, void* v, std::size_t i) {
    const std::size_t length = type.length(v);
    if (i < length) return const_cast<void*>(type.element(v, i));
    if (length == 0 || i < type.capacity(v)) {
      type.resize(v, i + 1);
      return const_cast<void*>(type.element(v, i));
    }
    return const_cast<void*>(type.element(v, length - 1));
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
  bool Pointer(const Type& type, void*) { return Fail(UnmarshalReferenceError(type)); }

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
    const std::size_t room =
        n == 0 ? 0 : Room(n, std::max<std::int64_t>(Floor(*type.key) + Floor(*type.elem), 1));
    MapState state{this, &type, -1, -1, true};
    switch (type.read_entries(v, n, room, &state, &ReadEntry)) {
      case reflect::EntriesRead::kDone:
        return true;
      case reflect::EntriesRead::kStopped:
        return false;
      case reflect::EntriesRead::kCrowded:
        break;
    }
    return Fail(CrowdedMapKeysError(type));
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

  // How many of `n` elements whose floor is `floor` bytes to make room for:
  // as many as the bytes that are both left and unclaimed hold, which are
  // then claimed. Never fewer than `n` for an input that reads whole: the
  // floors of its elements are distinct bytes.
  std::size_t Room(std::size_t n, std::int64_t floor) {
    if (floor <= 0) return 0;
    const std::size_t open = std::min(unclaimed_, p_.Remaining());
    const std::size_t room = std::min(n, open / static_cast<std::size_t>(floor));
    unclaimed_ -= room * static_cast<std::size_t>(floor);
    return room;
  }

  // The fewest bytes a value of `type` writes: its own, not those of the
  // elements of the lists and maps it holds, nor those of a value of any
  // kind's held value. A record's is its fields' (0 when it has none to
  // give, or holds a reference: it reads nothing or fails).
  std::int64_t Floor(const Type& type) const {
    switch (type.kind) {
      case Kind::kStruct: {
        const structFielder::Entry* entry = fielder_.FindPublished(type);
        if (entry == nullptr) {
          Result<const structFielder::Entry*> looked_up = fielder_.GetEntry(type);
          if (!looked_up) return 0;
          entry = *looked_up;
        }
        std::int64_t sum = 0;
        for (const std::size_t i : entry->indices) sum += Floor(*type.fields[i].type);
        return sum;
      }
      case Kind::kArray:
        if (type.bytes == nullptr) return Floor(*type.elem) * static_cast<std::int64_t>(type.len);
        return static_cast<std::int64_t>(type.len);
      default:
        return MinSize(type, typer_.MinPrefixSize());
    }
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
    return Fail(DeclaredCountError(n, remaining));
  }

  bool Latched() {
    if (!p_.Errored()) [[likely]] {
      return true;
    }
    err = p_.Err;
    return false;
  }

  wrappers::Unpacker& p_;
  // The input bytes no list or map has claimed for its elements' floors.
  std::size_t unclaimed_;
};

}  // namespace tev::reflectcodec::detail
