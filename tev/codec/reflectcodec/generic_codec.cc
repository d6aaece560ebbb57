#include "tev/codec/reflectcodec/generic_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tev/codec/errors.h"

namespace tev::reflectcodec {
namespace {

using reflect::Kind;
using reflect::Type;
using wrappers::Packer;

template <class U>
U Load(const void* v) {
  U u;
  std::memcpy(&u, v, sizeof u);
  return u;
}

const void* Advance(const void* p, std::int64_t bytes) {
  return static_cast<const std::uint8_t*>(p) + bytes;
}

std::int64_t Distance(const void* from, const void* to) {
  return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(to) -
                                   reinterpret_cast<std::uintptr_t>(from));
}

// Copies the few bytes of an identifier or signature without a library call:
// two fixed-size moves, from the front and from the back, that overlap as
// much as they need to.
// Moves of more than 16 bytes are spelled as 16-byte ones: the compiler
// would otherwise use a string instruction, which is slow for so few bytes.
[[gnu::always_inline]] inline void Copy16(std::uint8_t* to, const std::uint8_t* from) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

template <std::size_t... I>
[[gnu::always_inline]] inline void Copy16s(std::uint8_t* to, const std::uint8_t* from,
                                           std::index_sequence<I...>) {
  (Copy16(to + 16 * I, from + 16 * I), ...);
}

template <std::size_t K>
[[gnu::always_inline]] inline void CopyFixed(std::uint8_t* to, const std::uint8_t* from) {
  if constexpr (K >= 16) {
    Copy16s(to, from, std::make_index_sequence<K / 16>());
  } else {
    std::memcpy(to, from, K);
  }
}

template <std::size_t K>
[[gnu::always_inline]] inline void CopyEnds(std::uint8_t* to, const std::uint8_t* from,
                                            std::size_t n) {
  CopyFixed<K>(to, from);
  CopyFixed<K>(to + n - K, from + n - K);
}

[[gnu::always_inline]] inline void CopySmall(std::uint8_t* to, const std::uint8_t* from,
                                             std::size_t n) {
  if (n > 128) {
    std::memcpy(to, from, n);
  } else if (n >= 64) {
    CopyEnds<64>(to, from, n);
  } else if (n >= 32) {
    CopyEnds<32>(to, from, n);
  } else if (n >= 16) {
    CopyEnds<16>(to, from, n);
  } else if (n >= 8) {
    CopyEnds<8>(to, from, n);
  } else if (n >= 4) {
    CopyEnds<4>(to, from, n);
  } else if (n >= 2) {
    CopyEnds<2>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}

// The value of `step` inside the record at `record`.
[[gnu::always_inline]] inline const void* Locate(const LayoutStep& step, const void* record) {
  if (const std::int64_t off = step.offset.Get(); off != LearntOffset::kUnknown) [[likely]] {
    return Advance(record, off);
  }
  const void* value = step.Resolve(record);
  step.offset.Set(Distance(record, value));
  return value;
}

// The first byte of the byte array at `array`.
const std::uint8_t* ArrayBytes(const LearntOffset& learnt, const Type& type, const void* array) {
  if (const std::int64_t off = learnt.Get(); off != LearntOffset::kUnknown) [[likely]] {
    return static_cast<const std::uint8_t*>(Advance(array, off));
  }
  const std::uint8_t* bytes = type.bytes(array).data();
  learnt.Set(Distance(array, bytes));
  return bytes;
}

// The concrete types of the values of any kind that enclose the value being
// written. It is a stack in practice (types are removed in the reverse order
// of adding), so it keeps the first few in place and needs no allocation for
// ordinary nesting.
class TypeStack {
 public:
  bool Contains(const Type* type) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (inline_[i] == type) return true;
    }
    return std::find(overflow_.begin(), overflow_.end(), type) != overflow_.end();
  }
  void Push(const Type* type) {
    if (size_ < inline_.size()) {
      inline_[size_++] = type;
    } else {
      overflow_.push_back(type);
    }
  }
  void Pop() {
    if (!overflow_.empty()) {
      overflow_.pop_back();
    } else {
      --size_;
    }
  }

 private:
  std::array<const Type*, 8> inline_;
  std::size_t size_ = 0;
  std::vector<const Type*> overflow_;
};

