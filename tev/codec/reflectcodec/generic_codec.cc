#include "tev/codec/reflectcodec/generic_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/reader.h"
#include "tev/codec/reflectcodec/sizer.h"
#include "tev/codec/reflectcodec/value_access.h"
#include "tev/codec/reflectcodec/writer.h"
#include "tev/errors/errorf.h"

namespace tev::reflectcodec {

using detail::Sizer;
using detail::Writer;
using reflect::Kind;
using reflect::Type;

namespace {

// The lengths of the lists of a flat record, found once for sizing and
// writing it.
struct ListLengths {
  std::array<std::size_t, Layout::kMaxLists> n;
};

// The size of a flat record (its values at `at`), when every list in it can
// be written as it is: its layout says the lists' sizes follow from their
// lengths, and no list is longer than the limit. Otherwise false, and the
// general walk reports what is wrong.
[[gnu::always_inline]] inline bool FlatSize(const Layout& layout, const detail::Located& at,
                                            std::int64_t& size, ListLengths& lists) {
  if (!layout.lists_sizable) return false;
  std::int64_t total = layout.fixed_size;
  for (std::uint32_t k = 0; k < layout.list_count; ++k) {
    const LayoutStep& step = layout.steps[layout.lists[k]];
    const std::size_t n = step.type->length(at(step));
    if (n > static_cast<std::size_t>(kMaxSliceLen)) return false;
    lists.n[k] = n;
    total += wrappers::IntLen + step.elem_size * static_cast<std::int64_t>(n);
  }
  size = total;
  return true;
}

}  // namespace

genericCodec::genericCodec(const TypeCodec& typer, std::vector<std::string> tags,
                           bool compiled_forms)
    : typer(typer), fielder(std::move(tags), compiled_forms) {}

bool genericCodec::HasCompiledForm(const reflect::Type& type) const {
  const Result<const structFielder::Entry*> entry = fielder.GetEntry(type);
  return entry && (*entry)->has_layout && (*entry)->layout.compiled.read != nullptr;
}

namespace {

// Runs `walk(w)` with a walker `w` that `make()` gives, on the caller's stack;
// when the value nests deeper than that stack is trusted with, `reset()`
// undoes what the walk did and it runs again from the start, with a new
// walker, on a large stack (large_stack.h). The walker that ran last is
// left in `*last`.
template <class W, class Make, class Walk, class Reset>
bool WalkAnyDepth(std::optional<W>& last, Make make, Walk walk, Reset reset) {
  last.emplace(make());
  if (walk(*last)) return true;
  if (!last->moved) return false;
  reset();
  bool ok = false;
  auto deep = [&] {
    last.emplace(make());
    last->large_stack = true;
    ok = walk(*last);
  };
  if (!detail::OnLargeStack(deep)) {
    last->err = errors::Errorf("{}: no thread to walk a value nested deeper than {}",
                               errMaxDepthExceeded, detail::kCallerDepth);
    return false;
  }
  return ok;
}

}  // namespace

Error genericCodec::MarshalInto(const reflect::Any& value, wrappers::Packer& p) const {
  if (value.HoldsNothing()) return codec::ErrMarshalNil;
  const std::int64_t start = p.Offset;
  std::optional<Writer> writer;
  if (WalkAnyDepth(
          writer, [&] { return Writer(typer, fielder, p); },
          [&](Writer& w) { return w.WriteTop(*value.type(), value.data()); },
          [&] { p.Offset = start; })) {
    return {};
  }
  return std::move(writer->err);
}

Error genericCodec::UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target& target) const {
  if (target.HoldsNothing()) return codec::ErrUnmarshalNil;
  const Type& type = *target.type();
  // A record with a compiled flat form is read by it from a clean unpacker.
  // What it refuses is read again by the general walk, which reports what is
  // wrong: every error comes from the walk, with its text and in its order.
  if (type.kind == Kind::kStruct && !p.Errored() && p.Offset >= 0 &&
      static_cast<std::size_t>(p.Offset) <= p.Bytes.size()) {
    const structFielder::Entry* entry = fielder.FindPublished(type);
    if (entry != nullptr && entry->layout.compiled.read != nullptr) {
      const auto at = static_cast<std::size_t>(p.Offset);
      const std::size_t used =
          entry->layout.compiled.read(target.data(), entry->layout.compiled_mask,
                                      p.Bytes.data() + at, p.Bytes.size() - at, kMaxSliceLen);
      if (used != reflect::FlatForm::kRefused) [[likely]] {
        p.Offset += static_cast<std::int64_t>(used);
        return {};
      }
    }
  }
  return UnmarshalWalked(p, target);
}

