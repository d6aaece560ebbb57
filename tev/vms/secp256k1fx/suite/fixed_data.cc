#include "tev/vms/secp256k1fx/suite/fixed_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tev/crypto/cb58/cb58.h"

namespace tev::secp256k1fx::suite {
namespace {

constexpr std::string_view kAddr2Text = "ABVbFfzKMPnHrQpf7fNrQyBej7RCH1Xyd";
constexpr std::string_view kSig2Text =
    "a2dvBLefp44u6ZUPnCtXbNnHM4zJ3Xyt7XdMzyDbLantk4FxtebVVssBKEVjdTMHdfvRoY1BK3DXYDkUMMmTHG15yWJWm"
    "1";

// Decodes a fixed CB58 text into a value of N bytes, copying as many bytes as
// both have. A text that does not decode is a defect of this program: it stops
// with the decoder's error.
template <class T>
T DecodeOrDie(std::string_view text) {
  const auto bytes = cb58::Decode(text);
  if (!bytes) {
    const std::string_view why = bytes.error().Text();
    std::fprintf(stderr, "fixed test data: %.*s\n", static_cast<int>(why.size()), why.data());
    std::abort();
  }
  T out{};
  std::copy_n(bytes->begin(), std::min(out.size(), bytes->size()), out.begin());
  return out;
}

}  // namespace

constinit const ids::ShortID addr{{0x0f, 0x4d, 0x9b, 0xe2, 0x69, 0xe0, 0xbe, 0xc2, 0x39, 0xe0,
                                   0x38, 0x4b, 0x7b, 0xab, 0xfa, 0x7e, 0xb3, 0x36, 0x70, 0xb8}};

constinit const SignatureBytes sigBytes = {
    0xb9, 0x40, 0xf8, 0x84, 0x3c, 0x36, 0xc7, 0x9c, 0x1d, 0xa2, 0xd5, 0x25, 0x4d,
    0x52, 0xdb, 0x70, 0xd9, 0xb3, 0xbe, 0x9f, 0x1e, 0x1c, 0x9d, 0x91, 0x6c, 0x93,
    0x68, 0xc6, 0xe3, 0x40, 0xa5, 0x76, 0x0e, 0x63, 0x3a, 0xf0, 0x2f, 0xf4, 0xc5,
    0xe0, 0xd4, 0x03, 0xc8, 0x8d, 0x6f, 0x41, 0x3d, 0x4f, 0xd1, 0xcf, 0x18, 0x25,
    0xd5, 0xad, 0x62, 0xd6, 0xbe, 0x94, 0x01, 0x0f, 0x91, 0x93, 0x9a, 0x39, 0x00};

const ids::ShortID addr2 = DecodeOrDie<ids::ShortID>(kAddr2Text);
const SignatureBytes sig2Bytes = DecodeOrDie<SignatureBytes>(kSig2Text);

}  // namespace tev::secp256k1fx::suite