// Records nest through references, lists and maps without bound (a record
// that refers to itself, a long chain); walking deeper than this would risk
// the stack, so the value is refused instead.
inline constexpr int kMaxDepth = 1000;

Error DepthError() { return errors::Errorf("{}: deeper than {}", errMaxDepthExceeded, kMaxDepth); }

Error UnsupportedError(const Type& type) {
  return errors::Errorf("{}: {}", codec::ErrUnsupportedType, reflect::KindName(type.kind));
}

Error SliceLenError(std::size_t n) {
  return errors::Errorf("{}; slice length, {}, exceeds maximum length, {}",
                        codec::ErrMaxSliceLenExceeded, n, kMaxSliceLen);
}

Error ZeroLengthSliceError() {
  return errors::Errorf("couldn't marshal slice of zero length values: {}",
                        codec::ErrMarshalZeroLength);
}

Error ZeroLengthMapError() {
  return errors::Errorf("couldn't marshal map with zero length entries: {}",
                        codec::ErrMarshalZeroLength);
}

Error RecursiveError(const Type& type) {
  return errors::Errorf("{}: {}", errRecursiveInterfaceTypes, type.name);
}

// A value printed with the names of its record fields, for error texts.
void FormatValue(std::string& out, const Type& type, const void* v, int depth) {
  if (depth > 8) {
    out += "...";
    return;
  }
  switch (type.kind) {
    case Kind::kBool:
      out += Load<bool>(v) ? "true" : "false";
      return;
    case Kind::kInt8:
      out += fmt::to_string(Load<std::int8_t>(v));
      return;
    case Kind::kInt16:
      out += fmt::to_string(Load<std::int16_t>(v));
      return;
    case Kind::kInt32:
      out += fmt::to_string(Load<std::int32_t>(v));
      return;
    case Kind::kInt64:
      out += fmt::to_string(Load<std::int64_t>(v));
      return;
    case Kind::kInt:
      out += fmt::to_string(Load<long long>(v));
      return;
    case Kind::kUint8:
      out += fmt::to_string(Load<std::uint8_t>(v));
      return;
    case Kind::kUint16:
      out += fmt::to_string(Load<std::uint16_t>(v));
      return;
    case Kind::kUint32:
      out += fmt::to_string(Load<std::uint32_t>(v));
      return;
    case Kind::kUint64:
      out += fmt::to_string(Load<std::uint64_t>(v));
      return;
    case Kind::kUint:
      out += fmt::to_string(Load<unsigned long long>(v));
      return;
    case Kind::kFloat32:
      out += fmt::to_string(Load<float>(v));
      return;
    case Kind::kFloat64:
      out += fmt::to_string(Load<double>(v));
      return;
    case Kind::kString: {
      const auto b = type.bytes(v);
      out.append(reinterpret_cast<const char*>(b.data()), b.size());
      return;
    }
    case Kind::kArray:
    case Kind::kSlice: {
      const std::size_t n = type.kind == Kind::kArray ? type.len : type.length(v);
      out += '[';
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ' ';
        FormatValue(out, *type.elem, type.element(v, i), depth + 1);
      }
      out += ']';
      return;
    }
    case Kind::kPointer: {
      const void* target = type.deref(v);
      if (target == nullptr) {
        out += "<nil>";
        return;
      }
      out += '&';
      FormatValue(out, *type.elem, target, depth + 1);
      return;
    }
    case Kind::kInterface: {
      const Type* held = type.held_type(v);
      if (held == nullptr) {
        out += "<nil>";
        return;
      }
      FormatValue(out, *held, type.held_value(v), depth + 1);
      return;
    }
    case Kind::kStruct: {
      out += '{';
      for (std::size_t i = 0; i < type.fields.size(); ++i) {
        const reflect::Field& f = type.fields[i];
        if (i > 0) out += ' ';
        out += f.name;
        out += ':';
        FormatValue(out, *f.type, f.address(v), depth + 1);
      }
      out += '}';
      return;
    }
    case Kind::kMap:
      out += "map[...]";
      return;
  }
}

