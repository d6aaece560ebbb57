#include "tev/codec/reflectcodec/generic_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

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
  std::array<const Type*, 8> inline_{};
  std::size_t size_ = 0;
  std::vector<const Type*> overflow_;
};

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

// Widths of values whose form has the same size whatever they hold.
std::optional<std::int64_t> FixedSize(const Type& type) {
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
      const auto elem = FixedSize(*type.elem);
      if (!elem) return std::nullopt;
      return *elem * static_cast<std::int64_t>(type.len);
    }
    default:
      return std::nullopt;
  }
}

struct KeyTuple {
  const void* key;
  const void* value;
  std::int64_t startIndex;
  std::int64_t endIndex;
};

// Writes one value through the packer. Each step returns the first error and
// writes nothing more after it.
class Writer {
 public:
  Writer(const TypeCodec& typer, const StructFielder& fielder, Packer& p)
      : typer_(typer), fielder_(fielder), p_(p) {}

  Error Write(const Type& type, const void* v) {
    switch (type.kind) {
      case Kind::kBool:
        p_.PackBool(Load<bool>(v));
        return p_.Err;
      case Kind::kInt8:
      case Kind::kUint8:
        p_.PackByte(Load<std::uint8_t>(v));
        return p_.Err;
      case Kind::kInt16:
      case Kind::kUint16:
        p_.PackShort(Load<std::uint16_t>(v));
        return p_.Err;
      case Kind::kInt32:
      case Kind::kUint32:
        p_.PackInt(Load<std::uint32_t>(v));
        return p_.Err;
      case Kind::kInt64:
      case Kind::kUint64:
        p_.PackLong(Load<std::uint64_t>(v));
        return p_.Err;
      case Kind::kString: {
        const auto b = type.bytes(v);
        p_.PackStr(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        return p_.Err;
      }
      case Kind::kArray:
      case Kind::kSlice:
      case Kind::kMap:
      case Kind::kPointer:
      case Kind::kInterface:
      case Kind::kStruct:
        return WriteComposite(type, v);
      case Kind::kInt:
      case Kind::kUint:
      case Kind::kFloat32:
      case Kind::kFloat64:
        break;
    }
    return UnsupportedError(type);
  }

 private:
  Error WriteComposite(const Type& type, const void* v) {
    switch (type.kind) {
      case Kind::kArray:
        return WriteArray(type, v);
      case Kind::kSlice:
        return WriteSlice(type, v);
      case Kind::kMap:
        return WriteMap(type, v);
      case Kind::kPointer: {
        const void* target = type.deref(v);
        if (target == nullptr) return codec::ErrMarshalNil;
        return Write(*type.elem, target);
      }
      case Kind::kInterface:
        return WriteInterface(type, v);
      case Kind::kStruct:
        return WriteStruct(type, v);
      default:
        return UnsupportedError(type);
    }
  }

  // A byte array, with the result of writing its elements one by one: the
  // bytes that fit are written and the first that does not latches the error.
  Error WriteByteArray(std::span<const std::uint8_t> b) {
    if (b.empty()) return {};
    if (p_.Errored() || p_.Offset < 0) {
      p_.PackByte(b[0]);
      return p_.Err;
    }
    const std::int64_t limit = std::max(static_cast<std::int64_t>(p_.Bytes.size()), p_.MaxSize);
    const std::int64_t room = limit - p_.Offset;
    const auto n = static_cast<std::int64_t>(b.size());
    if (room >= n) {
      p_.PackFixedBytes(b);
      return p_.Err;
    }
    const auto fit = static_cast<std::size_t>(std::max<std::int64_t>(room, 0));
    if (fit > 0) p_.PackFixedBytes(b.first(fit));
    p_.PackByte(b[fit]);
    return p_.Err;
  }

  Error WriteArray(const Type& type, const void* v) {
    if (type.bytes != nullptr) return WriteByteArray(type.bytes(v));
    for (std::size_t i = 0; i < type.len; ++i) {
      if (Error err = Write(*type.elem, type.element(v, i))) return err;
    }
    return {};
  }

  Error WriteSlice(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return SliceLenError(n);
    p_.PackInt(static_cast<std::uint32_t>(n));
    if (p_.Errored()) return p_.Err;
    if (n == 0) return {};
    if (type.bytes != nullptr) {
      p_.PackFixedBytes(type.bytes(v));
      return p_.Err;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t before = p_.Offset;
      if (Error err = Write(*type.elem, type.element(v, i))) return err;
      if (p_.Offset == before) return ZeroLengthSliceError();
    }
    return {};
  }

  struct MapKeys {
    Writer* writer;
    const Type* key_type;
    std::vector<KeyTuple> tuples;
    Error err;
  };

  static void WriteKey(void* ctx, const void* key, const void* value) {
    auto& keys = *static_cast<MapKeys*>(ctx);
    if (keys.err) return;
    Packer& p = keys.writer->p_;
    const std::int64_t start = p.Offset;
    if (Error err = keys.writer->Write(*keys.key_type, key)) {
      keys.err = std::move(err);
      return;
    }
    if (p.Errored()) {
      std::string text;
      FormatValue(text, *keys.key_type, key, 0);
      keys.err = errors::Errorf("couldn't marshal map key {}: {} ", text, p.Err);
      return;
    }
    keys.tuples.push_back({key, value, start, p.Offset});
  }

  Error WriteMap(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return SliceLenError(n);
    p_.PackInt(static_cast<std::uint32_t>(n));
    if (p_.Errored()) return p_.Err;

    const std::int64_t start = p_.Offset;
    MapKeys keys{this, type.key, {}, {}};
    keys.tuples.reserve(n);
    type.for_each(v, &keys, &WriteKey);
    if (keys.err) return keys.err;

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
      if (p_.Errored()) return p_.Err;
      if (Error err = Write(*type.elem, t.value)) return err;
      if (p_.Offset == before) return ZeroLengthMapError();
    }
    return {};
  }

