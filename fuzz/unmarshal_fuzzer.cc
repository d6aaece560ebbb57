// Fuzzes reading the binary form back: arbitrary bytes handed to a codec
// manager's `Unmarshal` as one record kind of the ownership and property
// extensions, or as a value of any kind named by its type ID.
//
// The first input byte picks the kind; the rest is the byte string read.
// Besides the extensions' kinds, two host records of the shapes their
// records lack: lists of fixed arrays of numbers, of booleans and of such
// arrays; and lists of texts, nested lists, maps of the smallest entries,
// lists of maps, records of a text and a map, a hash map and values of any
// kind.
// Oracles: nothing crashes or leaks; whatever `Unmarshal` accepts is written
// back by `Marshal` to exactly the bytes read (one form per value, nothing
// left over); the most heap live at once while reading stays within the
// reader's bound, kReadBytesPerInputByte per input byte plus
// kReadSlackBytes (followed through the sanitizer's allocation hooks);
// the overload that reports where reading stopped has the same outcome, its
// offset lies within the input (its end when the bytes are read), and bytes
// refused as left over are read whole when cut where they begin.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/crypto/hashing/keyed_hash.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

// The sanitizer runtime's hook installer and block sizes, when one is linked.
extern "C" int __sanitizer_install_malloc_and_free_hooks(  // NOLINT: the runtime's name
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*))
    __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p)  // NOLINT
    __attribute__((weak));

namespace {

// The heap bytes live, and the most live at once, since counting last
// started (blocks freed that were made before take their bytes off too),
// followed through the sanitizer's allocation hooks where a sanitizer
// runtime is linked (the fuzz build, the asan preset); elsewhere the replay
// checks the other oracles only. The free hook runs before the block is
// released, while its size can still be asked for.
bool hooked = false;
std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void OnMalloc(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const auto n = static_cast<std::int64_t>(size);
  const std::int64_t now = live.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void OnFree(const volatile void* p) {
  if (p == nullptr || !counting.load(std::memory_order_relaxed)) return;
  live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)),
                 std::memory_order_relaxed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (&__sanitizer_install_malloc_and_free_hooks != nullptr &&
      &__sanitizer_get_allocated_size != nullptr) {
    hooked = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
  }
  return 0;
}