// The width of values whose form has the same size whatever they hold, or
// -1 for the others.
std::int64_t FixedSize(const Type& type) {
  switch (type.kind) {
    case Kind::kBool:
    case Kind::kInt8:
    case Kind::kUint8:
      return 1;
    case Kind::kInt16:
    case Kind::kUint16:
      return 2;
    case Kind::kInt32:
    case Kind::kUint32:
      return 4;
    case Kind::kInt64:
    case Kind::kUint64:
      return 8;
    case Kind::kArray: {
      if (type.bytes != nullptr) return static_cast<std::int64_t>(type.len);
      const std::int64_t elem = FixedSize(*type.elem);
      return elem < 0 ? -1 : elem * static_cast<std::int64_t>(type.len);
    }
    default:
      return -1;
  }
}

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

// Counts the bytes that `Writer` would write, with the same errors where they
// do not depend on the packer or on the type prefixes.
class Sizer {
 public:
  Sizer(const TypeCodec& typer, const structFielder& fielder) : typer_(typer), fielder_(fielder) {}

  std::int64_t total = 0;
  Error err;

  // As `Writer::WriteTop`.
  bool AddTop(const Type& type, const void* v) {
    if (type.kind == Kind::kPointer && type.elem->kind == Kind::kStruct) {
      const void* record = type.deref(v);
      if (record == nullptr) return Fail(codec::ErrMarshalNil);
      const structFielder::Entry* entry = fielder_.FindPublished(*type.elem);
      if (entry != nullptr && entry->has_layout) [[likely]] {
        return AddRecordLayout(entry->layout, record);
      }
      return AddStruct(*type.elem, record);
    }
    return Add(type, v);
  }

  // As `Writer::WriteRecordLayout`.
  bool AddRecordLayout(const Layout& layout, const void* record) {
    ++depth_;
    const bool ok = AddLayout(layout, record);
    --depth_;
    return ok;
  }

  bool Add(const Type& type, const void* v) {
    if (type.kind == Kind::kPointer) {
      const void* target = type.deref(v);
      if (target == nullptr) return Fail(codec::ErrMarshalNil);
      return Add(*type.elem, target);
    }
    if (type.kind == Kind::kStruct) return AddStruct(type, v);
    switch (type.kind) {
      case Kind::kBool:
      case Kind::kInt8:
      case Kind::kUint8:
        total += 1;
        return true;
      case Kind::kInt16:
      case Kind::kUint16:
        total += 2;
        return true;
      case Kind::kInt32:
      case Kind::kUint32:
        total += 4;
        return true;
      case Kind::kInt64:
      case Kind::kUint64:
        total += 8;
        return true;
      case Kind::kString: {
        const std::size_t n = type.length(v);
        if (n > static_cast<std::size_t>(wrappers::MaxStringLen)) {
          return Fail(wrappers::errInvalidInput);
        }
        total += wrappers::ShortLen + static_cast<std::int64_t>(n);
        return true;
      }
      case Kind::kArray: {
        if (const std::int64_t fixed = FixedSize(type); fixed >= 0) {
          total += fixed;
          return true;
        }
        for (std::size_t i = 0; i < type.len; ++i) {
          if (!Add(*type.elem, type.element(v, i))) return false;
        }
        return true;
      }
      case Kind::kSlice:
        return AddSlice(type, v);
      case Kind::kMap:
        return AddMap(type, v);
      case Kind::kPointer: {
        const void* target = type.deref(v);
        if (target == nullptr) return Fail(codec::ErrMarshalNil);
        return Add(*type.elem, target);
      }
      case Kind::kInterface:
        return AddInterface(type, v);
      case Kind::kStruct:
        return AddStruct(type, v);
      case Kind::kInt:
      case Kind::kUint:
      case Kind::kFloat32:
      case Kind::kFloat64:
        break;
    }
    return Fail(UnsupportedError(type));
  }

 private:
  [[gnu::noinline]] bool Fail(Error e) {
    err = std::move(e);
    return false;
  }

  bool AddStruct(const Type& type, const void* v) {
    if (depth_ >= kMaxDepth) [[unlikely]] {
      return Fail(DepthError());
    }
    ++depth_;
    const bool ok = AddRecord(type, v);
    --depth_;
    return ok;
  }

