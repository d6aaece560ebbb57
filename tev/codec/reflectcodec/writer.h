// SPDX-License-Identifier: MIT
// The writing sink of the reflection codec's walk: one value written through
// a packer, records by their layouts (stored straight into the buffer where
// it already has room, through the packer otherwise), everything else leaf by
// leaf as the walk visits it. Internal to the reflection codec; one writer
// serves one marshal call.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/codec/reflectcodec/struct_fielder.h"
#include "tev/codec/reflectcodec/type_codec.h"
#include "tev/codec/reflectcodec/type_stack.h"
#include "tev/codec/reflectcodec/value_access.h"
#include "tev/codec/reflectcodec/walk.h"
#include "tev/codec/reflectcodec/walk_errors.h"
#include "tev/errors/error.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::reflectcodec::detail {

using reflect::Kind;
using reflect::Type;
using wrappers::Packer;

struct KeyTuple {
  const void* key;
  const void* value;
  std::int64_t startIndex;
  std::int64_t endIndex;
};

// Writes one value through the packer. Each step stops at the first error,
// keeps it in `err` and writes nothing more; steps answer true while all is
// well, so the common path passes no error values around.
class Writer final : public Walk<Writer> {
 public:
  Writer(const TypeCodec& typer, const structFielder& fielder, Packer& p)
      : Walk(typer, fielder), p_(p) {}

  // The value a caller hands over: most often a reference to a record, which
  // is written here without going through the general step.
  bool WriteTop(const Type& type, const void* v) {
    if (type.kind == Kind::kPointer && type.elem->kind == Kind::kStruct) {
      const void* record = type.deref(v);
      if (record == nullptr) return Fail(codec::ErrMarshalNil);
      const structFielder::Entry* entry = fielder_.FindPublished(*type.elem);
      if (entry != nullptr && entry->has_layout) [[likely]] {
        return WriteRecordLayout(entry->layout, record);
      }
      return Value(*type.elem, const_cast<void*>(record));
    }
    return Value(type, const_cast<void*>(v));
  }

  // A record whose layout the caller has found.
  bool WriteRecordLayout(const reflectcodec::Layout& layout, const void* record) {
    ++depth_;
    const bool ok = WriteLayout(layout, record);
    --depth_;
    return ok;
  }

