/*
 * Builds owned values from run-time type descriptions, reads an `Any` through an untyped pointer,
 * and names kinds. `Any::Make` allocates through the type's own `make` function and ties the new
 * object's lifetime to the result.
 */
#include "tev/reflect/any.h"

namespace tev::reflect {
namespace detail {

const Type* AnyHeldType(const void* v) { return static_cast<const Any*>(v)->type(); }
// For a reference this points into the `Any` itself, so it is valid only while that `Any` lives.
const void* AnyHeldValue(const void* v) { return static_cast<const Any*>(v)->data(); }

}  // namespace detail

Any Any::Make(const Type& type, void*& object) {
  object = nullptr;
  const bool reference = type.kind == Kind::kPointer;
  const Type& made = reference ? *type.elem : type;
  if (made.make == nullptr) return {};
  void* value = nullptr;
  Owner owned = made.make(value);
  Any a;
  // Keeps the requested type, not `made`: for `*T` the object is a `T`, yet `Is<T>()` compares
  // with `*T`.
  a.type_ = &type;
  a.ref_ = value;
  a.is_ref_ = reference;
  object = value;
  a.owner_ = std::move(owned);
  return a;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kInt8:
      return "int8";
    case Kind::kInt16:
      return "int16";
    case Kind::kInt32:
      return "int32";
    case Kind::kInt64:
      return "int64";
    case Kind::kUint:
      return "uint";
    case Kind::kUint8:
      return "uint8";
    case Kind::kUint16:
      return "uint16";
    case Kind::kUint32:
      return "uint32";
    case Kind::kUint64:
      return "uint64";
    case Kind::kFloat32:
      return "float32";
    case Kind::kFloat64:
      return "float64";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kSlice:
      return "slice";
    case Kind::kMap:
      return "map";
    case Kind::kPointer:
      return "ptr";
    case Kind::kInterface:
      return "interface";
    case Kind::kStruct:
      return "struct";
  }
  // Reached only by a value that no case handles.
  return "invalid";
}

}  // namespace tev::reflect