  bool AddRecord(const Type& type, const void* v) {
    const structFielder::Entry* entry = fielder_.FindPublished(type);
    if (entry == nullptr) [[unlikely]] {
      Result<const structFielder::Entry*> looked_up = fielder_.GetEntry(type);
      if (!looked_up) return Fail(std::move(looked_up).error());
      entry = *looked_up;
    }
    if (!entry->has_layout) [[unlikely]] {
      for (const std::size_t i : entry->indices) {
        const reflect::Field& f = type.fields[i];
        if (!Add(*f.type, f.address(v))) return false;
      }
      return true;
    }
    return AddLayout(entry->layout, v);
  }

  [[gnu::always_inline]] bool AddLayout(const Layout& layout, const void* v) {
    total += layout.fixed_size;
    for (const LayoutStep& step : layout.steps) {
      if (step.code == LayoutStep::Code::kFixedSlice) {
        const std::size_t n = step.type->length(Locate(step, v));
        if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
        if (n > 0 && step.elem_size == 0) return Fail(ZeroLengthSliceError());
        total += wrappers::IntLen + step.elem_size * static_cast<std::int64_t>(n);
      } else if (step.code == LayoutStep::Code::kValue) {
        if (!Add(*step.type, Locate(step, v))) return false;
      }
    }
    return true;
  }

  bool AddSlice(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) [[unlikely]] {
      return Fail(SliceLenError(n));
    }
    total += wrappers::IntLen;
    if (n == 0) return true;
    if (type.bytes != nullptr) {
      total += static_cast<std::int64_t>(n);
      return true;
    }
    if (const std::int64_t fixed = FixedSize(*type.elem); fixed >= 0) {
      if (fixed == 0) return Fail(ZeroLengthSliceError());
      total += fixed * static_cast<std::int64_t>(n);
      return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t before = total;
      if (!Add(*type.elem, type.element(v, i))) return false;
      if (total == before) return Fail(ZeroLengthSliceError());
    }
    return true;
  }

  [[gnu::noinline]] bool AddInterface(const Type& type, const void* v) {
    const Type* held = type.held_type(v);
    if (held == nullptr) return Fail(codec::ErrMarshalNil);
    if (stack_.Contains(held)) return Fail(RecursiveError(*held));
    stack_.Push(held);
    total += typer_.PrefixSize(*held);
    if (!Add(*held, type.held_value(v))) return false;
    stack_.Pop();
    return true;
  }

  struct MapEntries {
    Sizer* sizer;
    const Type* type;
    bool ok;
  };

  [[gnu::noinline]] bool AddMap(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
    total += wrappers::IntLen;
    MapEntries entries{this, &type, true};
    type.for_each(v, &entries, [](void* ctx, const void* key, const void* value) {
      auto& e = *static_cast<MapEntries*>(ctx);
      if (!e.ok) return;
      Sizer& s = *e.sizer;
      const std::int64_t before = s.total;
      if (!s.Add(*e.type->key, key) || !s.Add(*e.type->elem, value)) {
        e.ok = false;
        return;
      }
      if (s.total == before) e.ok = s.Fail(ZeroLengthMapError());
    });
    return entries.ok;
  }

  const TypeCodec& typer_;
  const structFielder& fielder_;
  TypeStack stack_;
  int depth_ = 0;
};

}  // namespace

genericCodec::genericCodec(const TypeCodec& typer, std::vector<std::string> tags)
    : typer(typer), fielder(std::move(tags)) {}

Error genericCodec::MarshalInto(const reflect::Any& value, wrappers::Packer& p) const {
  if (value.HoldsNothing()) return codec::ErrMarshalNil;
  Writer writer(typer, fielder, p);
  if (!writer.WriteTop(*value.type(), value.data())) return std::move(writer.err);
  return {};
}

Result<std::int64_t> genericCodec::Size(const reflect::Any& value) const {
  if (value.HoldsNothing()) return std::unexpected(Error(codec::ErrMarshalNil));
  Sizer sizer(typer, fielder);
  if (!sizer.AddTop(*value.type(), value.data())) return std::unexpected(std::move(sizer.err));
  return sizer.total;
}

// The size of a flat record, when every list in it can be written as it is:
// no longer than the limit and with elements that write something.
// Otherwise false, and the general walk reports what is wrong.
// The lengths of the lists of a flat record, found once for sizing and
// writing it. Records with more lists than this are sized and written by the
// general walk.
struct ListLengths {
  static constexpr std::size_t kMax = 8;
  std::array<std::size_t, kMax> n;
  std::size_t count = 0;
};

