// Selection of the serialized fields of record types.
//
// A field is serialized when, for at least one of the configured tag keys, it
// carries that tag with the text "true" exactly. `GetSerializedFields` gives
// the positions (0-based, in declaration order) of a record type's serialized
// fields; a private field that is tagged for serialization fails the call
// with an error wrapping `codec::ErrUnexportedField`, every time.
//
// Answers are cached per record type under a reader-writer lock: lookups share
// it, a miss computes the answer under the exclusive lock. An entry, once
// stored, never changes and is never removed, so the positions returned stay
// valid for as long as the fielder lives. Safe for concurrent use.
#pragma once

#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/type.h"

namespace tev::reflectcodec {

class StructFielder {
 public:
  virtual ~StructFielder() = default;

  // The positions of the serialized fields of the record type `type`.
  virtual Result<std::span<const std::size_t>> GetSerializedFields(
      const reflect::Type& type) const = 0;
};

class structFielder final : public StructFielder {
 public:
  explicit structFielder(std::vector<std::string> tags);

  Result<std::span<const std::size_t>> GetSerializedFields(
      const reflect::Type& type) const override;

 private:
  // The tag keys that mark a field as serialized, tried in order.
  const std::vector<std::string> tags;
  mutable std::shared_mutex lock;
  mutable std::unordered_map<const reflect::Type*, std::vector<std::size_t>> serializedFieldIndices;
};

std::unique_ptr<StructFielder> NewStructFielder(std::vector<std::string> tags);

}  // namespace tev::reflectcodec
