// SPDX-License-Identifier: MIT
// The codec manager: writes a value as a 2-byte big-endian codec version
// followed by the value's form as written by the codec registered under that
// version. The whole output, version included, is at most `maxSize` bytes; a
// longer one fails with `wrappers::ErrInsufficientLength`.
//
// `Unmarshal` reads such a byte string back, the exact inverse: a host reads
// a stored or received record with
//     secp256k1fx::TransferOutput out;
//     Result<std::uint16_t> version = manager->Unmarshal(bytes, &out);
// or a value of any kind (named by its registered type ID) into a
// `reflect::Any`. The input must be one value's form and nothing more, at most
// `maxSize` bytes; memory is bounded by the input.
//
// Safe for concurrent use: registrations take the codec table's lock
// exclusively; `Marshal` only looks the codec up under it, shared, and writes
// through a buffer of its own. Registered codecs are never replaced or
// removed, so each registration is also published in a small table of atomic
// slots that `Marshal` reads first; a version found there names the very codec
// the locked lookup would find, and only a version missing there takes the
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "tev/codec/codec.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::codec {

inline constexpr std::int64_t VersionSize = 2;

// `RegisterCodec` of a null codec: the version could be neither used nor
// registered again.
inline constinit const errors::Sentinel errNilCodec{"can't register a nil codec"};
// `NewManager` of a negative size limit, which no input or output could meet.
inline constinit const errors::Sentinel errNegativeMaxSize{"negative maximum size"};
inline constexpr std::int64_t defaultMaxSize = std::int64_t{256} * 1024;

class Manager {
 public:
  virtual ~Manager() = default;

  // Registers `codec` under `version`; `errNilCodec` for a null codec,
  // `ErrDuplicatedVersion` when one is registered there already (which stays).
  virtual Error RegisterCodec(std::uint16_t version, std::shared_ptr<const Codec> codec) = 0;

  // The version followed by the codec's form of `value`. Checks in order:
  // `ErrMarshalNil` for a value that holds nothing, `ErrUnknownVersion`,
  // `ErrCantPackVersion` when not even the version fits, then the codec's own
  // error, unchanged.
  virtual Result<std::vector<std::uint8_t>> Marshal(std::uint16_t version,
                                                    const reflect::Any& value) const = 0;

  // Reads `bytes`, as `Marshal` writes them, into `target` and returns the
  // version read. Checks in order: `ErrUnmarshalNil` for a target that holds
  // nothing, `ErrMaxSizeExceeded` for input longer than `maxSize`,
  // `ErrCantUnpackVersion` for input shorter than the version,
  // `ErrUnknownVersion`, then the codec's own error, unchanged, and last
  // `ErrExtraSpace` when bytes are left over after the value. On an error the
  // target holds whatever was read before it and must not be used.
  virtual Result<std::uint16_t> Unmarshal(std::span<const std::uint8_t> bytes,
                                          const reflect::Target& target) const = 0;

  // `Unmarshal`, with the same results, errors and check order, and in
  // `offset` where in `bytes` it stopped, for a host to point at the fault:
  // `bytes.size()` when it succeeds; on an error, where the part refused
  // begins.
  //  - A refusal before anything is read (`ErrUnmarshalNil`,
  //    `ErrMaxSizeExceeded`, `ErrCantUnpackVersion`, `ErrUnknownVersion`):
  //    0, where the version is.
  //  - A read that ran short (`wrappers::ErrInsufficientLength` itself):
  //    where that read began.
  //  - A list's or map's 4-byte count refused as more than the limit
  //    (`ErrMaxSliceLenExceeded`) or than the bytes left could hold (an
  //    `ErrInsufficientLength` that says how many were declared): where the
  //    count begins.
  //  - A type ID that names no registered type (`ErrUnknownTypeID`): where
  //    the ID begins.
  //  - `ErrExtraSpace`: where the bytes left over begin.
  //  - Any other refusal of the codec (a boolean byte other than 00 or 01,
  //    map keys out of order, nesting too deep): where reading stopped, just
  //    past the part refused.
  // It is always within 0 ... `bytes.size()`.
  virtual Result<std::uint16_t> Unmarshal(std::span<const std::uint8_t> bytes,
                                          const reflect::Target& target,
                                          std::int64_t& offset) const = 0;
};

// A manager whose inputs and outputs are at most `max_size` bytes, version
// included; `errNegativeMaxSize` for a negative `max_size`.
Result<std::unique_ptr<Manager>> NewManager(std::int64_t max_size);
// A manager of `defaultMaxSize`.
std::unique_ptr<Manager> NewDefaultManager();

}  // namespace tev::codec
#pragma GCC visibility pop
