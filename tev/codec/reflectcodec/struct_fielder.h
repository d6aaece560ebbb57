// SPDX-License-Identifier: MIT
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
// stored, is never removed and its positions never change, so what it hands
// out stays valid for as long as the fielder lives. Each stored entry is also
// published in a small table of atomic slots that lookups read before taking
// the lock; a type found there gets the very entry the locked lookup would
// return.
//
// With the positions, an entry keeps the record's `Layout`: its serialized
// fields flattened through the records it holds by value (embedded ones
// included), so that the codec can write a record as one run of steps, each
// reaching its value through positions fixed when the record was compiled.
// Safe for concurrent use.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "tev/errors/error.h"
#include "tev/reflect/type.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflectcodec {

class StructFielder {
 public:
  virtual ~StructFielder() = default;

  // The positions of the serialized fields of the record type `type`.
  virtual Result<std::span<const std::size_t>> GetSerializedFields(
      const reflect::Type& type) const = 0;
};

// One serialized value of a record, in the order the record writes its
// values: reached from the record by `leaf`, its index in the addresses the
// record's descriptor lists for a value (`reflect::Type::leaves`), or, for a
// record described without that list, through `path` (the field, preceded by
// the by-value records that hold it), one address hook after another. Both
// come from the record's declaration, so every value is found where it is.
struct LayoutStep {
  enum class Code : std::uint8_t {
    kFixed1,      // bool, 8-bit integer
    kFixed2,      // 16-bit integer
    kFixed4,      // 32-bit integer
    kFixed8,      // 64-bit integer
    kByteArray,   // fixed byte array
    kFixedSlice,  // list of byte arrays or of fixed-width integers
    kValue,       // anything else: written by the general walk
  };
  static constexpr std::size_t kMaxPath = 4;

  Code code;
  std::uint8_t depth;
  std::array<const reflect::Field*, kMaxPath> path;
  const reflect::Type* type;
  // kFixedSlice: the width of one element.
  std::int64_t elem_size;
  std::uint32_t leaf;

  const void* Resolve(const void* record) const {
    for (std::uint8_t i = 0; i < depth; ++i) record = path[i]->address(record);
    return record;
  }
};

struct Layout {
  // The largest number of field addresses a layout takes from a record at
  // once; records with more are reached through the steps' paths.
  static constexpr std::size_t kMaxLeaves = 64;

  std::vector<LayoutStep> steps;
  // The bytes written by the steps whose width does not depend on the value.
  std::int64_t fixed_size = 0;
  // No step is left to the general walk.
  bool flat = true;
  // The record's list of field addresses, when the steps use it.
  void (*leaves)(const void* record, const void** out) = nullptr;

  // The indices of the list steps (`kFixedSlice`), in order, when a list's
  // size follows from its length alone: at most `kMaxLists` of them, each
  // element writing at least 1 and less than 2^32 bytes. Known when the
  // layout is made, so a record's size needs no look at its other steps.
  static constexpr std::size_t kMaxLists = 8;
  std::array<std::uint32_t, kMaxLists> lists{};
  std::uint32_t list_count = 0;
  bool lists_sizable = false;

  // The record's compiled flat form, when its steps are exactly the leaves
  // `compiled_mask` selects from it (all functions null otherwise). Decided
  // once, when the layout is made; it gives the same bytes as the steps.
  reflect::FlatForm compiled{};
  std::uint64_t compiled_mask = 0;
};

class structFielder final : public StructFielder {
 public:
  struct Entry {
    const reflect::Type* type;
    std::vector<std::size_t> indices;
    // Absent when a record held by value has no serialized fields to give
    // (it fails `GetSerializedFields`); such a record is walked field by
    // field, which reports the failure.
    bool has_layout = false;
    Layout layout;
  };

  // With `compiled_forms` false, no layout takes a record's compiled flat
  // form: every record is written and read by its steps, the reference the
  // compiled forms are held to.
  explicit structFielder(std::vector<std::string> tags, bool compiled_forms = true);

  Result<std::span<const std::size_t>> GetSerializedFields(
      const reflect::Type& type) const override;

  // The entry of `type`, computing and caching it on a miss.
  Result<const Entry*> GetEntry(const reflect::Type& type) const;

  // The entry of `type` when it is cached and published, without taking the
  // lock; nullptr otherwise.
  const Entry* FindPublished(const reflect::Type& type) const {
    const std::size_t start = SlotOf(type);
    // The slot the type hashes to holds it, unless another type got there
    // first; the slots after it are looked at only then.
    const Slot& first = published_[start];
    if (first.type.load(std::memory_order_acquire) == &type) [[likely]] {
      return first.entry.load(std::memory_order_relaxed);
    }
    return FindPublishedAfter(type, start);
  }

 private:
  [[gnu::noinline]] const Entry* FindPublishedAfter(const reflect::Type& type,
                                                    std::size_t start) const {
    for (std::size_t i = 0; i < kSlots; ++i) {
      const Slot& slot = published_[(start + i) & (kSlots - 1)];
      const reflect::Type* key = slot.type.load(std::memory_order_acquire);
      if (key == &type) return slot.entry.load(std::memory_order_relaxed);
      if (key == nullptr) return nullptr;
    }
    return nullptr;
  }

  static constexpr std::size_t kSlots = 64;
  static std::size_t SlotOf(const reflect::Type& type) {
    const auto bits = reinterpret_cast<std::uintptr_t>(&type);
    return static_cast<std::size_t>(((bits >> 4) * 0x9E3779B97F4A7C15ULL) >> 32) & (kSlots - 1);
  }

  // Finds or computes the entry of `type`; called with the exclusive lock.
  Result<const Entry*> EntryLocked(const reflect::Type& type) const;
  void AppendSteps(Layout& layout, const reflect::Field& field, std::uint32_t leaf,
                   bool& complete) const;

  // Publishes a stored entry; called with the exclusive lock held. When the
  // slots are full the entry is simply served by the locked lookup.
  void Publish(const Entry& entry) const;

  // The compiled flat form of `type` for a layout whose steps are all
  // flat, when its leaves are exactly those steps.
  static void Compile(const reflect::Type& type, Layout& layout);

  // The tag keys that mark a field as serialized, tried in order.
  const std::vector<std::string> tags;
  const bool compiled_forms;
  mutable std::shared_mutex lock;
  // Node-based, so entries keep their addresses while the map grows.
  mutable std::unordered_map<const reflect::Type*, Entry> serializedFieldIndices;

  // A published entry: its type is stored last (release), after the entry.
  struct Slot {
    std::atomic<const reflect::Type*> type{nullptr};
    std::atomic<const Entry*> entry{nullptr};
  };
  mutable std::array<Slot, kSlots> published_{};
};

std::unique_ptr<StructFielder> NewStructFielder(std::vector<std::string> tags);

}  // namespace tev::reflectcodec
#pragma GCC visibility pop
