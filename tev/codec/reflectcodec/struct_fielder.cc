/*
 * Turns a record type into a cached entry: the indices of its tagged fields in declaration order
 * and, where possible, one list of steps that covers them. A lookup tries the lock-free published
 * table, then the map under a shared lock, and builds a missing entry under the exclusive lock.
 * Building recurses into records held by value and splices their steps into the outer list. A
 * finished entry is stored in the map before its address is published.
 */
#include "tev/codec/reflectcodec/struct_fielder.h"

#include <algorithm>
#include <mutex>

#include "tev/codec/errors.h"
#include "tev/errors/errorf.h"

namespace tev::reflectcodec {
namespace {

using reflect::Kind;
using Code = LayoutStep::Code;

// The step code of a value of fixed width, if it has one.
bool FixedCode(const reflect::Type& type, Code& code, std::int64_t& width) {
  switch (type.kind) {
    case Kind::kBool:
    case Kind::kInt8:
    case Kind::kUint8:
      code = Code::kFixed1;
      width = 1;
      return true;
    case Kind::kInt16:
    case Kind::kUint16:
      code = Code::kFixed2;
      width = 2;
      return true;
    case Kind::kInt32:
    case Kind::kUint32:
      code = Code::kFixed4;
      width = 4;
      return true;
    case Kind::kInt64:
    case Kind::kUint64:
      code = Code::kFixed8;
      width = 8;
      return true;
    case Kind::kArray:
      // An array without byte access has no fixed code, so its field is left to the general walk.
      if (type.bytes == nullptr) return false;
      code = Code::kByteArray;
      width = static_cast<std::int64_t>(type.len);
      return true;
    default:
      return false;
  }
}

}  // namespace

structFielder::structFielder(std::vector<std::string> tags, bool compiled_forms)
    : tags(std::move(tags)), compiled_forms(compiled_forms) {}

// Attaches the type's own form only if it covers every step. Steps at leaves 0 and 2 give the mask
// 0b101; one step out of order or not covered leaves the layout as it was.
void structFielder::Compile(const reflect::Type& type, Layout& layout) {
  if (type.flat == nullptr || layout.leaves == nullptr || !layout.flat) return;
  std::uint64_t mask = 0;
  std::int64_t previous = -1;
  for (const LayoutStep& step : layout.steps) {
    // The form writes its leaves in leaf order, one value each.
    if (step.leaf >= reflect::FlatForm::kMaxLeaves || step.leaf <= previous) return;
    const std::uint64_t bit = std::uint64_t{1} << step.leaf;
    if ((type.flat->leaves & bit) == 0) return;
    mask |= bit;
    previous = step.leaf;
  }
  layout.compiled = *type.flat;
  layout.compiled_mask = mask;
}

// Linear probing that wraps at the end of the table. Writers hold the exclusive lock, so relaxed
// loads are enough here. When all slots are taken the entry is not published, and lookups find it
// in the map instead.
void structFielder::Publish(const Entry& entry) const {
  const std::size_t start = SlotOf(*entry.type);
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = published_[(start + i) & (kSlots - 1)];
    const reflect::Type* current = slot.type.load(std::memory_order_relaxed);
    if (current == entry.type) return;
    if (current == nullptr) {
      slot.entry.store(&entry, std::memory_order_relaxed);
      // Stored last, with release order, so that a reader who acquires the type also sees its
      // entry.
      slot.type.store(entry.type, std::memory_order_release);
      return;
    }
  }
}

Result<std::span<const std::size_t>> structFielder::GetSerializedFields(
    const reflect::Type& type) const {
  Result<const Entry*> entry = GetEntry(type);
  if (!entry) return std::unexpected(std::move(entry).error());
  return std::span<const std::size_t>((*entry)->indices);
}

Result<const structFielder::Entry*> structFielder::GetEntry(const reflect::Type& type) const {
  if (const Entry* entry = FindPublished(type)) return entry;
  {
    std::shared_lock read(lock);
    if (const auto it = serializedFieldIndices.find(&type); it != serializedFieldIndices.end()) {
      return &it->second;
    }
  }
  // The cache is not consulted again here: two callers that missed together
  // both compute the same answer, and the first one stored stays.
  std::unique_lock write(lock);
  return EntryLocked(type);
}