  Error WriteInterface(const Type& type, const void* v) {
    const Type* held = type.held_type(v);
    if (held == nullptr) return codec::ErrMarshalNil;
    if (stack_.Contains(held)) return RecursiveError(*held);
    stack_.Push(held);
    if (Error err = typer_.PackPrefix(p_, *held)) return err;
    if (Error err = Write(*held, type.held_value(v))) return err;
    stack_.Pop();
    return p_.Err;
  }

  Error WriteStruct(const Type& type, const void* v) {
    Result<std::span<const std::size_t>> fields = fielder_.GetSerializedFields(type);
    if (!fields) return fields.error();
    for (const std::size_t i : *fields) {
      const reflect::Field& f = type.fields[i];
      if (Error err = Write(*f.type, f.address(v))) return err;
    }
    return {};
  }

  const TypeCodec& typer_;
  const StructFielder& fielder_;
  Packer& p_;
  TypeStack stack_;
};

// Counts the bytes that `Writer` would write, with the same errors where they
// do not depend on the packer or on the type prefixes.
class Sizer {
 public:
  Sizer(const TypeCodec& typer, const StructFielder& fielder) : typer_(typer), fielder_(fielder) {}

  std::int64_t total = 0;

  Error Add(const Type& type, const void* v) {
    if (const auto fixed = FixedSize(type)) {
      total += *fixed;
      return {};
    }
    switch (type.kind) {
      case Kind::kString: {
        const std::size_t n = type.length(v);
        if (n > static_cast<std::size_t>(wrappers::MaxStringLen)) return wrappers::errInvalidInput;
        total += wrappers::ShortLen + static_cast<std::int64_t>(n);
        return {};
      }
      case Kind::kArray:
      case Kind::kSlice:
      case Kind::kMap:
      case Kind::kPointer:
      case Kind::kInterface:
      case Kind::kStruct:
        return AddComposite(type, v);
      default:
        return UnsupportedError(type);
    }
  }

