/*
 * Each maker here puts a fixed error first and appends what the failing walk knows: a type name, a
 * kind, a count or a printed value. They keep no state, so the walk and its sinks can call them at
 * the moment of failure and store the result in `err`. `MapKeyError` alone needs a value in its
 * text, which `FormatValue` builds by recursing through the hooks of `reflect::Type` and appending
 * to one shared string.
 */
#include "tev/codec/reflectcodec/walk_errors.h"

#include <fmt/format.h>

#include "tev/errors/errorf.h"

#include "tev/codec/reflectcodec/value_access.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::reflectcodec::detail {

using reflect::Kind;
using reflect::Type;

// `Walk::Struct` also returns this when it stops at `kCallerDepth`, with `moved` set, so the text
// alone does not prove that `kMaxDepth` was reached.
Error DepthError() { return errors::Errorf("{}: deeper than {}", errMaxDepthExceeded, kMaxDepth); }

Error UnsupportedError(const Type& type) {
  return errors::Errorf("{}: {}", codec::ErrUnsupportedType, reflect::KindName(type.kind));
}

// `WriteMap` uses this for its entry count too, so an oversized map is also reported as a slice.
Error SliceLenError(std::size_t n) {
  return errors::Errorf("{}; slice length, {}, exceeds maximum length, {}",
                        codec::ErrMaxSliceLenExceeded, n, kMaxSliceLen);
}

Error ZeroLengthSliceError() {
  return errors::Errorf("couldn't marshal slice of zero length values: {}",
                        codec::ErrMarshalZeroLength);
}

// Key and value count together: an empty key with a value that writes bytes passes.
Error ZeroLengthMapError() {
  return errors::Errorf("couldn't marshal map with zero length entries: {}",
                        codec::ErrMarshalZeroLength);
}

Error RecursiveError(const Type& type) {
  return errors::Errorf("{}: {}", errRecursiveInterfaceTypes, type.name);
}

Error UnmarshalReferenceError(const Type& type) {
  return errors::Errorf("{}: {}", errUnmarshalReference, type.name);
}

Error CrowdedMapKeysError(const Type& type) {
  return errors::Errorf("{}: {}", errCrowdedMapKeys, type.name);
}

Error DeclaredCountError(std::size_t n, std::size_t remaining) {
  return errors::Errorf("{}: {} elements declared, {} bytes left", wrappers::ErrInsufficientLength,
                        n, remaining);
}

Error MapKeyError(const Type& key_type, const void* key, const Error& err) {
  std::string text;
  FormatValue(text, key_type, key, 0);
  return errors::Errorf("couldn't marshal map key {}: {} ", text, err);
}

void FormatValue(std::string& out, const Type& type, const void* v, int depth) {
  // The outermost value has depth 0, so nine levels print and a tenth becomes "...". This ends the
  // recursion for a value that refers to itself.
  if (depth > 8) {
    out += "...";
    return;
  }
  switch (type.kind) {
    case Kind::kBool:
      out += Load<bool>(v) ? "true" : "false";
      return;
    // Signedness matters here, unlike in the walk: the byte 0xFF prints as -1 for `kInt8` and 255
    // for `kUint8`.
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
    // The walk refuses this kind, but a record may hold it in a field that is not serialized, and
    // such fields are printed too.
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
      // An array's length comes from its type, a list's from the value; with none, "[]" results.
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
      // Goes over all declared fields, not just the serialized positions, giving for example {a:1
      // b:2}.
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

}  // namespace tev::reflectcodec::detail
