// No secret is left behind in released memory.
//
// This binary replaces the global allocation functions: while a scan is
// armed, every block handed to `operator delete` is searched for a private
// key's 32 bytes, its CB58 text and its hexadecimal text before it is
// released. Each test arms the scan around the operations that handle the
// key and expects no block to have held any of them.
//
// Released stack frames are searched too: `DeadStackHolds` runs a call on a
// thread of its own and then scans the part of that thread's stack the call's
// frames used, which keeps their bytes until the stack grows over them again.
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>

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
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/context.h"
#include "tev/crypto/secp256k1/curve.h"
#include "tev/crypto/secp256k1/ext.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/utils/secret.h"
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

// The dead stack. The call runs below a padding frame of `kPadding` bytes on
// a thread with a fresh stack of `kProbeStack` bytes (mapped for the probe,
// so it starts all zero); afterwards the thread scans from the lowest
// address of its stack up to the middle of the padding, so the scan's own
// small frame (in the upper half of the padding) overwrites nothing the call
// left.
constexpr std::size_t kProbeStack = std::size_t{2} << 20;  // sanitizers need 1 MiB
constexpr std::size_t kPadding = std::size_t{16} << 10;

struct StackProbe {
  void (*call)(void*);
  void* arg;
  std::string_view needle;
  const std::uint8_t* base;
  bool found = false;
  bool ran = false;
};

// Plain loads, unseen by the sanitizers: the frames scanned are dead.
__attribute__((no_sanitize("address", "thread"), noinline)) bool Holds(const std::uint8_t* low,
                                                                       const std::uint8_t* high,
                                                                       std::string_view needle) {
  const auto* want = reinterpret_cast<const std::uint8_t*>(needle.data());
  for (const volatile std::uint8_t* at = low; at + needle.size() <= high; ++at) {
    std::size_t i = 0;
    while (i < needle.size() && at[i] == want[i]) ++i;
    if (i == needle.size()) return true;
  }
  return false;
}

__attribute__((noinline)) void BelowPadding(StackProbe* probe) {
  volatile std::uint8_t padding[kPadding];
  padding[0] = 0;
  padding[kPadding - 1] = 0;
  probe->call(probe->arg);
  // Keeps the call out of tail position, so the padding frame stays.
  padding[1] = padding[0];
}

void* RunAndScan(void* arg) {
  auto* probe = static_cast<StackProbe*>(arg);
  BelowPadding(probe);
  volatile std::uint8_t here = 0;
  const auto* top = const_cast<const std::uint8_t*>(&here) - kPadding / 2;
  probe->found = Holds(probe->base, top, probe->needle);
  probe->ran = true;
  return nullptr;
}

// Whether `call(arg)` left `needle` in a frame that it released.
bool DeadStackHolds(void (*call)(void*), void* arg, std::string_view needle) {
  void* stack = mmap(nullptr, kProbeStack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) {
    ADD_FAILURE() << "no stack for the probe";
    return false;
  }
  StackProbe probe{call, arg, needle, static_cast<const std::uint8_t*>(stack)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, kProbeStack);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, RunAndScan, &probe) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  munmap(stack, kProbeStack);
  EXPECT_TRUE(probe.ran) << "the stack probe did not run";
  return probe.found;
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
    text_ = Text("PrivateKey-" + cb58_text);
  }

  // A heap secret holding `text`.
  static utils::Secret<char> Text(std::string_view text) {
    utils::Secret<char> out;
    out.Append(text);
    return out;
  }

  utils::Secret<char> text_;  // the key's text, held by the test
};

