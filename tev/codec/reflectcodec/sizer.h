// The reflection codec's sizing walk: the number of bytes the writing walk
// would write for a value, without writing. Internal to the reflection codec;
// one sizer serves one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace tev::reflectcodec::detail