void structFielder::AppendSteps(Layout& layout, const reflect::Field& field, std::uint32_t leaf,
                                bool& complete) const {
  const reflect::Type& type = *field.type;
  // Starts as a step for the general walk, and keeps that code unless a case below replaces it.
  LayoutStep step{Code::kValue, 1, {&field}, &type, 0, leaf};
  std::int64_t width = 0;
  if (FixedCode(type, step.code, width)) {
    layout.fixed_size += width;
  } else if (Code elem_code{}; type.kind == Kind::kSlice && type.bytes == nullptr &&
                               FixedCode(*type.elem, elem_code, step.elem_size)) {
    // The element's own code is dropped; only its width matters, which FixedCode has put in
    // elem_size.
    step.code = Code::kFixedSlice;
  } else if (type.kind == Kind::kStruct) {
    // The exclusive lock is already held, so this must not go through GetEntry, which would lock
    // again. A nested record that fails costs the outer one its layout but not its entry.
    Result<const Entry*> nested = EntryLocked(type);
    if (!nested || !(*nested)->has_layout) {
      complete = false;
      return;
    }
    const Layout& inner = (*nested)->layout;
    const bool fits = std::all_of(inner.steps.begin(), inner.steps.end(), [](const LayoutStep& s) {
      return s.depth < LayoutStep::kMaxPath;
    });
    if (fits) {
      for (const LayoutStep& s : inner.steps) {
        LayoutStep outer = s;
        // The record's own addresses follow its field's, in the outer list.
        outer.leaf = leaf + 1 + s.leaf;
        outer.path[0] = &field;
        // Read from the inner step, since outer's path is being overwritten: {b} under field a
        // becomes {a, b}, depth 2.
        for (std::uint8_t i = 0; i < s.depth; ++i) outer.path[i + 1] = s.path[i];
        outer.depth = static_cast<std::uint8_t>(s.depth + 1);
        layout.steps.push_back(outer);
      }
      layout.fixed_size += inner.fixed_size;
      return;
    }
    // Nested too deeply to flatten: left to the general walk.
  }
  layout.steps.push_back(step);
}

Result<const structFielder::Entry*> structFielder::EntryLocked(const reflect::Type& type) const {
  // Finds what another caller stored while this one waited for the lock, or a nested record built
  // earlier.
  if (const auto it = serializedFieldIndices.find(&type); it != serializedFieldIndices.end()) {
    return &it->second;
  }
  Entry entry{&type, {}, true, {}};
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const reflect::Field& field = type.fields[i];
    bool serialized = false;
    for (const std::string& key : tags) {
      if (field.Tag(key) == "true") {
        serialized = true;
        break;
      }
    }
    if (!serialized) continue;
    if (!field.exported) {
      // Returned before anything is stored, so a later lookup of this type computes the error
      // again.
      return std::unexpected(
          errors::Errorf("can not marshal {}: {}", codec::ErrUnexportedField, field.name));
    }
    entry.indices.push_back(i);
  }
  // Each field's index in the record's list of addresses: its own, then
  // those of a record it holds by value.
  std::vector<std::uint32_t> leaf_of(type.fields.size());
  std::uint32_t next_leaf = 0;
  // Untagged fields are numbered too. A number, a record of 3 leaves and another number start at
  // 0, 1 and 5, and next_leaf ends at 6.
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    leaf_of[i] = next_leaf;
    const reflect::Type& ft = *type.fields[i].type;
    next_leaf += 1 + static_cast<std::uint32_t>(ft.kind == Kind::kStruct ? ft.leaf_count : 0);
  }
  for (const std::size_t i : entry.indices)
    AppendSteps(entry.layout, type.fields[i], leaf_of[i], entry.has_layout);
  // The type's address list is used only if its count agrees with the numbering above.
  if (type.leaves != nullptr && type.leaf_count == next_leaf &&
      type.leaf_count <= Layout::kMaxLeaves) {
    entry.layout.leaves = type.leaves;
  }
  if (!entry.has_layout) entry.layout = {};
  // An empty step list also counts as flat, even one just dropped, so has_layout must be tested
  // first.
  entry.layout.flat = std::none_of(entry.layout.steps.begin(), entry.layout.steps.end(),
                                   [](const LayoutStep& s) { return s.code == Code::kValue; });
  entry.layout.lists_sizable = true;
  for (std::size_t i = 0; i < entry.layout.steps.size(); ++i) {
    const LayoutStep& s = entry.layout.steps[i];
    if (s.code != Code::kFixedSlice) continue;
    // Stops at the first list that does not qualify; those noted before it stay, so the lists are
    // complete only while lists_sizable holds.
    if (entry.layout.list_count == Layout::kMaxLists || s.elem_size <= 0 ||
        s.elem_size > 0xFFFFFFFF) {
      entry.layout.lists_sizable = false;
      break;
    }
    entry.layout.lists[entry.layout.list_count++] = static_cast<std::uint32_t>(i);
  }
  // Comes last because it depends on the leaves and the flat flag set above.
  if (compiled_forms && entry.has_layout) Compile(type, entry.layout);

  const Entry& stored = serializedFieldIndices.try_emplace(&type, std::move(entry)).first->second;
  Publish(stored);
  return &stored;
}

std::unique_ptr<StructFielder> NewStructFielder(std::vector<std::string> tags) {
  return std::make_unique<structFielder>(std::move(tags));
}

}  // namespace tev::reflectcodec