TEST_F(FreedSecretsTest, TheScanFindsAnUnwipedCopy) {
  Scan scan;
  {
    // A plain copy of the key's text, released without a wipe.
    const std::string copy(text_.view());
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
    EXPECT_EQ(printed, text_.view());
    std::string marshalled = key.MarshalText();
    EXPECT_EQ(marshalled, text_.view());
    utils::WipeString(printed);
    utils::WipeString(marshalled);
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
}

TEST_F(FreedSecretsTest, ReadingAKeyText) {
  Scan scan;
  {
    secp::PrivateKey key;
    ASSERT_FALSE(key.UnmarshalText(text_.view()));
    utils::Secret<char> quoted = Text("\"");
    quoted.Append(text_.bytes());
    quoted.push_back('"');
    ASSERT_FALSE(key.UnmarshalText(quoted.view()));
    // A changed last character: the checksum no longer matches, while the
    // decoded bytes still begin with the key's.
    utils::Secret<char> corrupted = Text(text_.view());
    corrupted.back() = corrupted.back() == '2' ? '3' : '2';
    EXPECT_TRUE(errors::Is(key.UnmarshalText(corrupted.view()), cb58::ErrBadChecksum));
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

TEST_F(FreedSecretsTest, WipeStringClearsTheSpareCapacity) {
  Scan scan;
  {
    // The key's text, then cut short: the text stays in the spare capacity.
    std::string text(text_.view());
    text.resize(4);
    ASSERT_GE(text.capacity(), text_.size());
    utils::WipeString(text);
    EXPECT_TRUE(text.empty());
  }
  EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
}

// Decoding keeps the 4 checksum bytes past the payload in the vector's
// spare capacity; they are wiped there (they tell a guessed key from a
// wrong one).
TEST_F(FreedSecretsTest, CB58DecodingLeavesNoChecksumBehind) {
  const hashing::Hash256 digest = hashing::ComputeHash256Array(kSecret);
  SetNeedle(3, std::string_view(reinterpret_cast<const char*>(digest.data()) + 28, 4),
            "the key's checksum");
  const std::string text = cb58::Encode(kSecret).value();
  auto bytes = cb58::Decode(text);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_GT(bytes->capacity(), bytes->size());
  utils::Wipe(*bytes);
  {
    Scan scan;
    {
      const std::vector<std::uint8_t> released = std::move(*bytes);
    }
    EXPECT_EQ(scan.Hits(), 0) << Scan::FirstHit();
  }
  g_needle_count = 3;
}

// A frame that keeps the key's bytes and returns without wiping them.
__attribute__((noinline)) void LeaveTheSecret(void* /*arg*/) {
  std::array<std::uint8_t, 32> copy = kSecret;
  asm volatile("" : : "r"(copy.data()) : "memory");
}

TEST(DeadStackTest, TheProbeFindsAnUnwipedFrame) {
  const std::string_view secret(reinterpret_cast<const char*>(kSecret.data()), kSecret.size());
  EXPECT_TRUE(DeadStackHolds(LeaveTheSecret, nullptr, secret));
  EXPECT_FALSE(DeadStackHolds([](void*) {}, nullptr, secret));
}

// The random scalar `NewPrivateKey` draws sits in a stack buffer of its own
// before the key holds it; the buffer is wiped before the call returns. The
// needle is the key made inside the call, copied out before the key object
// (which wipes itself) dies.
TEST(DeadStackTest, NewPrivateKeyLeavesNoScalarInItsFrame) {
  struct Made {
    std::array<std::uint8_t, 32> bytes{};
    bool ok = false;
  };
  Made made;
  const auto make = [](void* arg) {
    auto* out = static_cast<Made*>(arg);
    const Result<secp::PrivateKey> key = secp::NewPrivateKey();
    if (!key) return;
    std::ranges::copy(key->Bytes(), out->bytes.begin());
    out->ok = true;
  };
  const std::string_view needle(reinterpret_cast<const char*>(made.bytes.data()), 32);
  EXPECT_FALSE(DeadStackHolds(make, &made, needle)) << "the new key's scalar";
  EXPECT_TRUE(made.ok);
}

// The product of a scalar multiplication (the public key of a secret scalar,
// or a shared secret) is built in a stack buffer before it is copied out;
// that buffer is wiped.
TEST(DeadStackTest, ScalarMultiplicationLeavesNoProductInItsFrame) {
  struct Multiplied {
    std::array<std::uint8_t, 64> point{};
    int ok = 0;
  };
  Multiplied m;
  const secp::BitCurve& curve = secp::theCurve();
  curve.Gx.Encode(m.point.data(), 32);
  curve.Gy.Encode(m.point.data() + 32, 32);
  const auto multiply = [](void* arg) {
    auto* out = static_cast<Multiplied*>(arg);
    out->ok = secp::secp256k1_ext_scalar_mul(secp::Context(), out->point, kSecret);
  };
  const std::string_view needle(reinterpret_cast<const char*>(m.point.data()), 64);
  EXPECT_FALSE(DeadStackHolds(multiply, &m, needle)) << "the product";
  ASSERT_EQ(m.ok, 1);
  // The product is the secret's public point.
  const std::optional<secp::Point> want = curve.ScalarBaseMult(kSecret);
  ASSERT_TRUE(want.has_value());
  std::array<std::uint8_t, 32> x{};
  want->X.Encode(x.data(), x.size());
  EXPECT_TRUE(std::equal(x.begin(), x.end(), m.point.begin()));
}

}  // namespace
}  // namespace tev
