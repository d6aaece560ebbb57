// SPDX-License-Identifier: MIT
// The sizing sink of the reflection codec's walk: the number of bytes the
// writing sink would write for a value, with the same errors where they do
// not depend on the packer, without writing. Internal to the reflection
// codec; one sizer serves one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/codec/reflectcodec/struct_fielder.h"
#include "tev/codec/reflectcodec/value_access.h"
#include "tev/codec/reflectcodec/walk.h"
#include "tev/codec/reflectcodec/walk_errors.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::reflectcodec::detail {

class Sizer final : public Walk<Sizer> {
 public:
  Sizer(const TypeCodec& typer, const structFielder& fielder) : Walk(typer, fielder) {}

  std::int64_t total = 0;

  // The value a caller hands over: most often a reference to a record.
  bool AddTop(const Type& type, const void* v) {
    if (type.kind == Kind::kPointer && type.elem->kind == Kind::kStruct) {
      const void* record = type.deref(v);
      if (record == nullptr) return Fail(codec::ErrMarshalNil);
      const structFielder::Entry* entry = fielder_.FindPublished(*type.elem);
      if (entry != nullptr && entry->has_layout) [[likely]] {
        return AddRecordLayout(entry->layout, record);
      }
      return Value(*type.elem, const_cast<void*>(record));
    }
    return Value(type, const_cast<void*>(v));
  }

  // A record whose layout the caller has found.
  bool AddRecordLayout(const reflectcodec::Layout& layout, const void* record) {
    ++depth_;
    const bool ok = Layout(layout, const_cast<void*>(record));
    --depth_;
    return ok;
  }

  bool Bool(void*) {
    total += 1;
    return true;
  }
  template <class U>
  bool Fixed(void*) {
    total += sizeof(U);
    return true;
  }
  bool String(const Type& type, void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(wrappers::MaxStringLen))
      return Fail(wrappers::errInvalidInput);
    total += wrappers::ShortLen + static_cast<std::int64_t>(n);
    return true;
  }
  bool ByteArray(const Type& type, void*) {
    total += static_cast<std::int64_t>(type.len);
    return true;
  }
  bool Count(const Type& type, void* v, std::size_t& n) {
    n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) [[unlikely]] {
      return Fail(SliceLenError(n));
    }
    total += wrappers::IntLen;
    return true;
  }
  bool ByteList(const Type&, void*, std::size_t n) {
    total += static_cast<std::int64_t>(n);
    return true;
  }
  bool FixedList(const Type&, void*, std::size_t n, std::int64_t width) {
    total += width * static_cast<std::int64_t>(n);
    return true;
  }
  void* Element(const Type& type, void* v, std::size_t i) {
    return const_cast<void*>(type.element(v, i));
  }
  std::int64_t Position() const { return total; }

  bool Pointer(const Type& type, void* v) {
    const void* target = type.deref(v);
    if (target == nullptr) return Fail(codec::ErrMarshalNil);
    return Value(*type.elem, const_cast<void*>(target));
  }

  bool Interface(const Type& type, void* v) {
    const Type* held = type.held_type(v);
    if (held == nullptr) return Fail(codec::ErrMarshalNil);
    if (stack_.Contains(held)) return Fail(RecursiveError(*held));
    stack_.Push(held);
    total += typer_.PrefixSize(*held);
    if (!Value(*held, const_cast<void*>(type.held_value(v)))) return false;
    stack_.Pop();
    return true;
  }

  bool Map(const Type& type, void* v) {
    const std::size_t n = type.length(v);
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
    total += wrappers::IntLen;
    MapEntries entries{this, &type, true};
    type.for_each(v, &entries, [](void* ctx, const void* key, const void* value) {
      auto& e = *static_cast<MapEntries*>(ctx);
      if (!e.ok) return;
      Sizer& s = *e.sizer;
      const std::int64_t before = s.total;
      if (!s.Value(*e.type->key, const_cast<void*>(key)) ||
          !s.Value(*e.type->elem, const_cast<void*>(value))) {
        e.ok = false;
        return;
      }
      if (s.total == before) e.ok = s.Fail(ZeroLengthMapError());
    });
    return entries.ok;
  }

  // A record by its layout: the fixed part at once, then the lists and the
  // values left to the walk.
  [[gnu::always_inline]] bool Layout(const reflectcodec::Layout& layout, void* v) {
    if (layout.flat) return FlatLayout(layout, v);
    return LayoutBy(layout, Resolved(layout, v));
  }

 private:
  // As for reading: the list of addresses in a frame of its own.
  [[gnu::noinline]] bool FlatLayout(const reflectcodec::Layout& layout, void* v) {
    return LayoutBy(layout, Located(layout, v));
  }

  template <class At>
  [[gnu::always_inline]] bool LayoutBy(const reflectcodec::Layout& layout, const At& at) {
    total += layout.fixed_size;
    for (const LayoutStep& step : layout.steps) {
      if (step.code == LayoutStep::Code::kFixedSlice) {
        const std::size_t n = step.type->length(at(step));
        if (n > static_cast<std::size_t>(kMaxSliceLen)) return Fail(SliceLenError(n));
        if (n > 0 && step.elem_size == 0) return Fail(ZeroLengthSliceError());
        total += wrappers::IntLen + step.elem_size * static_cast<std::int64_t>(n);
      } else if (step.code == LayoutStep::Code::kValue) {
        if (!Value(*step.type, const_cast<void*>(at(step)))) return false;
      }
    }
    return true;
  }

  struct MapEntries {
    Sizer* sizer;
    const Type* type;
    bool ok;
  };
};

}  // namespace tev::reflectcodec::detail
