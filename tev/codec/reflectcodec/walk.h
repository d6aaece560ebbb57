// SPDX-License-Identifier: MIT
// The reflection codec's one traversal of a value's declaration, shared by
// sizing, writing and reading. `Walk<Sink>` decides what is visited and in
// which order (records by their serialized fields, embedded ones in place;
// fixed arrays element by element; lists as a count and their elements) and
// keeps the limits that do not depend on the direction (the nesting bound,
// the zero-length rule); the sink decides what happens at each leaf: count
// the bytes, write them or read them. Internal to the reflection codec; one
// walk serves one call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/large_stack.h"
#include "tev/codec/reflectcodec/struct_fielder.h"
#include "tev/codec/reflectcodec/type_codec.h"
#include "tev/codec/reflectcodec/type_stack.h"
#include "tev/codec/reflectcodec/value_access.h"
#include "tev/codec/reflectcodec/walk_errors.h"
#include "tev/errors/error.h"
#include "tev/reflect/type.h"

namespace tev::reflectcodec::detail {

using reflect::Kind;
using reflect::Type;

// The traversal. `Sink` derives from `Walk<Sink>` and provides, for a value
// at `v` (read through when sizing and writing, written to when reading):
//   bool Bool(void* v);  template <class U> bool Fixed(void* v);
//   bool String(const Type&, void* v);  bool ByteArray(const Type&, void* v);
//   bool Count(const Type& list, void* v, std::size_t& n);  (the list's count)
//   bool ByteList(const Type&, void* v, std::size_t n);
//   void* Element(const Type& list, void* v, std::size_t i);
//   bool Pointer(const Type&, void* v);  bool Interface(const Type&, void* v);
//   bool Map(const Type&, void* v);  std::int64_t Position() const;
//   bool FixedList(const Type& list, void* v, std::size_t n, std::int64_t width);
//     (a contiguous list of `n` values of `width` bytes each)
// and may replace `Layout` (a record by its cached layout) with a faster
// one that has the same effect. Every step answers true while all is well;
// the first failure is kept in `err` and ends the walk.
template <class Sink>
class Walk {
 public:
  Error err;
  // Set when the walk stopped at `kCallerDepth` records because it runs on
  // the caller's stack: the value is to be walked again on a large one.
  bool moved = false;
  // Set for a walk that runs on a large stack: it goes as deep as the bound.
  bool large_stack = false;

  bool Value(const Type& type, void* v) {
    Sink& s = sink();
    switch (type.kind) {
      case Kind::kStruct:
        return Struct(type, v);
      case Kind::kPointer:
        return s.Pointer(type, v);
      case Kind::kBool:
        return s.Bool(v);
      case Kind::kInt8:
      case Kind::kUint8:
        return s.template Fixed<std::uint8_t>(v);
      case Kind::kInt16:
      case Kind::kUint16:
        return s.template Fixed<std::uint16_t>(v);
      case Kind::kInt32:
      case Kind::kUint32:
        return s.template Fixed<std::uint32_t>(v);
      case Kind::kInt64:
      case Kind::kUint64:
        return s.template Fixed<std::uint64_t>(v);
      case Kind::kString:
        return s.String(type, v);
      case Kind::kArray:
        if (type.bytes != nullptr) return s.ByteArray(type, v);
        return Array(type, v);
      case Kind::kSlice:
        return Slice(type, v);
      case Kind::kMap:
        return s.Map(type, v);
      case Kind::kInterface:
        return s.Interface(type, v);
      case Kind::kInt:
      case Kind::kUint:
      case Kind::kFloat32:
      case Kind::kFloat64:
        break;
    }
    return Fail(UnsupportedError(type));
  }

  [[gnu::noinline]] bool Fail(Error e) {
    err = std::move(e);
    return false;
  }

 protected:
  Sink& sink() { return static_cast<Sink&>(*this); }

