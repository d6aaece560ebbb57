// SPDX-License-Identifier: MIT
// The linear codec: the reflection codec together with a registry of
// concrete types, each identified by the next unsigned 32-bit type ID in
// registration order (0, 1, 2, ... without gaps).
//
// Wherever the reflection codec writes a value of any kind, the linear codec
// writes the 4-byte big-endian ID of the value's concrete type in front of it;
// a value of an unregistered type cannot be written there. A record type and
// a reference to it (`*T`, what values of any kind usually hold) are distinct
// types. Registering a type twice fails with an error wrapping
// `codec::ErrDuplicateType` and uses up no ID. The IDs never wrap: once
// 2^32 IDs are handed out (registered or skipped), registering fails with
// `errTypeIDsExhausted`, so no two types ever share an ID. Reading a value of any kind
// reads the ID and makes a new value of the type registered under it.
//
// Safe for concurrent use: registrations take the type table's lock
// exclusively, prefix lookups share it; the field-position cache of the
// reflection codec has its own lock, and the two are never held together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tev/codec/codec.h"
#include "tev/codec/reflectcodec/type_codec.h"
#include "tev/codec/registry.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/utils/unique.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::linearcodec {

// `RegisterType` of a value that holds nothing: there is no type to register.
inline constinit const errors::Sentinel errNilType{"can't register the type of nothing"};
// Registering or skipping past the last 32-bit type ID: the counter would
// wrap and hand out an ID that a registered type holds.
inline constinit const errors::Sentinel errTypeIDsExhausted{"no type IDs left"};

// What a host holds of its linear codec: a codec and a type registry.
class Codec : public codec::Codec, public codec::Registry {
 public:
  // Hands out `count` IDs without registering anything under them; refuses
  // (with `errTypeIDsExhausted`, skipping nothing) when fewer are left.
  virtual Error SkipRegistrations(std::uint32_t count) = 0;
};

class LinearCodec final : public Codec, public reflectcodec::TypeCodec {
 public:
  // Serializes the fields tagged "true" under any of `tags`.
  explicit LinearCodec(std::vector<std::string> tags);
  LinearCodec(const LinearCodec&) = delete;
  LinearCodec& operator=(const LinearCodec&) = delete;
  ~LinearCodec() override;

  Error MarshalInto(const reflect::Any& value, wrappers::Packer& p) const override;
  Result<std::int64_t> Size(const reflect::Any& value) const override;
  Error UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target& target) const override;
  Result<std::vector<std::uint8_t>> MarshalWithPrefix(std::span<const std::uint8_t> prefix,
                                                      const reflect::Any& value,
                                                      std::int64_t max_size) const override;

  // Registers the held type of `value`: `Any(&record)` and `Any::Null<T>()`
  // register `*T`, `Any::Of(record)` registers `T`.
  Error RegisterType(const reflect::Any& value) override;
  Error SkipRegistrations(std::uint32_t count) override;

  // Writes the type ID of `type`; an unregistered type is an error.
  Error PackPrefix(wrappers::Packer& p, const reflect::Type& type) const override;
  std::int64_t PrefixSize(const reflect::Type& type) const override;
  std::int64_t MinPrefixSize() const override { return wrappers::IntLen; }
  // Reads a type ID and makes a new value of the type registered under it;
  // an ID nothing is registered under is an error wrapping
  // `codec::ErrUnknownTypeID`, and leaves `p.Offset` where the ID begins.
  Result<reflect::Any> UnpackPrefix(wrappers::Unpacker& p) const override;

  // The positions of the serialized fields of a record type (see
  // `reflectcodec::StructFielder`).
  Result<std::span<const std::size_t>> GetSerializedFields(const reflect::Type& type) const;

 private:
  // The reflection codec, and the type table with its lock and counter
  // (linear_codec.cc), so that a host that makes a codec does not compile
  // them.
  struct State;
  const utils::Unique<State> state_;
};

std::shared_ptr<LinearCodec> New(std::vector<std::string> tags);
// `New` with the single tag key "serialize".
std::shared_ptr<LinearCodec> NewDefault();

}  // namespace tev::linearcodec
#pragma GCC visibility pop