namespace {

// Where the part that `err` refuses begins, the reader having stopped at
// `stopped` after starting at `start`. A list's or map's count is refused
// just after its 4 bytes are read, as more than the limit or than the bytes
// left could hold (the one `ErrInsufficientLength` wrapped with detail, the
// counts), so it begins 4 bytes earlier; anything else is refused where the
// reader stopped.
std::int64_t RefusedAt(const Error& err, std::int64_t start, std::int64_t stopped) {
  const bool count = errors::Is(err, codec::ErrMaxSliceLenExceeded) ||
                     (errors::Is(err, wrappers::ErrInsufficientLength) &&
                      err.Identity() != Error(wrappers::ErrInsufficientLength).Identity());
  return count && stopped - start >= wrappers::IntLen ? stopped - wrappers::IntLen : stopped;
}

}  // namespace

Error genericCodec::UnmarshalWalked(wrappers::Unpacker& p, const reflect::Target& target) const {
  // Read again from the start, a value replaces whatever the first reading
  // put into the target.
  const std::int64_t start = p.Offset;
  std::optional<detail::Reader> reader;
  if (WalkAnyDepth(
          reader, [&] { return detail::Reader(typer, fielder, p); },
          [&](detail::Reader& r) { return r.ReadTop(*target.type(), target.data()); },
          [&] { p.Offset = start; })) {
    return {};
  }
  p.Offset = RefusedAt(reader->err, start, p.Offset);
  return std::move(reader->err);
}

Result<std::int64_t> genericCodec::Size(const reflect::Any& value) const {
  if (value.HoldsNothing()) return std::unexpected(Error(codec::ErrMarshalNil));
  std::optional<Sizer> sizer;
  if (WalkAnyDepth(
          sizer, [&] { return Sizer(typer, fielder); },
          [&](Sizer& s) { return s.AddTop(*value.type(), value.data()); }, [] {})) {
    return sizer->total;
  }
  return std::unexpected(std::move(sizer->err));
}

namespace {

// The key of a slot being claimed: a descriptor that no value has.
constinit const Type kClaiming{};

std::size_t ReferencedSlotOf(const Type& type, std::size_t slots) {
  const auto bits = reinterpret_cast<std::uintptr_t>(&type);
  return static_cast<std::size_t>(((bits >> 4) * 0x9E3779B97F4A7C15ULL) >> 32) & (slots - 1);
}

}  // namespace

// The slot a reference hashes to holds it, unless another one got there
// first; the slots after it are looked at only then.
inline const genericCodec::ReferencedSlot* genericCodec::FindReferenced(
    const Type& reference) const {
  const std::size_t start = ReferencedSlotOf(reference, kReferencedSlots);
  const ReferencedSlot& slot = referenced_[start];
  if (slot.reference.load(std::memory_order_acquire) == &reference) [[likely]] {
    return &slot;
  }
  return FindReferencedAfter(reference, start);
}

const genericCodec::ReferencedSlot* genericCodec::FindReferencedAfter(const Type& reference,
                                                                      std::size_t start) const {
  for (std::size_t i = 0; i < kReferencedSlots; ++i) {
    const ReferencedSlot& slot = referenced_[(start + i) & (kReferencedSlots - 1)];
    const Type* key = slot.reference.load(std::memory_order_acquire);
    if (key == &reference) return &slot;
    if (key == nullptr) return nullptr;
  }
  return nullptr;
}

// Entries are never removed, so a published pair stays right. When the slots
// are full, references are simply looked up through their descriptors.
void genericCodec::PublishReferenced(const Type& reference,
                                     const structFielder::Entry& entry) const {
  const std::size_t start = ReferencedSlotOf(reference, kReferencedSlots);
  for (std::size_t i = 0; i < kReferencedSlots; ++i) {
    ReferencedSlot& slot = referenced_[(start + i) & (kReferencedSlots - 1)];
    const Type* key = nullptr;
    if (slot.reference.compare_exchange_strong(key, &kClaiming, std::memory_order_acquire)) {
      slot.entry.store(&entry, std::memory_order_relaxed);
      if (entry.has_layout) {
        slot.compiled = entry.layout.compiled;
        slot.compiled_mask = entry.layout.compiled_mask;
      }
      slot.reference.store(&reference, std::memory_order_release);
      return;
    }
    if (key == &reference) return;
  }
}