  // The leaves, as the walk visits them.
  bool Bool(void* v) {
    p_.PackBool(Load<bool>(v));
    return Latched();
  }
  template <class U>
  bool Fixed(void* v) {
    if constexpr (sizeof(U) == 1) {
      p_.PackByte(Load<std::uint8_t>(v));
    } else if constexpr (sizeof(U) == 2) {
      p_.PackShort(Load<std::uint16_t>(v));
    } else if constexpr (sizeof(U) == 4) {
      p_.PackInt(Load<std::uint32_t>(v));
    } else {
      p_.PackLong(Load<std::uint64_t>(v));
    }
    return Latched();
  }
  bool String(const Type& type, void* v) {
    const auto b = type.bytes(v);
    p_.PackStr(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    return Latched();
  }
  bool ByteArray(const Type& type, void* v) {
    return WriteByteArray({ArrayBytes(type, v), type.len});
  }
  bool Count(const Type& type, void* v, std::size_t& n) {
    n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) [[unlikely]] {
      return Fail(SliceLenError(n));
    }
    p_.PackInt(static_cast<std::uint32_t>(n));
    return Latched();
  }
  bool ByteList(const Type& type, void* v, std::size_t) {
    p_.PackFixedBytes(type.bytes(v));
    return Latched();
  }
  // Stored directly when the buffer has room for all of it; otherwise value
  // by value through the packer, which keeps to `MaxSize`.
  bool FixedList(const Type& type, void* v, std::size_t n, std::int64_t width) {
    const std::uint8_t* first = static_cast<const std::uint8_t*>(type.element(v, 0));
    const Type& elem = *type.elem;
    const auto each = static_cast<std::size_t>(width);
    if (Cursor c = Open(); c.out != nullptr && n <= c.Room() / each) {
      StoreElements(c, elem, first, n, each);
      Flush(c);
      return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!Value(elem, const_cast<std::uint8_t*>(first + i * elem.size))) return false;
    }
    return true;
  }
  void* Element(const Type& type, void* v, std::size_t i) {
    return const_cast<void*>(type.element(v, i));
  }
  std::int64_t Position() const { return p_.Offset; }
  bool Pointer(const Type& type, void* v) {
    const void* target = type.deref(v);
    if (target == nullptr) return Fail(codec::ErrMarshalNil);
    return Value(*type.elem, const_cast<void*>(target));
  }
  bool Interface(const Type& type, void* v) { return WriteInterface(type, v); }
  bool Map(const Type& type, void* v) { return WriteMap(type, v); }
  bool Layout(const reflectcodec::Layout& layout, void* v) { return WriteLayout(layout, v); }

 private:
  // True when the packer holds no error; otherwise takes its error.
  bool Latched() {
    if (!p_.Errored()) [[likely]] {
      return true;
    }
    err = p_.Err;
    return false;
  }

  // A byte array, with the result of writing its elements one by one: the
  // bytes that fit are written and the first that does not latches the error.
  bool WriteByteArray(std::span<const std::uint8_t> b) {
    if (b.empty()) return true;
    if (!p_.Errored() && p_.Offset >= 0) [[likely]] {
      const std::int64_t limit = std::max(static_cast<std::int64_t>(p_.Bytes.size()), p_.MaxSize);
      const std::int64_t room = limit - p_.Offset;
      if (room >= static_cast<std::int64_t>(b.size())) [[likely]] {
        p_.PackFixedBytes(b);
        return Latched();
      }
      const auto fit = static_cast<std::size_t>(std::max<std::int64_t>(room, 0));
      if (fit > 0) p_.PackFixedBytes(b.first(fit));
      b = b.subspan(fit);
    }
    p_.PackByte(b[0]);
    return Latched();
  }

  struct MapKeys {
    Writer* writer;
    const Type* key_type;
    std::vector<KeyTuple> tuples;
    bool ok;
  };

  static void WriteKey(void* ctx, const void* key, const void* value) {
    auto& keys = *static_cast<MapKeys*>(ctx);
    if (!keys.ok) return;
    Writer& w = *keys.writer;
    const std::int64_t start = w.p_.Offset;
    if (!w.Value(*keys.key_type, const_cast<void*>(key))) {
      keys.ok = false;
      return;
    }
    if (w.p_.Errored()) {
      w.err = MapKeyError(*keys.key_type, key, w.p_.Err);
      keys.ok = false;
      return;
    }
    keys.tuples.push_back({key, value, start, w.p_.Offset});
  }

  [[gnu::noinline]] bool WriteMap(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
    p_.PackInt(static_cast<std::uint32_t>(n));
    if (!Latched()) return false;

    const std::int64_t start = p_.Offset;
    MapKeys keys{this, type.key, {}, true};
    keys.tuples.reserve(n);
    type.for_each(v, &keys, &WriteKey);
    if (!keys.ok) return false;

    const std::uint8_t* base = p_.Bytes.data();
    std::sort(keys.tuples.begin(), keys.tuples.end(), [base](const KeyTuple& a, const KeyTuple& b) {
      return std::lexicographical_compare(base + a.startIndex, base + a.endIndex,
                                          base + b.startIndex, base + b.endIndex);
    });
    const std::vector<std::uint8_t> written(p_.Bytes.begin() + start, p_.Bytes.begin() + p_.Offset);
    p_.Offset = start;

    for (const KeyTuple& t : keys.tuples) {
      const std::int64_t before = p_.Offset;
      p_.PackFixedBytes(std::span<const std::uint8_t>(written).subspan(
          static_cast<std::size_t>(t.startIndex - start),
          static_cast<std::size_t>(t.endIndex - t.startIndex)));
      if (!Latched()) return false;
      if (!Value(*type.elem, const_cast<void*>(t.value))) return false;
      if (p_.Offset == before) return Fail(ZeroLengthMapError());
    }
    return true;
  }

  [[gnu::noinline]] bool WriteInterface(const Type& type, const void* v) {
    const Type* held = type.held_type(v);
    if (held == nullptr) return Fail(codec::ErrMarshalNil);
    if (stack_.Contains(held)) return Fail(RecursiveError(*held));
    stack_.Push(held);
    if (Error e = typer_.PackPrefix(p_, *held)) return Fail(std::move(e));
    if (!Value(*held, const_cast<void*>(type.held_value(v)))) return false;
    stack_.Pop();
    return Latched();
  }

 public:
  // The unwritten part of the buffer of a clean packer, kept in locals while
  // a record's values are stored directly and handed back to the packer
  // (`Flush`) before anything else writes through it.
  struct Cursor {
    std::uint8_t* out = nullptr;
    std::uint8_t* end = nullptr;
    std::size_t Room() const { return static_cast<std::size_t>(end - out); }
  };

 private:
  Cursor Open() const {
    if (p_.Errored() || p_.Offset < 0 || static_cast<std::size_t>(p_.Offset) > p_.Bytes.size()) {
      return {};
    }
    std::uint8_t* data = p_.Bytes.data();
    return {data + p_.Offset, data + p_.Bytes.size()};
  }

  void Flush(const Cursor& c) {
    if (c.out != nullptr) p_.Offset = c.out - p_.Bytes.data();
  }

 public:
  template <class U>
  static void Store(Cursor& c, U value) {
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    std::memcpy(c.out, &value, sizeof(U));
    c.out += sizeof(U);
  }

 private:
  // The record's serialized values in order: the same writes as walking its
  // fields one by one, without the walk. A value that fits in the buffer of a
  // clean packer is stored directly, exactly as the packer would store it; any
  // other goes through the packer, which makes room, keeps to `MaxSize` and
  // latches errors.
  [[gnu::always_inline]] bool WriteLayout(const reflectcodec::Layout& layout, const void* v) {
    if (layout.flat) return WriteFlatLayout(layout, v);
    return WriteLayoutBy(layout, Resolved(layout, v));
  }

  // As for reading: the list of addresses in a frame of its own.
  [[gnu::noinline]] bool WriteFlatLayout(const reflectcodec::Layout& layout, const void* v) {
    return WriteLayoutBy(layout, Located(layout, v));
  }

  template <class At>
  [[gnu::always_inline]] bool WriteLayoutBy(const reflectcodec::Layout& layout, const At& at) {
    using Code = LayoutStep::Code;
    Cursor c = Open();
    for (const LayoutStep& step : layout.steps) {
      const void* fv = at(step);
      // Tested in turn rather than through a jump table: a record's steps
      // follow a fixed pattern that conditional branches predict well.
      const Code code = step.code;
      if (code == Code::kFixed8) {
        if (c.Room() >= 8) {
          Store(c, Load<std::uint64_t>(fv));
          continue;
        }
        Flush(c);
        p_.PackLong(Load<std::uint64_t>(fv));
      } else if (code == Code::kFixed4) {
        if (c.Room() >= 4) {
          Store(c, Load<std::uint32_t>(fv));
          continue;
        }
        Flush(c);
        p_.PackInt(Load<std::uint32_t>(fv));
      } else if (code == Code::kFixedSlice) {
        if (StoreFixedSlice(c, step, fv)) continue;
        Flush(c);
        if (!Value(*step.type, const_cast<void*>(fv))) return false;
        c = Open();
        continue;
      } else if (code == Code::kByteArray) {
        const std::uint8_t* bytes = ArrayBytes(*step.type, fv);
        const std::size_t len = step.type->len;
        if (c.Room() >= len) {
          CopySmall(c.out, bytes, len);
          c.out += len;
          continue;
        }
        Flush(c);
        if (!WriteByteArray({bytes, len})) return false;
        c = Open();
        continue;
      } else if (code == Code::kFixed2) {
        if (c.Room() >= 2) {
          Store(c, Load<std::uint16_t>(fv));
          continue;
        }
        Flush(c);
        p_.PackShort(Load<std::uint16_t>(fv));
      } else if (code == Code::kFixed1) {
        const std::uint8_t b =
            step.type->kind == Kind::kBool ? (Load<bool>(fv) ? 1 : 0) : Load<std::uint8_t>(fv);
        if (c.Room() >= 1) {
          Store(c, b);
          continue;
        }
        Flush(c);
        p_.PackByte(b);
      } else {
        Flush(c);
        if (!Value(*step.type, const_cast<void*>(fv))) return false;
        c = Open();
        continue;
      }
      // A fixed-width value went through the packer.
      if (!Latched()) return false;
      c = Open();
    }
    Flush(c);
    return true;
  }

 public:
  // A flat record stored into a buffer known to hold it exactly
  // (`FlatSize`), with no packer at all.
  [[gnu::always_inline]] static void StoreFlat(Cursor& c, const reflectcodec::Layout& layout,
                                               const Located& at, const std::size_t* list_lengths) {
    using Code = LayoutStep::Code;
    for (const LayoutStep& step : layout.steps) {
      const void* fv = at(step);
      switch (step.code) {
        case Code::kFixed8:
          Store(c, Load<std::uint64_t>(fv));
          break;
        case Code::kFixed4:
          Store(c, Load<std::uint32_t>(fv));
          break;
        case Code::kFixed2:
          Store(c, Load<std::uint16_t>(fv));
          break;
        case Code::kFixed1:
          Store(c, step.type->kind == Kind::kBool
                       ? std::uint8_t{Load<bool>(fv) ? std::uint8_t{1} : std::uint8_t{0}}
                       : Load<std::uint8_t>(fv));
          break;
        case Code::kByteArray:
          CopySmall(c.out, ArrayBytes(*step.type, fv), step.type->len);
          c.out += step.type->len;
          break;
        case Code::kFixedSlice:
          StoreList(c, step, fv, *list_lengths++);
          break;
        case Code::kValue:
          break;  // not in a flat layout
      }
    }
  }

  // A list of byte arrays or fixed-width integers stored directly, when it
  // fits; false (nothing stored) when it must go through the packer.
  static bool StoreFixedSlice(Cursor& c, const LayoutStep& step, const void* v) {
    const Type& type = *step.type;
    const std::size_t n = type.length(v);
    const auto elem_size = static_cast<std::size_t>(step.elem_size);
    // Both factors are below 2^32, so the product does not overflow. An
    // element that writes nothing is left to the general walk, which reports
    // it.
    if (!type.contiguous || n > static_cast<std::size_t>(kMaxSliceLen) || elem_size == 0 ||
        elem_size > 0xFFFFFFFFu || c.Room() < 4 || n * elem_size > c.Room() - 4) {
      return false;
    }
    StoreList(c, step, v, n);
    return true;
  }

  // The count and the `n` elements of a list that fits.
  [[gnu::always_inline]] static void StoreList(Cursor& c, const LayoutStep& step, const void* v,
                                               std::size_t n) {
    Store(c, static_cast<std::uint32_t>(n));
    if (n == 0) return;
    const Type& type = *step.type;
    StoreElements(c, *type.elem, static_cast<const std::uint8_t*>(type.element(v, 0)), n,
                  static_cast<std::size_t>(step.elem_size));
  }

  // `n` values of `width` bytes that lie one after another from `first`, in
  // a buffer known to have room for them.
  [[gnu::always_inline]] static void StoreElements(Cursor& c, const Type& elem,
                                                   const std::uint8_t* first, std::size_t n,
                                                   std::size_t width) {
    if (elem.kind == Kind::kArray) {
      if (elem.dense && elem.size == width) {
        // The arrays lie back to back and hold nothing but their bytes: the
        // list's bytes are one run.
        std::memcpy(c.out, first, n * width);
        c.out += n * width;
        return;
      }
      for (std::size_t i = 0; i < n; ++i, first += elem.size) {
        CopySmall(c.out, ArrayBytes(elem, first), width);
        c.out += width;
      }
      return;
    }
    const std::uint8_t* at = first;
    for (std::size_t i = 0; i < n; ++i, at += elem.size) {
      switch (elem.kind) {
        case Kind::kBool:
          Store(c, std::uint8_t{Load<bool>(at) ? std::uint8_t{1} : std::uint8_t{0}});
          break;
        case Kind::kInt8:
        case Kind::kUint8:
          Store(c, Load<std::uint8_t>(at));
          break;
        case Kind::kInt16:
        case Kind::kUint16:
          Store(c, Load<std::uint16_t>(at));
          break;
        case Kind::kInt32:
        case Kind::kUint32:
          Store(c, Load<std::uint32_t>(at));
          break;
        default:
          Store(c, Load<std::uint64_t>(at));
          break;
      }
    }
  }

  Packer& p_;
};

}  // namespace tev::reflectcodec::detail