namespace tev::fuzzunmarshal {

struct Shapes {
  std::vector<std::array<std::uint16_t, 2>> Pairs;
  std::vector<std::array<bool, 3>> Flags;
  std::vector<std::array<std::array<std::uint32_t, 1>, 2>> Nested;
  static constexpr std::string_view kTypeName = "fuzz.Shapes";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Shapes::Pairs>("Pairs", R"(serialize:"true")"),
                           reflect::FieldOf<&Shapes::Flags>("Flags", R"(serialize:"true")"),
                           reflect::FieldOf<&Shapes::Nested>("Nested", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kShapesType = reflect::TypeOf<Shapes>();

using Empty = std::array<std::uint8_t, 0>;

// A text and a map of 1-byte entries: few bytes claimed for each record,
// and a map that makes the most of each byte it reads.
struct Row {
  std::string Name;
  std::map<std::uint8_t, Empty> Marks;
  static constexpr std::string_view kTypeName = "fuzz.Row";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Row::Name>("Name", R"(serialize:"true")"),
                           reflect::FieldOf<&Row::Marks>("Marks", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kRowType = reflect::TypeOf<Row>();

// The shapes that cost the most heap per input byte.
struct Crowd {
  std::vector<std::string> Texts;
  std::vector<std::vector<std::vector<std::string>>> Nested;
  std::vector<std::array<std::string, 2>> Pairs;
  std::map<std::uint16_t, Empty> Small;
  std::vector<std::map<std::uint8_t, Empty>> Maps;
  std::vector<Row> Rows;
  std::unordered_map<std::uint16_t, std::uint8_t, hashing::KeyedHasher<std::uint16_t>> Hashed;
  std::vector<reflect::Any> Values;
  static constexpr std::string_view kTypeName = "fuzz.Crowd";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Crowd::Texts>("Texts", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Nested>("Nested", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Pairs>("Pairs", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Small>("Small", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Maps>("Maps", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Rows>("Rows", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Hashed>("Hashed", R"(serialize:"true")"),
                           reflect::FieldOf<&Crowd::Values>("Values", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kCrowdType = reflect::TypeOf<Crowd>();

}  // namespace tev::fuzzunmarshal

namespace {

namespace secp = tev::secp256k1fx;
namespace prop = tev::propertyfx;
using Bytes = std::vector<std::uint8_t>;
using tev::fuzz::Require;

// Both extensions' kinds registered the way a host's codec holds them.
const tev::codec::Manager& SharedManager() {
  static const std::unique_ptr<tev::codec::Manager> manager = [] {
    auto codec = tev::linearcodec::NewDefault();
    for (const tev::reflect::Any& kind :
         {tev::reflect::Any::Null<secp::TransferInput>(),
          tev::reflect::Any::Null<secp::MintOutput>(),
          tev::reflect::Any::Null<secp::TransferOutput>(),
          tev::reflect::Any::Null<secp::MintOperation>(),
          tev::reflect::Any::Null<secp::Credential>(), tev::reflect::Any::Null<prop::MintOutput>(),
          tev::reflect::Any::Null<prop::OwnedOutput>(),
          tev::reflect::Any::Null<prop::MintOperation>(),
          tev::reflect::Any::Null<prop::Credential>(),
          tev::reflect::Any::Null<prop::BurnOperation>()}) {
      Require(!codec->RegisterType(kind), "unmarshal: RegisterType failed");
    }
    auto m = tev::codec::NewDefaultManager();
    Require(!m->RegisterCodec(0, codec), "unmarshal: RegisterCodec failed");
    return m;
  }();
  return *manager;
}

// The codec caches each record kind's field positions the first time it
// meets the kind; that one allocation belongs to the process, not to the
// input that happened to come first, so each kind is read once before
// anything is counted.
template <class T>
void Warm() {
  static const bool warmed = [] {
    T value{};
    (void)SharedManager().Unmarshal(std::span<const std::uint8_t>(), &value);
    const Bytes version{0, 0};
    (void)SharedManager().Unmarshal(version, &value);
    return true;
  }();
  (void)warmed;
}

void WarmAll() {
  static const bool warmed = [] {
    Warm<secp::OutputOwners>();
    Warm<secp::TransferOutput>();
    Warm<secp::MintOutput>();
    Warm<secp::Input>();
    Warm<secp::TransferInput>();
    Warm<secp::MintOperation>();
    Warm<secp::Credential>();
    Warm<prop::MintOutput>();
    Warm<prop::OwnedOutput>();
    Warm<prop::MintOperation>();
    Warm<prop::BurnOperation>();
    Warm<prop::Credential>();
    Warm<tev::fuzzunmarshal::Shapes>();
    Warm<tev::fuzzunmarshal::Crowd>();
    Warm<tev::fuzzunmarshal::Row>();
    return true;
  }();
  (void)warmed;
}

// Reads `bytes` as a `T` and checks the oracles.
template <class T>
void Check(std::span<const std::uint8_t> bytes) {
  const tev::codec::Manager& m = SharedManager();
  WarmAll();
  T got{};
  live.store(0, std::memory_order_relaxed);
  peak.store(0, std::memory_order_relaxed);
  counting.store(true, std::memory_order_relaxed);
  const tev::Result<std::uint16_t> version = m.Unmarshal(bytes, &got);
  counting.store(false, std::memory_order_relaxed);
  const std::int64_t bound =
      tev::reflectcodec::kReadBytesPerInputByte * static_cast<std::int64_t>(bytes.size()) +
      tev::reflectcodec::kReadSlackBytes;
  Require(!hooked || peak.load(std::memory_order_relaxed) <= bound,
          "unmarshal: heap beyond the reader's bound");
  T located{};
  std::int64_t offset = -1;
  const tev::Result<std::uint16_t> at = m.Unmarshal(bytes, &located, offset);
  Require(at.has_value() == version.has_value() &&
              (version || at.error().Text() == version.error().Text()),
          "unmarshal: the offset-reporting overload gives another outcome");
  Require(offset >= 0 && static_cast<std::uint64_t>(offset) <= bytes.size(),
          "unmarshal: offset outside the input");
  Require(!version || static_cast<std::uint64_t>(offset) == bytes.size(),
          "unmarshal: read bytes do not end where reading stopped");
  if (!version && tev::errors::Is(version.error(), tev::codec::ErrExtraSpace)) {
    T cut{};
    const tev::Result<std::uint16_t> whole =
        m.Unmarshal(bytes.first(static_cast<std::size_t>(offset)), &cut);
    Require(whole.has_value(), "unmarshal: bytes before the leftover ones do not read",
            whole ? tev::Error() : whole.error());
  }
  if (!version) return;
  Require(*version == 0, "unmarshal: accepted a version nothing is registered under");
  tev::Result<Bytes> again;
  if constexpr (std::is_same_v<T, tev::reflect::Any>) {
    again = m.Marshal(0, tev::reflect::Any::Of(got));
  } else {
    again = m.Marshal(0, &got);
  }
  Require(again.has_value(), "unmarshal: an accepted value does not marshal",
          again ? tev::Error() : again.error());
  Require(std::equal(again->begin(), again->end(), bytes.begin(), bytes.end()),
          "unmarshal: accepted bytes are not the ones its value writes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 15) {
    case 0:
      Check<secp::OutputOwners>(bytes);
      break;
    case 1:
      Check<secp::TransferOutput>(bytes);
      break;
    case 2:
      Check<secp::MintOutput>(bytes);
      break;
    case 3:
      Check<secp::Input>(bytes);
      break;
    case 4:
      Check<secp::TransferInput>(bytes);
      break;
    case 5:
      Check<secp::MintOperation>(bytes);
      break;
    case 6:
      Check<secp::Credential>(bytes);
      break;
    case 7:
      Check<prop::MintOutput>(bytes);
      break;
    case 8:
      Check<prop::OwnedOutput>(bytes);
      break;
    case 9:
      Check<prop::MintOperation>(bytes);
      break;
    case 10:
      Check<prop::BurnOperation>(bytes);
      break;
    case 11:
      Check<prop::Credential>(bytes);
      break;
    case 12:
      Check<tev::reflect::Any>(bytes);
      break;
    case 13:
      Check<tev::fuzzunmarshal::Shapes>(bytes);
      break;
    default:
      Check<tev::fuzzunmarshal::Crowd>(bytes);
      break;
  }
  return 0;
}
