// SPDX-License-Identifier: MIT
// The reflection codec: writes any supported value in the binary form by
// walking its type descriptor.
//
// Layout: booleans and 8/16/32/64-bit integers big-endian at their width
// (signed ones as their bit pattern); texts with a 2-byte length; fixed arrays
// as their elements, with no count; lists with a 4-byte count (a byte list as
// its raw bytes); maps with a 4-byte count and their entries ordered by the
// written bytes of their keys; references as the referenced value; values of
// any kind as their type's prefix (from the `TypeCodec`) and the held value;
// records as their serialized fields in declaration order, embedded records
// in place. Machine-word integers and floating-point numbers are refused with
// `codec::ErrUnsupportedType`.
//
// Records nested more than 1000 deep (through references, lists and maps) are
// refused with `errMaxDepthExceeded` rather than exhausting the stack.
//
// Sizing, writing and reading are one traversal of the value's declaration
// (walk.h) with three sinks (sizer.h, writer.h, reader.h). Records are
// handled by the layouts that the field-position cache keeps with their
// positions (see `structFielder`): a run of fixed-width values and lists
// stored straight into the buffer where it already has room (read straight
// from the input where it holds enough), through the packer otherwise.
// `MarshalWithPrefix` sizes the output first and allocates its buffer once.
// A record whose serialized values are all flat is sized, written and read
// by its compiled flat form (reflect/flat.h) instead, with the same bytes;
// whatever the form refuses is left to the walk, which reports it, so every
// error comes from the walk.
// Every field is reached through the member pointers and base classes of the
// record's declaration, on every call.
//
// Reading (`UnmarshalFrom`) is the exact inverse of writing and strict: one
// form per value (booleans 00 or 01, map keys strictly ascending by their
// bytes), a value of any kind made new from the type its prefix names, and
// no count accepted that the remaining bytes could not hold, so memory is
// bounded by the input. References are not read into (`errUnmarshalReference`).
// A refused read leaves the unpacker's offset where the part refused begins:
// the read that ran short, a count refused (at its 4 bytes), a type prefix
// the `TypeCodec` refused; other refusals where reading stopped.
//
// Every failure ends the call with the first error met; bytes already packed
// stay in the packer and mean nothing. One codec may be used by any number of
// threads at once: its only shared state is the field-position cache of its
// `structFielder` (with the positions learnt into it), which locks itself and
// publishes its entries through atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tev/codec/codec.h"
#include "tev/codec/reflectcodec/struct_fielder.h"
#include "tev/codec/reflectcodec/type_codec.h"
#include "tev/errors/error.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::reflectcodec {

inline constexpr std::int64_t kMaxSliceLen = 2147483647;

// The most heap a read holds live at once: kReadBytesPerInputByte bytes per
// byte of its input, plus kReadSlackBytes (an error's text and the like).
// The room its lists make takes at most 16 per input byte (a text's 32 bytes
// for its 2-byte length), and what it reads besides at most 40 per byte it
// reads (an ordered map's node for a 1-byte entry); a read that fails may
// have spent the same bytes on both (reader.h). Values hold their records,
// so this holds for records of at most 16 bytes per byte they write at the
// fewest.
inline constexpr std::int64_t kReadBytesPerInputByte = 16 + 40;
inline constexpr std::int64_t kReadSlackBytes = 1024;

inline constinit const errors::Sentinel errRecursiveInterfaceTypes{"recursive interface types"};
// Records nested more than 1000 deep, as in a record that refers to itself.
inline constinit const errors::Sentinel errMaxDepthExceeded{"max nesting depth exceeded"};
// Reading: map entries whose keys' bytes are not strictly ascending (a
// repeated key, or keys out of order).
inline constinit const errors::Sentinel errUnsortedMapKeys{"map keys are not sorted and unique"};
// Reading into a hash map whose hasher puts the keys read into a few
// buckets, which would make reading them quadratic (`reflect::kMapProbeBudget`;
// a keyed hasher such as `hashing::KeyedHasher` never does).
inline constinit const errors::Sentinel errCrowdedMapKeys{"map keys crowd the map's hash buckets"};
// Reading into a reference: records borrow what they refer to, so a reader
// has nothing to point it at.
inline constinit const errors::Sentinel errUnmarshalReference{"can't unmarshal into a reference"};

class genericCodec final : public codec::Codec {
 public:
  // Serializes the fields tagged "true" under any of `tags`; `typer` must
  // outlive the codec. With `compiled_forms` false, records are never
  // written or read through their compiled flat forms (see
  // `structFielder`): the same bytes and errors, by the general walk.
  genericCodec(const TypeCodec& typer, std::vector<std::string> tags, bool compiled_forms = true);

  Error MarshalInto(const reflect::Any& value, wrappers::Packer& p) const override;
  Result<std::int64_t> Size(const reflect::Any& value) const override;
  Error UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target& target) const override;
  Result<std::vector<std::uint8_t>> MarshalWithPrefix(std::span<const std::uint8_t> prefix,
                                                      const reflect::Any& value,
                                                      std::int64_t max_size) const override;

  Result<std::span<const std::size_t>> GetSerializedFields(const reflect::Type& type) const {
    return fielder.GetSerializedFields(type);
  }

  // Whether this codec writes and reads records of type `type` through their
  // compiled flat form.
  bool HasCompiledForm(const reflect::Type& type) const;

 private:
  struct ReferencedSlot;

  // The published slot of a reference type `*T`, for the reference a caller
  // hands over, found without looking at the descriptors of `*T` and `T`;
  // nullptr when it has none.
  const ReferencedSlot* FindReferenced(const reflect::Type& reference) const;
  [[gnu::noinline]] const ReferencedSlot* FindReferencedAfter(const reflect::Type& reference,
                                                              std::size_t start) const;

  // `MarshalWithPrefix` and `UnmarshalFrom` by the general walk, for values
  // that the compiled flat forms do not take; `entry` is that of the
  // referenced record, when it was found.
  [[gnu::noinline]] Result<std::vector<std::uint8_t>> MarshalWalked(
      std::span<const std::uint8_t> prefix, const reflect::Any& value, std::int64_t max_size,
      const structFielder::Entry* entry) const;
  [[gnu::noinline]] Error UnmarshalWalked(wrappers::Unpacker& p,
                                          const reflect::Target& target) const;
  void PublishReferenced(const reflect::Type& reference, const structFielder::Entry& entry) const;

  const TypeCodec& typer;
  const structFielder fielder;

  // Slots are claimed with a compare-and-swap that stores `kClaiming` as the
  // key, then get their entry and the entry's compiled flat form, then their
  // key (release). The form is written only then, so a reader that has seen
  // the key (acquire) reads it safely.
  struct ReferencedSlot {
    std::atomic<const reflect::Type*> reference{nullptr};
    std::atomic<const structFielder::Entry*> entry{nullptr};
    reflect::FlatForm compiled{};
    std::uint64_t compiled_mask = 0;
  };
  static constexpr std::size_t kReferencedSlots = 32;
  mutable std::array<ReferencedSlot, kReferencedSlots> referenced_{};
};

// A reflection codec that asks `typer` for type prefixes and serializes the
// fields tagged "true" under any of `tags`. `typer` must outlive the codec.
std::unique_ptr<genericCodec> New(const TypeCodec& typer, std::vector<std::string> tags,
                                  bool compiled_forms = true);

}  // namespace tev::reflectcodec
#pragma GCC visibility pop
