// The reflection codec's writing walk: one value written through a packer,
// records by their layouts (stored straight into the buffer where it already
// has room, through the packer otherwise), everything else kind by kind.
// Internal to the reflection codec; one writer serves one marshal call.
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
class Writer {
 public:
  Writer(const TypeCodec& typer, const structFielder& fielder, Packer& p)
      : typer_(typer), fielder_(fielder), p_(p) {}

  Error err;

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
      return WriteStruct(*type.elem, record);
    }
    return Write(type, v);
  }

  // A record whose layout the caller has found.
  bool WriteRecordLayout(const Layout& layout, const void* record) {
    ++depth_;
    const bool ok = WriteLayout(layout, record);
    --depth_;
    return ok;
  }

  bool Write(const Type& type, const void* v) {
    // References to records, and records, are what most values are made of:
    // they are tested first, the rest goes through the table.
    if (type.kind == Kind::kPointer) {
      const void* target = type.deref(v);
      if (target == nullptr) return Fail(codec::ErrMarshalNil);
      return Write(*type.elem, target);
    }
    if (type.kind == Kind::kStruct) return WriteStruct(type, v);
    switch (type.kind) {
      case Kind::kBool:
        p_.PackBool(Load<bool>(v));
        return Latched();
      case Kind::kInt8:
      case Kind::kUint8:
        p_.PackByte(Load<std::uint8_t>(v));
        return Latched();
      case Kind::kInt16:
      case Kind::kUint16:
        p_.PackShort(Load<std::uint16_t>(v));
        return Latched();
      case Kind::kInt32:
      case Kind::kUint32:
        p_.PackInt(Load<std::uint32_t>(v));
        return Latched();
      case Kind::kInt64:
      case Kind::kUint64:
        p_.PackLong(Load<std::uint64_t>(v));
        return Latched();
      case Kind::kString: {
        const auto b = type.bytes(v);
        p_.PackStr(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return Latched();
      }
      case Kind::kArray:
        if (type.bytes != nullptr) return WriteByteArray(type.bytes(v));
        return WriteArray(type, v);
      case Kind::kSlice:
        return WriteSlice(type, v);
      case Kind::kMap:
        return WriteMap(type, v);
      case Kind::kPointer: {
        const void* target = type.deref(v);
        if (target == nullptr) return Fail(codec::ErrMarshalNil);
        return Write(*type.elem, target);
      }
      case Kind::kInterface:
        return WriteInterface(type, v);
      case Kind::kStruct:
        return WriteStruct(type, v);
      case Kind::kInt:
      case Kind::kUint:
      case Kind::kFloat32:
      case Kind::kFloat64:
        break;
    }
    return Fail(UnsupportedError(type));
  }

 private:
  // True when the packer holds no error; otherwise takes its error.
  bool Latched() {
    if (!p_.Errored()) [[likely]] {
      return true;
    }
    err = p_.Err;
    return false;
  }

  [[gnu::noinline]] bool Fail(Error e) {
    err = std::move(e);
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

  [[gnu::noinline]] bool WriteArray(const Type& type, const void* v) {
    for (std::size_t i = 0; i < type.len; ++i) {
      if (!Write(*type.elem, type.element(v, i))) return false;
    }
    return true;
  }

  [[gnu::noinline]] bool WriteSlice(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) [[unlikely]] {
      return Fail(SliceLenError(n));
    }
    p_.PackInt(static_cast<std::uint32_t>(n));
    if (!Latched()) return false;
    if (n == 0) return true;
    if (type.bytes != nullptr) {
      p_.PackFixedBytes(type.bytes(v));
      return Latched();
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t before = p_.Offset;
      if (!Write(*type.elem, type.element(v, i))) return false;
      if (p_.Offset == before) [[unlikely]] {
        return Fail(ZeroLengthSliceError());
      }
    }
    return true;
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
    if (!w.Write(*keys.key_type, key)) {
      keys.ok = false;
      return;
    }
    if (w.p_.Errored()) {
      std::string text;
      FormatValue(text, *keys.key_type, key, 0);
      w.err = errors::Errorf("couldn't marshal map key {}: {} ", text, w.p_.Err);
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
      if (!Write(*type.elem, t.value)) return false;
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
    if (!Write(*held, type.held_value(v))) return false;
    stack_.Pop();
    return Latched();
  }

  [[gnu::noinline]] bool WriteStruct(const Type& type, const void* v) {
    if (depth_ >= kMaxDepth) [[unlikely]] {
      return Fail(DepthError());
    }
    ++depth_;
    const bool ok = WriteRecord(type, v);
    --depth_;
    return ok;
  }

  bool WriteRecord(const Type& type, const void* v) {
    const structFielder::Entry* entry = fielder_.FindPublished(type);
    if (entry == nullptr) [[unlikely]] {
      Result<const structFielder::Entry*> looked_up = fielder_.GetEntry(type);
      if (!looked_up) return Fail(std::move(looked_up).error());
      entry = *looked_up;
    }
    if (entry->has_layout) [[likely]] {
      return WriteLayout(entry->layout, v);
    }
    for (const std::size_t i : entry->indices) {
      const reflect::Field& f = type.fields[i];
      if (!Write(*f.type, f.address(v))) return false;
    }
    return true;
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
  [[gnu::always_inline]] bool WriteLayout(const Layout& layout, const void* v) {
    using Code = LayoutStep::Code;
    Cursor c = Open();
    for (const LayoutStep& step : layout.steps) {
      const void* fv = Locate(step, v);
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
        if (!Write(*step.type, fv)) return false;
        c = Open();
        continue;
      } else if (code == Code::kByteArray) {
        const std::uint8_t* bytes = ArrayBytes(step.bytes_offset, *step.type, fv);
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
        if (!Write(*step.type, fv)) return false;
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
  [[gnu::always_inline]] static void StoreFlat(Cursor& c, const Layout& layout, const void* v,
                                               const std::size_t* list_lengths) {
    using Code = LayoutStep::Code;
    for (const LayoutStep& step : layout.steps) {
      const void* fv = Locate(step, v);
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
          CopySmall(c.out, ArrayBytes(step.bytes_offset, *step.type, fv), step.type->len);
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
    if (n > static_cast<std::size_t>(kMaxSliceLen) || elem_size == 0 || elem_size > 0xFFFFFFFFu ||
        c.Room() < 4 || n * elem_size > c.Room() - 4) {
      return false;
    }
    StoreList(c, step, v, n);
    return true;
  }

  // The count and the `n` elements of a list that fits.
  [[gnu::always_inline]] static void StoreList(Cursor& c, const LayoutStep& step, const void* v,
                                               std::size_t n) {
    const Type& type = *step.type;
    const auto elem_size = static_cast<std::size_t>(step.elem_size);
    Store(c, static_cast<std::uint32_t>(n));
    if (n == 0) return;
    const Type& elem = *type.elem;
    const void* first = type.element(v, 0);
    std::int64_t stride = 0;
    if (n > 1) {
      stride = step.stride.Get();
      if (stride == LearntOffset::kUnknown) {
        stride = Distance(first, type.element(v, 1));
        step.stride.Set(stride);
      }
    }
    if (elem.kind == Kind::kArray) {
      const auto* bytes = ArrayBytes(step.bytes_offset, elem, first);
      if (bytes == first && (n == 1 || stride == static_cast<std::int64_t>(elem_size))) {
        // The arrays lie back to back and hold nothing but their bytes: the
        // list's bytes are one run.
        std::memcpy(c.out, bytes, n * elem_size);
        c.out += n * elem_size;
        return;
      }
      for (std::size_t i = 0; i < n; ++i) {
        CopySmall(c.out, bytes, elem_size);
        c.out += elem_size;
        bytes += stride;
      }
      return;
    }
    const auto* at = static_cast<const std::uint8_t*>(first);
    for (std::size_t i = 0; i < n; ++i, at += stride) {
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

  const TypeCodec& typer_;
  const structFielder& fielder_;
  Packer& p_;
  TypeStack stack_;
  int depth_ = 0;
};

}  // namespace tev::reflectcodec::detail
