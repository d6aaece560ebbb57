// No secret is left behind in released memory.
//
// This binary replaces the global allocation functions: while a scan is
// armed, every block handed to `operator delete` is searched for a private
// key's 32 bytes, its CB58 text and its hexadecimal text before it is
// released. Each test arms the scan around the operations that handle the
// key and expects no block to have held any of them.
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/utils/wipe.h"
#include "tev/vms/secp256k1fx/keychain.h"

namespace {

// What the scan looks for, in static storage so that setting it up
// allocates nothing.
struct Needle {
  std::array<char, 128> bytes{};
  std::size_t len = 0;
  const char* name = "";
};
constexpr std::size_t kMaxNeedles = 4;
std::array<Needle, kMaxNeedles> g_needles;
std::size_t g_needle_count = 0;
std::atomic<bool> g_armed{false};
std::atomic<int> g_hits{0};
std::atomic<const char*> g_first_hit{nullptr};

void ScanFreed(void* block) {
  if (block == nullptr || !g_armed.load(std::memory_order_acquire)) return;
  const std::size_t size = malloc_usable_size(block);
  for (std::size_t i = 0; i < g_needle_count; ++i) {
    const Needle& n = g_needles[i];
    if (memmem(block, size, n.bytes.data(), n.len) != nullptr) {
      g_hits.fetch_add(1);
      const char* none = nullptr;
      g_first_hit.compare_exchange_strong(none, n.name);
    }
  }
}

void* Allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  const auto a = static_cast<std::size_t>(align);
  void* p = std::aligned_alloc(a, (size + a - 1) / a * a);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void Release(void* p) noexcept {
  ScanFreed(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateAligned(size, align);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace tev {
namespace {

namespace secp = secp256k1;

void SetNeedle(std::size_t i, std::string_view bytes, const char* name) {
  ASSERT_LE(bytes.size(), g_needles[i].bytes.size());
  std::memcpy(g_needles[i].bytes.data(), bytes.data(), bytes.size());
  g_needles[i].len = bytes.size();
  g_needles[i].name = name;
  g_needle_count = std::max(g_needle_count, i + 1);
}

// Arms the scan for the life of the object; `Hits` disarms and reports.
class Scan {
 public:
  Scan() {
    g_hits = 0;
    g_first_hit = nullptr;
    g_armed.store(true, std::memory_order_release);
  }
  ~Scan() { g_armed = false; }
  int Hits() {
    g_armed = false;
    return g_hits.load();
  }
  // The first needle found, for the failure message.
  static std::string FirstHit() {
    const char* name = g_first_hit.load();
    return name == nullptr ? "" : name;
  }
};

constexpr std::array<std::uint8_t, 32> kSecret = {
    0x3c, 0x9a, 0x51, 0xe7, 0x0d, 0x88, 0x2b, 0xf4, 0x61, 0xa3, 0x17, 0xce, 0x95, 0x40, 0x7b, 0xd2,
    0x28, 0x6f, 0xb9, 0x03, 0xe5, 0x4a, 0x8c, 0x31, 0xf7, 0x12, 0x5d, 0xa6, 0x99, 0x0e, 0xc4, 0x73};

class FreedSecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texts are made before any scan is armed.
    const std::string cb58_text = cb58::Encode(kSecret).value();
    const std::string hex_text = formatting::Encode(formatting::HexNC, kSecret).value();
    SetNeedle(0, std::string_view(reinterpret_cast<const char*>(kSecret.data()), kSecret.size()),
              "the key's bytes");
    SetNeedle(1, cb58_text, "the key's CB58 text");
    SetNeedle(2, std::string_view(hex_text).substr(2), "the key's hex text");
    text_ = "PrivateKey-" + cb58_text;
  }

  utils::SecretString text_;  // the key's text, held by the test
};

TEST_F(FreedSecretsTest, TheScanFindsAnUnwipedCopy) {
  Scan scan;
  {
    // A plain copy of the key's text, released without a wipe.
    const std::string copy(text_);
    EXPECT_EQ(copy.size(), text_.size());
  }
  EXPECT_GT(scan.Hits(), 0);
}

TEST_F(FreedSecretsTest, MakingAndPrintingAKey) {
  Scan scan;
  {
    const secp::PrivateKey key = secp::ToPrivateKey(kSecret).value();
    // The texts handed out are the caller's to wipe.
    std::string printed = key.String();
    EXPECT_EQ(printed, std::string_view(text_));
    std::string marshalled = key.MarshalText();
    EXPECT_EQ(marshalled, std::string_view(text_));
    utils::WipeString(printed);
    utils::WipeString(marshalled);
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
}

TEST_F(FreedSecretsTest, ReadingAKeyText) {
  Scan scan;
  {
    secp::PrivateKey key;
    ASSERT_FALSE(key.UnmarshalText(text_));
    utils::SecretString quoted = "\"" + text_ + "\"";
    ASSERT_FALSE(key.UnmarshalText(quoted));
    // A changed last character: the checksum no longer matches, while the
    // decoded bytes still begin with the key's.
    utils::SecretString corrupted = text_;
    corrupted.back() = corrupted.back() == '2' ? '3' : '2';
    EXPECT_TRUE(errors::Is(key.UnmarshalText(corrupted), cb58::ErrBadChecksum));
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
}

TEST_F(FreedSecretsTest, CB58OfTheKeyBytes) {
  Scan scan;
  {
    std::string text = cb58::Encode(kSecret).value();
    auto bytes = cb58::Decode(text);
    ASSERT_TRUE(bytes.has_value());
    utils::Wipe(*bytes);
    utils::WipeString(text);
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
}

TEST_F(FreedSecretsTest, KeychainListing) {
  const auto key = std::make_shared<const secp::PrivateKey>(secp::ToPrivateKey(kSecret).value());
  Scan scan;
  {
    auto kc = secp256k1fx::NewKeychain(std::vector<secp256k1fx::KeyRef>{key});
    // Enough keys that the listing grows several times.
    for (int i = 0; i < 12; ++i) (void)kc->New();
    std::string listing = kc->PrefixedString("prefix ");
    EXPECT_NE(listing.find(std::string_view(g_needles[2].bytes.data(), g_needles[2].len)),
              std::string::npos);
    utils::WipeString(listing);
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
}

TEST_F(FreedSecretsTest, ScalarMultWipesItsScalarAndPointBuffers) {
  const secp::BitCurve& curve = secp::theCurve();
  const std::optional<secp::Point> point = curve.ScalarBaseMult(kSecret);
  ASSERT_TRUE(point.has_value());
  std::array<std::uint8_t, 32> x{};
  point->X.Encode(x.data(), x.size());
  SetNeedle(3, std::string_view(reinterpret_cast<const char*>(x.data()), x.size()),
            "the product's X coordinate");
  Scan scan;
  {
    const auto product = curve.ScalarMult(curve.Gx, curve.Gy, kSecret);
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
  g_needle_count = 3;
}

}  // namespace
}  // namespace tev
