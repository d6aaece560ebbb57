// Fuzzes the binary codec through a codec manager with random records of
// the ownership and property kinds.
//
// The input picks a manager size limit and version, and a value to marshal:
// holding nothing, a typed null, a record by reference or by value, or an
// envelope record whose fields hold values of any kind (records, typed nulls,
// nothing, unregistered kinds, nested envelopes) and a list of records that
// write nothing. A model writer, written from the layout alone, gives the
// bytes the value must produce or the first error it must meet.
//
// Oracles: nothing crashes; a success is exactly the model's bytes (so the
// payload sizes follow the layout, e.g. 24 + 20n for a `TransferOutput`),
// marshalling twice gives identical bytes and the codec's `Size` agrees; a
// failure is the model's error (nil, unknown version, version that does not
// fit, size limit, unregistered or recursive interface types, zero-length
// list elements).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/manager.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/any.h"
#include "tev/reflect/field.h"
#include "tev/utils/wrappers/packer.h"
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

namespace tev::fuzzcodec {

// A record with no serialized field: a list of them cannot be written.
struct Hollow {
  // Described without the `serialize:"true"` tag that the fields of `Envelope` carry, so the codec
  // sees the field but writes no byte for it.
  std::uint8_t unused = 0;
  static constexpr std::string_view kTypeName = "fuzz.Hollow";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Hollow::unused>("unused"));
  }
};

// Values of any kind in a single position and in a list.
struct Envelope {
  reflect::Any Value;
  std::vector<reflect::Any> Values;
  // An empty list is written as a count of 0. One element or more makes the model fail with
  // `kZeroLength`.
  std::vector<Hollow> Hollows;

  static constexpr std::string_view kTypeName = "fuzz.Envelope";
  // The order given here is the order of the bytes, so `Write` for `Envelope` has to follow the
  // same one: `Value`, `Values`, `Hollows`.
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&Envelope::Value>("Value", R"(serialize:"true")"),
                           reflect::FieldOf<&Envelope::Values>("Values", R"(serialize:"true")"),
                           reflect::FieldOf<&Envelope::Hollows>("Hollows", R"(serialize:"true")"));
  }
};

}  // namespace tev::fuzzcodec

namespace {

using tev::Error;
using tev::errors::Is;
using tev::fuzz::Require;
using tev::fuzzcodec::Envelope;
using tev::fuzzcodec::Hollow;
using tev::reflect::Any;
namespace codec = tev::codec;
namespace fx = tev::secp256k1fx;
namespace px = tev::propertyfx;
namespace ids = tev::ids;

// --- the registered kinds, in registration order ---------------------------

// Type IDs of the kinds registered as references; other kinds are not
// registered, and neither is any record held by value.
template <class T>
std::optional<std::uint32_t> TypeID() {
  // Each number is the position of the kind in the `kinds` array of `MakeCodec`, so the two lists
  // must change together. `fx::OutputOwners` and `fx::Input` are generated but have no number,
  // which is how the unregistered case is reached with a reference.
  if constexpr (std::is_same_v<T, fx::TransferInput>)
    return 0;
  else if constexpr (std::is_same_v<T, fx::MintOutput>)
    return 1;
  else if constexpr (std::is_same_v<T, fx::TransferOutput>)
    return 2;
  else if constexpr (std::is_same_v<T, fx::MintOperation>)
    return 3;
  else if constexpr (std::is_same_v<T, fx::Credential>)
    return 4;
  else if constexpr (std::is_same_v<T, px::MintOutput>)
    return 5;
  else if constexpr (std::is_same_v<T, px::OwnedOutput>)
    return 6;
  else if constexpr (std::is_same_v<T, px::MintOperation>)
    return 7;
  else if constexpr (std::is_same_v<T, px::BurnOperation>)
    return 8;
  else if constexpr (std::is_same_v<T, px::Credential>)
    return 9;
  else if constexpr (std::is_same_v<T, Envelope>)
    return 10;
  else
    return std::nullopt;
}

std::shared_ptr<tev::linearcodec::LinearCodec> MakeCodec() {
  auto c = tev::linearcodec::NewDefault();
  // Typed nulls are enough here, since registration needs the kind and not a record. The place in
  // the array decides the ID: `fx::TransferInput` gets 0 and `Envelope`, the last, gets 10.
  const std::array<Any, 11> kinds = {Any::Null<fx::TransferInput>(),
                                     Any::Null<fx::MintOutput>(),
                                     Any::Null<fx::TransferOutput>(),
                                     Any::Null<fx::MintOperation>(),
                                     Any::Null<fx::Credential>(),
                                     Any::Null<px::MintOutput>(),
                                     Any::Null<px::OwnedOutput>(),
                                     Any::Null<px::MintOperation>(),
                                     Any::Null<px::BurnOperation>(),
                                     Any::Null<px::Credential>(),
                                     Any::Null<Envelope>()};
  // `RegisterType` returns an error that tests true on failure, hence the negation.
  for (const Any& kind : kinds) Require(!c->RegisterType(kind), "codec: registration failed");
  return c;
}

// Built on the first call and kept for the whole run. Every input registers this same codec with a
// fresh manager, so no input may add kinds to it.
const std::shared_ptr<tev::linearcodec::LinearCodec>& SharedCodec() {
  static const auto c = MakeCodec();
  return c;
}

// --- the model writer -------------------------------------------------------

enum class Failure { kNone, kNil, kUnregistered, kRecursive, kZeroLength };

// Collects the expected payload and the first failure. Once a failure is set, the writers below do
// nothing, so the length of `bytes` stays at what was written before it. The size limit check in
// the fuzz target depends on that length.
struct Model {
  std::vector<std::uint8_t> bytes;  // payload written before any failure
  Failure failure = Failure::kNone;
  std::vector<const tev::reflect::Type*> stack;  // kinds of enclosing values of any kind