 private:
  friend Sink;
  Walk(const TypeCodec& typer, const structFielder& fielder) : typer_(typer), fielder_(fielder) {}

 protected:
  bool Array(const Type& type, void* v) {
    for (std::size_t i = 0; i < type.len; ++i) {
      if (!Value(*type.elem, const_cast<void*>(type.element(v, i)))) return false;
    }
    return true;
  }

  bool Slice(const Type& type, void* v) {
    Sink& s = sink();
    std::size_t n = 0;
    if (!s.Count(type, v, n)) return false;
    if (n == 0) return true;
    if (type.bytes != nullptr) return s.ByteList(type, v, n);
    // Fixed arrays of numbers or booleans are as wide as their elements
    // together, but have no bytes of their own: each is walked as its
    // elements.
    const Type& elem = *type.elem;
    const bool nested = elem.kind == Kind::kArray && elem.bytes == nullptr;
    if (const std::int64_t width = FixedSize(elem); width > 0 && type.contiguous && !nested) {
      return s.FixedList(type, v, n, width);
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t before = s.Position();
      if (!Value(*type.elem, s.Element(type, v, i))) return false;
      if (s.Position() == before) [[unlikely]] {
        return Fail(ZeroLengthSliceError());
      }
    }
    return true;
  }

  bool Struct(const Type& type, void* v) {
    if (depth_ >= kMaxDepth) [[unlikely]] {
      return Fail(DepthError());
    }
    if (depth_ == kCallerDepth && !large_stack) [[unlikely]] {
      moved = true;
      return Fail(DepthError());
    }
    const structFielder::Entry* entry = fielder_.FindPublished(type);
    if (entry == nullptr) [[unlikely]] {
      Result<const structFielder::Entry*> looked_up = fielder_.GetEntry(type);
      if (!looked_up) return Fail(std::move(looked_up).error());
      entry = *looked_up;
    }
    ++depth_;
    const bool ok = entry->has_layout ? sink().Layout(entry->layout, v) : Fields(type, *entry, v);
    --depth_;
    return ok;
  }

  // A record field by field, in the order of its positions.
  bool Fields(const Type& type, const structFielder::Entry& entry, void* v) {
    for (const std::size_t i : entry.indices) {
      const reflect::Field& f = type.fields[i];
      if (!Value(*f.type, const_cast<void*>(f.address(v)))) return false;
    }
    return true;
  }

 public:
  // A record by its layout: its serialized values in order, each reached by
  // the position its declaration gives it.
  bool Layout(const reflectcodec::Layout& layout, void* v) {
    const Located at(layout, v);
    for (const LayoutStep& step : layout.steps) {
      if (!Layout(layout, step, const_cast<void*>(at(step)))) return false;
    }
    return true;
  }

  // One step of a layout, the value at `fv`.
  bool Layout(const reflectcodec::Layout&, const LayoutStep& step, void* fv) {
    using Code = LayoutStep::Code;
    Sink& s = sink();
    {
      bool ok = true;
      switch (step.code) {
        case Code::kFixed1:
          ok = step.type->kind == Kind::kBool ? s.Bool(fv) : s.template Fixed<std::uint8_t>(fv);
          break;
        case Code::kFixed2:
          ok = s.template Fixed<std::uint16_t>(fv);
          break;
        case Code::kFixed4:
          ok = s.template Fixed<std::uint32_t>(fv);
          break;
        case Code::kFixed8:
          ok = s.template Fixed<std::uint64_t>(fv);
          break;
        case Code::kByteArray:
          ok = s.ByteArray(*step.type, fv);
          break;
        case Code::kFixedSlice:
          ok = Slice(*step.type, fv);
          break;
        case Code::kValue:
          ok = Value(*step.type, fv);
          break;
      }
      return ok;
    }
  }

 protected:
  const TypeCodec& typer_;
  const structFielder& fielder_;
  TypeStack stack_;
  int depth_ = 0;
};

}  // namespace tev::reflectcodec::detail