 private:
  Error AddComposite(const Type& type, const void* v) {
    switch (type.kind) {
      case Kind::kArray:
        for (std::size_t i = 0; i < type.len; ++i) {
          if (Error err = Add(*type.elem, type.element(v, i))) return err;
        }
        return {};
      case Kind::kSlice:
        return AddSlice(type, v);
      case Kind::kMap:
        return AddMap(type, v);
      case Kind::kPointer: {
        const void* target = type.deref(v);
        if (target == nullptr) return codec::ErrMarshalNil;
        return Add(*type.elem, target);
      }
      case Kind::kInterface: {
        const Type* held = type.held_type(v);
        if (held == nullptr) return codec::ErrMarshalNil;
        if (stack_.Contains(held)) return RecursiveError(*held);
        stack_.Push(held);
        total += typer_.PrefixSize(*held);
        if (Error err = Add(*held, type.held_value(v))) return err;
        stack_.Pop();
        return {};
      }
      case Kind::kStruct: {
        Result<std::span<const std::size_t>> fields = fielder_.GetSerializedFields(type);
        if (!fields) return fields.error();
        for (const std::size_t i : *fields) {
          const reflect::Field& f = type.fields[i];
          if (Error err = Add(*f.type, f.address(v))) return err;
        }
        return {};
      }
      default:
        return UnsupportedError(type);
    }
  }

  Error AddSlice(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return SliceLenError(n);
    total += wrappers::IntLen;
    if (n == 0) return {};
    if (type.bytes != nullptr) {
      total += static_cast<std::int64_t>(n);
      return {};
    }
    if (const auto fixed = FixedSize(*type.elem)) {
      if (*fixed == 0) return ZeroLengthSliceError();
      total += *fixed * static_cast<std::int64_t>(n);
      return {};
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t before = total;
      if (Error err = Add(*type.elem, type.element(v, i))) return err;
      if (total == before) return ZeroLengthSliceError();
    }
    return {};
  }

  struct MapEntries {
    Sizer* sizer;
    const Type* type;
    Error err;
  };

  Error AddMap(const Type& type, const void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return SliceLenError(n);
    total += wrappers::IntLen;
    MapEntries entries{this, &type, {}};
    type.for_each(v, &entries, [](void* ctx, const void* key, const void* value) {
      auto& e = *static_cast<MapEntries*>(ctx);
      if (e.err) return;
      const std::int64_t before = e.sizer->total;
      if (Error err = e.sizer->Add(*e.type->key, key)) {
        e.err = std::move(err);
        return;
      }
      if (Error err = e.sizer->Add(*e.type->elem, value)) {
        e.err = std::move(err);
        return;
      }
      if (e.sizer->total == before) e.err = ZeroLengthMapError();
    });
    return entries.err;
  }

  const TypeCodec& typer_;
  const StructFielder& fielder_;
  TypeStack stack_;
};

}  // namespace

genericCodec::genericCodec(const TypeCodec& typer, std::unique_ptr<StructFielder> fielder)
    : typer(typer), fielder(std::move(fielder)) {}

Error genericCodec::MarshalInto(const reflect::Any& value, wrappers::Packer& p) const {
  if (value.HoldsNothing()) return codec::ErrMarshalNil;
  Writer writer(typer, *fielder, p);
  return writer.Write(*value.type(), value.data());
}

Result<std::int64_t> genericCodec::Size(const reflect::Any& value) const {
  if (value.HoldsNothing()) return std::unexpected(Error(codec::ErrMarshalNil));
  Sizer sizer(typer, *fielder);
  if (Error err = sizer.Add(*value.type(), value.data())) return std::unexpected(std::move(err));
  return sizer.total;
}

std::unique_ptr<genericCodec> New(const TypeCodec& typer, std::vector<std::string> tags) {
  return std::make_unique<genericCodec>(typer, NewStructFielder(std::move(tags)));
}

}  // namespace tev::reflectcodec