[[gnu::always_inline]] inline bool FlatSize(const Layout& layout, const void* record,
                                            std::int64_t& size, ListLengths& lists) {
  std::int64_t total = layout.fixed_size;
  for (const LayoutStep& step : layout.steps) {
    if (step.code != LayoutStep::Code::kFixedSlice) continue;
    const std::size_t n = step.type->length(Locate(step, record));
    if (n > static_cast<std::size_t>(kMaxSliceLen) || (n > 0 && step.elem_size == 0) ||
        step.elem_size > 0xFFFFFFFF || lists.count == ListLengths::kMax) {
      return false;
    }
    lists.n[lists.count++] = n;
    total += wrappers::IntLen + step.elem_size * static_cast<std::int64_t>(n);
  }
  size = total;
  return true;
}

Result<std::vector<std::uint8_t>> genericCodec::MarshalWithPrefix(
    std::span<const std::uint8_t> prefix, const reflect::Any& value, std::int64_t max_size) const {
  const auto prefix_len = static_cast<std::int64_t>(prefix.size());
  // The prefix is written first, so its failure comes first.
  if (prefix_len > max_size) return std::unexpected(Error(wrappers::ErrInsufficientLength));
  if (value.HoldsNothing()) return std::unexpected(Error(codec::ErrMarshalNil));

  // A reference to a record is looked up once for both passes below.
  const Type& type = *value.type();
  const void* record = nullptr;
  const structFielder::Entry* entry = nullptr;
  if (type.kind == Kind::kPointer && type.elem->kind == Kind::kStruct) {
    record = type.deref(value.data());
    if (record == nullptr) return std::unexpected(Error(codec::ErrMarshalNil));
    entry = fielder.FindPublished(*type.elem);
    if (entry != nullptr && !entry->has_layout) entry = nullptr;
    // A flat record that fits is written straight into its buffer: the same
    // bytes as through a packer, which could not fail here.
    ListLengths lists;
    if (std::int64_t size = 0; entry != nullptr && entry->layout.flat &&
                               FlatSize(entry->layout, record, size, lists) &&
                               size <= max_size - prefix_len) {
      std::vector<std::uint8_t> out(static_cast<std::size_t>(prefix_len + size));
      CopySmall(out.data(), prefix.data(), prefix.size());
      Writer::Cursor c{out.data() + prefix_len, out.data() + out.size()};
      Writer::StoreFlat(c, entry->layout, record, lists.n.data());
      return out;
    }
  }

  // The size only decides how the buffer is allocated: with the whole output
  // at once when it is known and within the limit. The bytes and errors are
  // those of the writes, which meet the same limit either way.
  Sizer sizer(typer, fielder);
  const bool sized = entry != nullptr ? sizer.AddRecordLayout(entry->layout, record)
                                      : sizer.AddTop(type, value.data());
  const bool exact = sized && sizer.total >= 0 && sizer.total <= max_size - prefix_len;
  wrappers::Packer p{
      {},
      max_size,
      std::vector<std::uint8_t>(exact ? static_cast<std::size_t>(prefix_len + sizer.total) : 0),
      0};
  if (exact) {
    CopySmall(p.Bytes.data(), prefix.data(), prefix.size());
    p.Offset = prefix_len;
  } else {
    p.Bytes.reserve(static_cast<std::size_t>(codec::initialSliceCap));
    p.PackFixedBytes(prefix);
  }

  Writer writer(typer, fielder, p);
  const bool ok = entry != nullptr ? writer.WriteRecordLayout(entry->layout, record)
                                   : writer.WriteTop(type, value.data());
  if (!ok) return std::unexpected(std::move(writer.err));
  if (!exact || p.Offset != prefix_len + sizer.total) {
    p.Bytes.resize(static_cast<std::size_t>(p.Offset));
  }
  return std::move(p.Bytes);
}

std::unique_ptr<genericCodec> New(const TypeCodec& typer, std::vector<std::string> tags) {
  return std::make_unique<genericCodec>(typer, std::move(tags));
}

}  // namespace tev::reflectcodec