  bool failed() const { return failure != Failure::kNone; }
  void Fail(Failure f) {
    // The first failure wins, because a codec that stops at its first error would not meet the
    // later ones.
    if (!failed()) failure = f;
  }
  void U32(std::uint32_t v) {
    if (failed()) return;
    // Most significant byte first: 0x01020304 is appended as 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
  }
  void U64(std::uint64_t v) {
    if (failed()) return;
    for (int s = 56; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
  }
  // Appends the bytes with no length in front. A caller with a variable number of items writes the
  // count itself.
  void Raw(std::span<const std::uint8_t> b) {
    if (failed()) return;
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

// Takes 8 + 4 + 4 bytes and then 20 for each address, so two addresses give 56 bytes.
void Write(Model& m, const fx::OutputOwners& o) {
  m.U64(o.Locktime);
  m.U32(o.Threshold);
  m.U32(static_cast<std::uint32_t>(o.Addrs.size()));
  for (const ids::ShortID& a : o.Addrs) m.Raw(a);
}
void Write(Model& m, const fx::TransferOutput& o) {
  m.U64(o.Amt);
  // The cast selects the overload for the base record. Without it this call would pick the present
  // function again and never end.
  Write(m, static_cast<const fx::OutputOwners&>(o));
}
void Write(Model& m, const fx::Input& in) {
  m.U32(static_cast<std::uint32_t>(in.SigIndices.size()));
  for (const std::uint32_t i : in.SigIndices) m.U32(i);
}
// The amount comes before the base record: 8 bytes, a 4-byte count and 4 for each index, which is
// the 12 + 4k checked at the end of the target.
void Write(Model& m, const fx::TransferInput& in) {
  m.U64(in.Amt);
  Write(m, static_cast<const fx::Input&>(in));
}
// The three parts follow each other with no type ID between them, because their kinds are fixed by
// the record. Only values held in an `Any` get a prefix.
void Write(Model& m, const fx::MintOperation& op) {
  Write(m, op.MintInput);
  Write(m, static_cast<const fx::OutputOwners&>(op.MintOutput));
  Write(m, op.TransferOutput);
}
// A signature has a fixed 65 bytes, so only the number of signatures is written and no length for
// each one.
void Write(Model& m, const fx::Credential& c) {
  m.U32(static_cast<std::uint32_t>(c.Sigs.size()));
  for (const auto& s : c.Sigs) m.Raw(s);
}
void Write(Model& m, const px::MintOperation& op) {
  Write(m, op.MintInput);
  Write(m, static_cast<const fx::OutputOwners&>(op.MintOutput));
  Write(m, static_cast<const fx::OutputOwners&>(op.OwnedOutput));
}
void Write(Model& m, const fx::MintOutput& o) { Write(m, static_cast<const fx::OutputOwners&>(o)); }
void Write(Model& m, const px::MintOutput& o) { Write(m, static_cast<const fx::OutputOwners&>(o)); }
void Write(Model& m, const px::OwnedOutput& o) {
  Write(m, static_cast<const fx::OutputOwners&>(o));
}
void Write(Model& m, const px::BurnOperation& b) { Write(m, static_cast<const fx::Input&>(b)); }
void Write(Model& m, const px::Credential& c) { Write(m, static_cast<const fx::Credential&>(c)); }
void Write(Model& m, const Envelope& e);

void WriteInterface(Model& m, const Any& a);

// Writes `a` when it holds a `*T` or a `T`, as a value of any kind.
template <class T>
bool WriteHeld(Model& m, const Any& a) {
  // True for a typed null as well, since it asks for the kind and not for a record. The null
  // itself is dealt with further down.
  const bool by_ref = a.Is<T>();
  const T* by_value = a.AsValue<T>();
  if (!by_ref && by_value == nullptr) return false;
  // Tested before the type ID is looked up or written, so a nested kind adds no bytes and is
  // reported as recursive even when it is held by value.
  if (std::ranges::find(m.stack, a.type()) != m.stack.end()) {
    m.Fail(Failure::kRecursive);
    return true;
  }
  // A record held by value gets no ID even when its kind is registered by reference, and so ends
  // as `kUnregistered`.
  const std::optional<std::uint32_t> id = by_ref ? TypeID<T>() : std::nullopt;
  if (!id) {
    m.Fail(Failure::kUnregistered);
    return true;
  }
  m.stack.push_back(a.type());
  // The ID goes out before the null test. A typed null in a field therefore adds 4 bytes to the
  // payload before it fails, and a tight limit can run out on those bytes first.
  m.U32(*id);
  // Only references get this far, as values had no ID and have returned, so `As` has a pointer to
  // give, though that pointer may be null.
  const T* record = *a.As<T>();
  if (record == nullptr)
    m.Fail(Failure::kNil);
  else
    Write(m, *record);
  // Removes the kind again so that two values side by side in `Values` may share it. Only a value
  // inside another of its own kind is recursive.
  m.stack.pop_back();
  return true;
}

template <class... T>
bool WriteAnyOf(Model& m, const Any& a) {
  // The fold stops at the first kind that matches, so one value is written at most once. The
  // result is false when no kind matches.
  return (WriteHeld<T>(m, a) || ...);
}

void WriteInterface(Model& m, const Any& a) {
  // After a failure the remaining values need no look, as nothing more can be written and the
  // first failure is kept.
  if (m.failed()) return;
  if (a.HoldsNothing()) {
    m.Fail(Failure::kNil);
    return;
  }
  // Has to name each kind that `MakeAny` can produce, the unregistered ones included. A kind left
  // out would stop the run as a fault of the model.
  const bool known =
      WriteAnyOf<fx::OutputOwners, fx::TransferOutput, fx::MintOutput, fx::Input, fx::TransferInput,
                 fx::MintOperation, fx::Credential, px::MintOutput, px::OwnedOutput,
                 px::MintOperation, px::BurnOperation, px::Credential, Envelope>(m, a);
  Require(known, "codec: the generator made a kind the model does not know");
}

// Shows how bytes and failures mix. A `Value` that refers to a credential without signatures gives
// 4 bytes of ID and 4 of count, an empty `Values` gives 4, and one `Hollow` gives a count of 4
// more before the failure: 16 bytes, then `kZeroLength`.
void Write(Model& m, const Envelope& e) {
  WriteInterface(m, e.Value);
  m.U32(static_cast<std::uint32_t>(e.Values.size()));
  for (const Any& v : e.Values) WriteInterface(m, v);
  m.U32(static_cast<std::uint32_t>(e.Hollows.size()));
  // Fails after the count has been written, so those 4 bytes still count towards the limit.
  if (!e.Hollows.empty()) m.Fail(Failure::kZeroLength);
}

// The top-level value: written as its own kind, with no prefix.
template <class T>
bool WriteTop(Model& m, const Any& a) {
  // Returns true when the kind matches, even if the write failed; false only means that another
  // kind should be tried. No ID is looked up, so unregistered kinds and values are fine at the
  // top. The kind is not put on the stack either, so an `Envelope` may directly hold one more
  // `Envelope`.
  const T* record = nullptr;
  if (a.Is<T>()) {
    record = *a.As<T>();
    if (record == nullptr) {
      m.Fail(Failure::kNil);
      return true;
    }
  } else if ((record = a.AsValue<T>()) == nullptr) {
    return false;
  }
  Write(m, *record);
  return true;
}

// --- the generator ----------------------------------------------------------

ids::ShortID MakeAddress(FuzzedDataProvider& in) {
  ids::ShortID a;
  // Mostly a few distinct addresses, so that sorted and repeated lists occur.
  const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
  // 200 of the 256 picks give one of four addresses that differ in their first byte.
  if (pick < 200) {
    a[0] = pick % 4;
    return a;
  }
  for (auto& b : a) b = in.ConsumeIntegral<std::uint8_t>();
  return a;
}

// Threshold and addresses are drawn independently and may contradict each other. That is intended
// to pass: the model applies no ownership rules, only the layout. Eight addresses make 176 bytes,
// so the small limits of the target can cut a record short.
void Fill(FuzzedDataProvider& in, fx::OutputOwners& o) {
  o.Locktime = in.ConsumeIntegral<std::uint64_t>();
  o.Threshold = in.ConsumeIntegral<std::uint32_t>();
  const int n = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < n; ++i) o.Addrs.push_back(MakeAddress(in));
}
void Fill(FuzzedDataProvider& in, fx::Input& i) {
  const int n = in.ConsumeIntegralInRange(0, 8);
  for (int k = 0; k < n; ++k) i.SigIndices.push_back(in.ConsumeIntegral<std::uint32_t>());
}
void Fill(FuzzedDataProvider& in, fx::Credential& c) {
  const int n = in.ConsumeIntegralInRange(0, 4);
  for (int k = 0; k < n; ++k) {
    std::array<std::uint8_t, 65> sig{};
    // Near the end of the input this returns fewer than 65 bytes. The signature starts out zeroed,
    // so the rest stays zero and the copy remains in bounds.
    const std::vector<std::uint8_t> b = in.ConsumeBytes<std::uint8_t>(65);
    std::copy(b.begin(), b.end(), sig.begin());
    c.Sigs.push_back(sig);
  }
}
void Fill(FuzzedDataProvider& in, fx::TransferOutput& o) {
  o.Amt = in.ConsumeIntegral<std::uint64_t>();
  // As in the writers, the cast reaches the base overload and keeps the function from calling
  // itself.
  Fill(in, static_cast<fx::OutputOwners&>(o));
}
void Fill(FuzzedDataProvider& in, fx::TransferInput& i) {
  i.Amt = in.ConsumeIntegral<std::uint64_t>();
  Fill(in, static_cast<fx::Input&>(i));
}
void Fill(FuzzedDataProvider& in, fx::MintOperation& op) {
  Fill(in, op.MintInput);
  Fill(in, static_cast<fx::OutputOwners&>(op.MintOutput));
  Fill(in, op.TransferOutput);
}
void Fill(FuzzedDataProvider& in, px::MintOperation& op) {
  Fill(in, op.MintInput);
  Fill(in, static_cast<fx::OutputOwners&>(op.MintOutput));
  Fill(in, static_cast<fx::OutputOwners&>(op.OwnedOutput));
}
void Fill(FuzzedDataProvider& in, fx::MintOutput& o) {
  Fill(in, static_cast<fx::OutputOwners&>(o));
}
void Fill(FuzzedDataProvider& in, px::MintOutput& o) {
  Fill(in, static_cast<fx::OutputOwners&>(o));
}
void Fill(FuzzedDataProvider& in, px::OwnedOutput& o) {
  Fill(in, static_cast<fx::OutputOwners&>(o));
}
void Fill(FuzzedDataProvider& in, px::BurnOperation& b) { Fill(in, static_cast<fx::Input&>(b)); }
void Fill(FuzzedDataProvider& in, px::Credential& c) { Fill(in, static_cast<fx::Credential&>(c)); }
void Fill(FuzzedDataProvider& in, Envelope& e, int depth);

// A value of kind T: a typed null, an owned reference, or a copy by value.
template <class T>
Any MakeOf(FuzzedDataProvider& in, int depth) {
  // Of the ten choices, 0 makes a typed null, 1 a copy by value, and the other eight an owned
  // reference, the only form that can carry a type ID.
  const int how = in.ConsumeIntegralInRange(0, 9);
  if (how == 0) return Any::Null<T>();
  auto record = std::make_shared<T>();
  // Only `Envelope` can hold further values, so only its `Fill` takes a depth, raised by one to
  // bring the recursion to an end.
  if constexpr (std::is_same_v<T, Envelope>)
    Fill(in, *record, depth + 1);
  else
    Fill(in, *record);
  if (how == 1) return Any::Of(*record);
  return Any::Owned(std::move(record));
}

Any MakeAny(FuzzedDataProvider& in, int depth) {
  // Choice 13, an envelope, is open at depths 0 to 2. This allows three envelopes inside each
  // other, just enough for the recursive case: the outermost is not on the model's stack, the
  // second is pushed, and the third finds its kind there.
  switch (in.ConsumeIntegralInRange(0, depth < 3 ? 13 : 12)) {
    case 0:
      // Also what an exhausted input yields, since the provider then returns the lowest value of a
      // range. Generation therefore runs out quickly.
      return Any();
    case 1:
      return MakeOf<fx::OutputOwners>(in, depth);
    case 2:
      return MakeOf<fx::TransferOutput>(in, depth);
    case 3:
      return MakeOf<fx::MintOutput>(in, depth);
    case 4:
      return MakeOf<fx::Input>(in, depth);
    case 5:
      return MakeOf<fx::TransferInput>(in, depth);
    case 6:
      return MakeOf<fx::MintOperation>(in, depth);
    case 7:
      return MakeOf<fx::Credential>(in, depth);
    case 8:
      return MakeOf<px::MintOutput>(in, depth);
    case 9:
      return MakeOf<px::OwnedOutput>(in, depth);
    case 10:
      return MakeOf<px::MintOperation>(in, depth);
    case 11:
      return MakeOf<px::BurnOperation>(in, depth);
    case 12:
      return MakeOf<px::Credential>(in, depth);
    default:
      return MakeOf<Envelope>(in, depth);
  }
}

void Fill(FuzzedDataProvider& in, Envelope& e, int depth) {
  // The values are made with the depth already raised by `MakeOf`, so no further step is added
  // here.
  e.Value = MakeAny(in, depth);
  const int n = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < n; ++i) e.Values.push_back(MakeAny(in, depth));
  // A list of records that write nothing is rare, so that the other
  // outcomes are reached often.
  if (in.ConsumeIntegralInRange(0, 15) == 0) e.Hollows.resize(in.ConsumeIntegralInRange(0, 2));
}

// Compares identities, for errors that must be the sentinel itself. Where an error may carry more
// detail, the target uses `Is` or the text instead.
bool SameError(const Error& err, const tev::errors::Sentinel& want) {
  return err.Identity() == Error(want).Identity();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Half of the inputs use the default limit. The others use 0 to 400, small enough to fall below
  // the version size or to end in the middle of a record.
  const std::int64_t max_size =
      in.ConsumeBool() ? codec::defaultMaxSize : in.ConsumeIntegralInRange<std::int64_t>(0, 400);
  const std::uint16_t registered = in.ConsumeIntegral<std::uint16_t>();
  // In seven of eight cases the registered version is used. A freely drawn one can still happen to
  // be equal, so the check below compares the numbers and not the choice made here.
  const std::uint16_t version =
      in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegral<std::uint16_t>() : registered;
  const Any value = MakeAny(in, 0);

  tev::Result<std::unique_ptr<codec::Manager>> made = codec::NewManager(max_size);
  Require(made.has_value(), "codec: NewManager refused a limit of 0 or more");
  const std::unique_ptr<codec::Manager> manager = std::move(*made);
  Require(!manager->RegisterCodec(registered, SharedCodec()), "codec: RegisterCodec failed");
  // The refused second registration must also leave the first in place, as the `Marshal` call
  // below relies on it.
  Require(SameError(manager->RegisterCodec(registered, SharedCodec()), codec::ErrDuplicatedVersion),
          "codec: a second codec under one version must give ErrDuplicatedVersion");

  const auto got = manager->Marshal(version, value);

  // The checks from here on stand in order of precedence, because one input can break several
  // rules. An empty value with an unknown version must report nil. A typed null is not empty in
  // this sense: it passes on and is judged by the model.
  if (value.HoldsNothing()) {
    Require(!got && SameError(got.error(), codec::ErrMarshalNil),
            "codec: nothing must give bare ErrMarshalNil");
    return 0;
  }
  if (version != registered) {
    Require(!got && SameError(got.error(), codec::ErrUnknownVersion),
            "codec: an unregistered version must give ErrUnknownVersion");
    return 0;
  }
  // Applies to limits 0 and 1, where not even the two version bytes fit, whatever the value is.
  if (max_size < codec::VersionSize) {
    Require(!got && SameError(got.error(), codec::ErrCantPackVersion),
            "codec: a limit below 2 must give ErrCantPackVersion");
    return 0;
  }

  Model m;
  // Stops at the first kind that matches, so `m` is filled by one writer only. The list must cover
  // the same kinds as `MakeAny`.
  const bool known = WriteTop<fx::OutputOwners>(m, value) ||
                     WriteTop<fx::TransferOutput>(m, value) || WriteTop<fx::MintOutput>(m, value) ||
                     WriteTop<fx::Input>(m, value) || WriteTop<fx::TransferInput>(m, value) ||
                     WriteTop<fx::MintOperation>(m, value) || WriteTop<fx::Credential>(m, value) ||
                     WriteTop<px::MintOutput>(m, value) || WriteTop<px::OwnedOutput>(m, value) ||
                     WriteTop<px::MintOperation>(m, value) ||
                     WriteTop<px::BurnOperation>(m, value) || WriteTop<px::Credential>(m, value) ||
                     WriteTop<Envelope>(m, value);
  Require(known, "codec: the generator made a top-level kind the model does not know");

  // Comes before the model's failure, since `m.bytes` holds what is written ahead of it. With 16
  // bytes before a `kZeroLength`, a limit of 17 must give `ErrInsufficientLength` (2 + 16 > 17),
  // while a limit of 18 lets the zero-length error through.
  if (codec::VersionSize + static_cast<std::int64_t>(m.bytes.size()) > max_size) {
    Require(!got && SameError(got.error(), tev::wrappers::ErrInsufficientLength),
            "codec: output over the limit must give ErrInsufficientLength",
            got ? Error() : got.error());
    return 0;
  }
  switch (m.failure) {
    case Failure::kNone:
      break;
    case Failure::kNil:
      Require(!got && SameError(got.error(), codec::ErrMarshalNil),
              "codec: a null reference or empty value of any kind must give bare ErrMarshalNil",
              got ? Error() : got.error());
      return 0;
    case Failure::kUnregistered:
      // Recognised by the start of its text, which is followed by the name of the refused type.
      Require(!got && got.error().Text().starts_with("can't marshal unregistered type \""),
              "codec: an unregistered kind must be refused", got ? Error() : got.error());
      return 0;
    case Failure::kRecursive:
      Require(!got && Is(got.error(), tev::reflectcodec::errRecursiveInterfaceTypes),
              "codec: a kind nested in itself must give errRecursiveInterfaceTypes",
              got ? Error() : got.error());
      return 0;
    case Failure::kZeroLength:
      Require(!got && Is(got.error(), codec::ErrMarshalZeroLength),
              "codec: a list of records that write nothing must give ErrMarshalZeroLength",
              got ? Error() : got.error());
      return 0;
  }

  Require(got.has_value(), "codec: a value the layout can write was refused",
          got ? Error() : got.error());
  const std::vector<std::uint8_t>& out = *got;
  // The size is compared first, so the two bytes are read only when they exist. The version is
  // big-endian: 0x0102 gives 01 02. The comparison of the payload below also needs the sizes to
  // agree.
  Require(
      out.size() == m.bytes.size() + 2 && out[0] == (version >> 8) && out[1] == (version & 0xff),
      "codec: output is not the version followed by the payload's size");
  Require(std::equal(m.bytes.begin(), m.bytes.end(), out.begin() + 2),
          "codec: payload differs from the layout");

  // The sizes the layout gives, checked on their own for the plain kinds.
  if (const auto o = value.As<fx::TransferOutput>(); o && *o != nullptr) {
    Require(out.size() - 2 == 24 + 20 * (*o)->Addrs.size(),
            "codec: TransferOutput is not 24 + 20n");
  }
  // One signature must give 69 bytes.
  if (const auto c = value.As<fx::Credential>(); c && *c != nullptr) {
    Require(out.size() - 2 == 4 + 65 * (*c)->Sigs.size(), "codec: Credential is not 4 + 65m");
  }
  // Three indices must give 24 bytes.
  if (const auto i = value.As<fx::TransferInput>(); i && *i != nullptr) {
    Require(out.size() - 2 == 12 + 4 * (*i)->SigIndices.size(),
            "codec: TransferInput is not 12 + 4k");
  }

  const auto twice = manager->Marshal(version, value);
  Require(twice.has_value() && *twice == out, "codec: marshalling twice gave other bytes");
  // Asks the codec and not the manager, so the two version bytes are not included and the result
  // is compared with the bare payload.
  const auto sized = SharedCodec()->Size(value);
  Require(sized.has_value() && *sized == static_cast<std::int64_t>(m.bytes.size()),
          "codec: Size differs from the bytes written");
  return 0;
}
