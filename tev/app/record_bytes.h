// SPDX-License-Identifier: MIT
// Records as bytes, the way the tool and the Python module hold them: the
// codec manager's form (the 2-byte codec version, then the fields), and for
// a value of any kind the 4-byte type ID under which the hosted extension
// registered the record's kind after the version (as a host's own binary
// forms hold inputs, outputs and credentials).
//
// Reading is strict: an unknown version or type ID, malformed fields and
// bytes left over are refused with the codec's error, and a refusal can say
// where in the bytes it stopped. Pure functions over a manager that is safe
// for concurrent reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tev/codec/manager.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::app {

// Where the codec refused record bytes: the offset in them of the part
// refused (as `codec::Manager::Unmarshal` reports it) and their length.
// `known` stays false when something else refused them (their hex, a file).
struct DecodeStop {
  bool known = false;
  std::int64_t offset = 0;
  std::size_t size = 0;
};

// `target` read from `bytes`; a refusal says where in `stop`, when given.
[[nodiscard]] Error DecodeInto(const codec::Manager& manager, std::span<const std::uint8_t> bytes,
                               const reflect::Target& target, DecodeStop* stop = nullptr);

// A value of any kind read from `bytes`: its type ID names the kind.
Result<reflect::Any> DecodeAny(const codec::Manager& manager, std::span<const std::uint8_t> bytes,
                               DecodeStop* stop = nullptr);

// The bytes of `value` (a reference to a registered record) as a value of any
// kind.
Result<std::vector<std::uint8_t>> EncodeAny(const codec::Manager& manager,
                                            const reflect::Any& value);

}  // namespace tev::app
#pragma GCC visibility pop
