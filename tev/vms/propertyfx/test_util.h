// Helpers shared by the unit tests of the property records: the payload bytes
// that a fresh linear codec writes for a value, and fixed addresses.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::propertyfx::testing {

// The binary form of `value` without any version or type prefix; records a
// test failure (and returns what was packed) when marshalling fails.
inline std::vector<std::uint8_t> PayloadBytes(const reflect::Any& value) {
  const auto codec = linearcodec::NewDefault();
  wrappers::Packer p;
  p.MaxSize = 1 << 20;
  const Error err = codec->MarshalInto(value, p);
  EXPECT_FALSE(err) << err.Text();
  return p.Bytes;
}

// The address whose first byte is `b` and whose other bytes are 0.
inline ids::ShortID AddrByte(std::uint8_t b) {
  ids::ShortID id{};
  id[0] = b;
  return id;
}

}  // namespace tev::propertyfx::testing
