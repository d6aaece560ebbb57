// Test support: writes records as hex the way a host of one of the two
// extensions stores them, with the library alone. The extension is
// initialised against a host of the test's own, which fills a fresh linear
// codec with its record kinds, and a codec manager writes version 0.
#pragma once

#include <memory>
#include <string>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/reflect/any.h"

namespace tev::tevfx::testing {

class RecordWriter {
 public:
  enum class Fx { kSecp256k1, kProperty };
  explicit RecordWriter(Fx fx);

  // "0x", the version, the record's type ID and its fields.
  std::string AnyHex(const reflect::Any& record) const;
  // "0x", the version and the record's fields.
  std::string Hex(const reflect::Any& record) const;

 private:
  std::shared_ptr<linearcodec::LinearCodec> codec_ = linearcodec::NewDefault();
  std::unique_ptr<codec::Manager> manager_ = codec::NewDefaultManager();
};

}  // namespace tev::tevfx::testing