Result<std::vector<std::uint8_t>> genericCodec::MarshalWithPrefix(
    std::span<const std::uint8_t> prefix, const reflect::Any& value, std::int64_t max_size) const {
  const auto prefix_len = static_cast<std::int64_t>(prefix.size());
  // The prefix is written first, so its failure comes first.
  if (prefix_len > 0 && prefix_len > max_size) {
    return std::unexpected(Error(wrappers::ErrInsufficientLength));
  }
  if (value.HoldsNothing()) return std::unexpected(Error(codec::ErrMarshalNil));

  // A reference to a record is looked up once for everything below.
  const ReferencedSlot* slot = FindReferenced(*value.type());
  if (slot != nullptr) [[likely]] {
    // Only references to records are found there: the value is the pointer.
    const void* record = detail::LoadPointer(value.data());
    if (record == nullptr) return std::unexpected(Error(codec::ErrMarshalNil));
    // A record with a compiled flat form that fits is sized and written by
    // it. Anything it refuses, or that does not fit, is left to the walks,
    // which report it.
    const reflect::FlatForm& compiled = slot->compiled;
    const std::int64_t room = max_size - prefix_len;
    std::uint64_t size = 0;
    if (compiled.store != nullptr && room >= 0 &&
        compiled.size(record, slot->compiled_mask, kMaxSliceLen, size) &&
        size <= static_cast<std::uint64_t>(room)) [[likely]] {
      Result<std::vector<std::uint8_t>> out(std::in_place,
                                            prefix.size() + static_cast<std::size_t>(size));
      std::uint8_t* at = out->data();
      // Most prefixes are a codec version, two bytes.
      if (prefix.size() == 2) {
        std::memcpy(at, prefix.data(), 2);
      } else {
        detail::CopySmall(at, prefix.data(), prefix.size());
      }
      compiled.store(record, slot->compiled_mask, at + prefix.size());
      return out;
    }
  }
  return MarshalWalked(prefix, value, max_size,
                       slot == nullptr ? nullptr : slot->entry.load(std::memory_order_relaxed));
}

Result<std::vector<std::uint8_t>> genericCodec::MarshalWalked(
    std::span<const std::uint8_t> prefix, const reflect::Any& value, std::int64_t max_size,
    const structFielder::Entry* entry) const {
  const auto prefix_len = static_cast<std::int64_t>(prefix.size());
  const Type& type = *value.type();
  const void* record = nullptr;
  if (entry != nullptr || (type.kind == Kind::kPointer && type.elem->kind == Kind::kStruct)) {
    record = type.deref(value.data());
    if (entry == nullptr) {
      if (record == nullptr) return std::unexpected(Error(codec::ErrMarshalNil));
      entry = fielder.FindPublished(*type.elem);
      if (entry != nullptr) PublishReferenced(type, *entry);
    }
    if (entry != nullptr && !entry->has_layout) entry = nullptr;
    // A flat record that fits is written straight into its buffer: the same
    // bytes as through a packer, which could not fail here.
    if (entry != nullptr && entry->layout.flat) {
      ListLengths lists;
      const detail::Located at(entry->layout, record);
      if (std::int64_t size = 0;
          FlatSize(entry->layout, at, size, lists) && size <= max_size - prefix_len) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(prefix_len + size));
        detail::CopySmall(out.data(), prefix.data(), prefix.size());
        Writer::Cursor c{out.data() + prefix_len, out.data() + out.size()};
        Writer::StoreFlat(c, entry->layout, at, lists.n.data());
        return out;
      }
    }
  }

  // The size only decides how the buffer is allocated: with the whole output
  // at once when it is known and within the limit. The bytes and errors are
  // those of the writes, which meet the same limit either way.
  std::optional<Sizer> sizing;
  const bool sized = WalkAnyDepth(
      sizing, [&] { return Sizer(typer, fielder); },
      [&](Sizer& s) {
        return entry != nullptr ? s.AddRecordLayout(entry->layout, record)
                                : s.AddTop(type, value.data());
      },
      [] {});
  const Sizer& sizer = *sizing;
  const bool exact = sized && sizer.total >= 0 && sizer.total <= max_size - prefix_len;
  wrappers::Packer p{
      {},
      max_size,
      std::vector<std::uint8_t>(exact ? static_cast<std::size_t>(prefix_len + sizer.total) : 0),
      0};
  if (exact) {
    detail::CopySmall(p.Bytes.data(), prefix.data(), prefix.size());
    p.Offset = prefix_len;
  } else {
    p.Bytes.reserve(static_cast<std::size_t>(codec::initialSliceCap));
    p.PackFixedBytes(prefix);
  }

  const std::int64_t start = p.Offset;
  std::optional<Writer> writer;
  const bool ok = WalkAnyDepth(
      writer, [&] { return Writer(typer, fielder, p); },
      [&](Writer& w) {
        return entry != nullptr ? w.WriteRecordLayout(entry->layout, record)
                                : w.WriteTop(type, value.data());
      },
      [&] { p.Offset = start; });
  if (!ok) return std::unexpected(std::move(writer->err));
  if (!exact || p.Offset != prefix_len + sizer.total) {
    p.Bytes.resize(static_cast<std::size_t>(p.Offset));
  }
  return std::move(p.Bytes);
}

std::unique_ptr<genericCodec> New(const TypeCodec& typer, std::vector<std::string> tags,
                                  bool compiled_forms) {
  return std::make_unique<genericCodec>(typer, std::move(tags), compiled_forms);
}

}  // namespace tev::reflectcodec
