/*
 * Checks that a linear codec numbers types in registration order and writes the number as four
 * big-endian bytes before a value held in an Any. Small described records are registered, written
 * through the Marshal helper or a codec manager, and compared with literal byte strings; some are
 * read back. The expected bytes depend on the order of the RegisterType and SkipRegistrations
 * calls before them, so reordering those calls changes the IDs. The last test shares one codec
 * between threads while new types are being registered.
 */
#include "tev/codec/linearcodec/linear_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/manager.h"
#include "tev/reflect/field.h"

namespace tev::linearcodec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using reflect::Any;
using reflect::FieldOf;
using reflect::Fields;
using reflect::TypeOf;

// Distinct record kinds: one byte each.
template <int N>
struct Kind {
  // The default is the template argument, so the written byte also tells the kinds apart: a
  // Kind<2> writes 2.
  std::uint8_t B = N;
  // The instantiations share this name, so error texts can't tell Kind<1> from Kind<2>; type
  // identity and IDs can.
  static constexpr std::string_view kTypeName = "demo.Kind";
  static constexpr auto Describe() { return Fields(FieldOf<&Kind::B>("B", R"(serialize:"true")")); }
};

struct Input {
  // Written as a 4-byte count and then four bytes per element: {3} gives 0 0 0 1, 0 0 0 3.
  std::vector<std::uint32_t> SigIndices;
  static constexpr std::string_view kTypeName = "demo.Input";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Input::SigIndices>("SigIndices", R"(serialize:"true")"));
  }
};

struct Holder {
  std::uint32_t Before = 0;
  // Written as the 4-byte ID of the held type, then the held value's form, so that type has to be
  // registered before a Holder is marshalled.
  Any Held;
  static constexpr std::string_view kTypeName = "demo.Holder";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Holder::Before>("Before", R"(serialize:"true")"),
                  FieldOf<&Holder::Held>("Held", R"(serialize:"true")"));
  }
};

// Packs the value into a fresh packer and returns the bytes up to its offset. Without err_out an
// error fails the test; with it the error is handed over and the caller has to check it.
Bytes Marshal(const LinearCodec& c, const Any& value, Error* err_out = nullptr) {
  wrappers::Packer p;
  p.MaxSize = 1 << 16;
  const Error err = c.MarshalInto(value, p);
  if (err_out != nullptr) *err_out = err;
  // EXPECT rather than ASSERT, because a fatal assertion returns void and can't be used in a
  // function that returns a value.
  EXPECT_TRUE(err_out != nullptr || !err) << err;
  return Bytes(p.Bytes.begin(), p.Bytes.begin() + p.Offset);
}

TEST(LinearCodecTest, RegistrationHandsOutConsecutiveIDs) {
  const auto c = NewDefault();
  // A null reference is enough to register a type: what counts is the type Kind<0>*, and no record
  // has to exist.
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<0>>()));
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<1>>()));
  const Kind<2> k2;
  ASSERT_FALSE(c->RegisterType(&k2));
  // A record and a reference to it are distinct types.
  ASSERT_FALSE(c->RegisterType(Any::Of(Kind<2>{})));

  const Error dup = c->RegisterType(Any::Null<Kind<1>>());
  EXPECT_TRUE(errors::Is(dup, codec::ErrDuplicateType)) << dup;
  EXPECT_EQ(dup.Text(), "duplicate type registration: *demo.Kind");
  EXPECT_TRUE(errors::Is(c->RegisterType(Any::Of(Kind<2>{})), codec::ErrDuplicateType));
  // No ID was used up by the failures.
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<4>>()));

  // An empty Any names no type, so there is nothing to give an ID to.
  EXPECT_TRUE(errors::Is(c->RegisterType(Any()), errNilType));

  struct Case {
    const reflect::Type* type;
    Bytes prefix;
  };
  // IDs count successful registrations from 0. Kind<4>* was the fifth success, after two refused
  // duplicates, and so has ID 4.
  const Case cases[] = {
      {&TypeOf<Kind<0>*>(), {0, 0, 0, 0}}, {&TypeOf<Kind<1>*>(), {0, 0, 0, 1}},
      {&TypeOf<Kind<2>*>(), {0, 0, 0, 2}}, {&TypeOf<Kind<2>>(), {0, 0, 0, 3}},
      {&TypeOf<Kind<4>*>(), {0, 0, 0, 4}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.type->name);
    wrappers::Packer p;
    // Exactly the size of a prefix, so packing one byte more would fail.
    p.MaxSize = 4;
    ASSERT_FALSE(c->PackPrefix(p, *cs.type));
    EXPECT_EQ(p.Bytes, cs.prefix);
    EXPECT_EQ(c->PrefixSize(*cs.type), 4);
  }
}

TEST(LinearCodecTest, ValuesOfAnyKindCarryTheirTypeID) {
  const auto c = NewDefault();
  // IDs 0 and 1 are passed over without a type.
  ASSERT_FALSE(c->SkipRegistrations(2));
  ASSERT_FALSE(c->RegisterType(Any::Null<Input>()));  // ID 2
  const Input in{{3}};
  const Holder h{0x01020304, &in};
  // Before is 1 2 3 4, then come the type ID 2, the count 1 and the index 3.
  EXPECT_EQ(Marshal(*c, &h), (Bytes{1, 2, 3, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3}));
  // The outermost value gets no prefix.
  EXPECT_EQ(Marshal(*c, &in), (Bytes{0, 0, 0, 1, 0, 0, 0, 3}));

  const Kind<7> unregistered;
  const Holder bad{0, &unregistered};
  Error err;
  Marshal(*c, &bad, &err);
  EXPECT_EQ(err.Text(), "can't marshal unregistered type \"*demo.Kind\"");
  // The failure matches none of these sentinels, and it wraps no cause either, so its text is what
  // identifies it here.
  for (const errors::Sentinel* s :
       {&codec::ErrDuplicateType, &codec::ErrMarshalNil, &codec::ErrUnsupportedType}) {
    EXPECT_FALSE(errors::Is(err, *s)) << s->Text();
  }
  EXPECT_TRUE(err.Causes().empty());

  // Read back: the ID names the type of the new value.
  Holder back;
  wrappers::Unpacker u;
  const Bytes bytes = {1, 2, 3, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3};
  u.Bytes = bytes;
  ASSERT_FALSE(c->UnmarshalFrom(u, &back));
  EXPECT_EQ(back.Before, 0x01020304u);
  // Two separate questions: the optional says whether the held type matches, and the pointer
  // inside it may still be null.
  const std::optional<const Input*> held = back.Held.As<Input>();
  ASSERT_TRUE(held.has_value());
  ASSERT_NE(*held, nullptr);
  EXPECT_EQ((*held)->SigIndices, (std::vector<std::uint32_t>{3}));
}

TEST(LinearCodecTest, UnpackPrefixMakesTheRegisteredType) {
  const auto c = NewDefault();
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<0>>()));       // ID 0: a reference
  ASSERT_FALSE(c->RegisterType(Any::Of(std::uint16_t{0})));  // ID 1: a plain value
  // Three IDs, 0, 1 and 2, followed by two bytes that are too few for a fourth.
  const Bytes input = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0};
  wrappers::Unpacker u;
  u.Bytes = input;

  const Result<Any> ref = c->UnpackPrefix(u);
  ASSERT_TRUE(ref.has_value()) << ref.error();
  ASSERT_TRUE(ref->As<Kind<0>>().has_value());
  EXPECT_NE(*ref->As<Kind<0>>(), nullptr);  // a new record, not a null reference
  const Result<Any> plain = c->UnpackPrefix(u);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  ASSERT_NE(plain->AsValue<std::uint16_t>(), nullptr);

  // The two reads before consumed eight bytes, so this one meets ID 2, which was never registered.
  const Result<Any> unknown = c->UnpackPrefix(u);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(errors::Is(unknown.error(), codec::ErrUnknownTypeID)) << unknown.error();
  EXPECT_EQ(unknown.error().Text(), "unknown type ID: 2");
  EXPECT_EQ(u.Offset, 8);  // where the refused ID begins
  // The refused ID was not consumed, so the test steps over it by hand to reach the short tail.
  u.Offset = 12;
  const Result<Any> short_input = c->UnpackPrefix(u);  // two bytes left
  ASSERT_FALSE(short_input.has_value());
  EXPECT_TRUE(errors::Is(short_input.error(), wrappers::ErrInsufficientLength));
  EXPECT_EQ(u.Offset, 12);
}

// The counter never wraps: the last ID can be handed out, none after it,
// and the type that holds ID 0 stays registered under it.
TEST(LinearCodecTest, TypeIDsDoNotWrap) {
  const auto c = NewDefault();
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<0>>()));  // ID 0
  // The next ID is now 0xFFFFFFFE, which leaves two to hand out.
  ASSERT_FALSE(c->SkipRegistrations(0xFFFFFFFD));       // IDs 1 .. 2^32 - 3
  // Asking for three with two left fails as a whole: both remaining IDs are still handed out
  // below.
  EXPECT_EQ(Error(c->SkipRegistrations(3)).Identity(),
            Error(errTypeIDsExhausted).Identity());     // would pass the last ID
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<1>>()));  // 2^32 - 2
  ASSERT_FALSE(c->RegisterType(Any::Null<Kind<2>>()));  // 2^32 - 1, the last
  const Error full = c->RegisterType(Any::Null<Kind<3>>());
  EXPECT_EQ(full.Identity(), Error(errTypeIDsExhausted).Identity()) << full;
  EXPECT_EQ(full.Text(), "no type IDs left");
  EXPECT_EQ(Error(c->SkipRegistrations(1)).Identity(), Error(errTypeIDsExhausted).Identity());
  // Skipping nothing succeeds even with no IDs left.
  EXPECT_FALSE(c->SkipRegistrations(0));
  // A duplicate is still reported as one.
  EXPECT_TRUE(errors::Is(c->RegisterType(Any::Null<Kind<0>>()), codec::ErrDuplicateType));

  const Kind<0> k0;
  const Kind<2> k2;
  const Holder h0{0, &k0}, h2{0, &k2};
  EXPECT_EQ(Marshal(*c, &h0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The last ID is written in full as four FF bytes, followed by the record's own byte, 2.
  EXPECT_EQ(Marshal(*c, &h2), (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2}));
  Error unregistered;
  const Kind<3> k3;
  const Holder h3{0, &k3};
  // The refused registration left no entry behind, so a held Kind<3> can't be written.
  Marshal(*c, &h3, &unregistered);
  EXPECT_TRUE(unregistered);
}

// Marshal, Unmarshal, field lookups and registrations from many threads on
// one codec.
TEST(LinearCodecTest, ConcurrentUse) {
  const auto c = NewDefault();
  ASSERT_FALSE(c->RegisterType(Any::Null<Input>()));
  const auto m = codec::NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, c));

  const Input in{{3, 7}};
  const Holder h{5, &in};
  // Version 0, Before 5, type ID 0, count 2, then the indices 3 and 7.
  const Bytes want = {0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 7};
  const Bytes want_in = {0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 7};

  // Workers count mismatches here, and the total is checked once after they have joined.
  std::atomic<int> failures{0};
  auto worker = [&](int id) {
    for (int i = 0; i < 500; ++i) {
      const Result<Bytes> got = m->Marshal(0, &h);
      if (!got || *got != want) ++failures;
      const Result<Bytes> alone = m->Marshal(0, &in);
      if (!alone || *alone != want_in) ++failures;
      Input back;
      if (!m->Unmarshal(want_in, &back) || back.SigIndices != in.SigIndices) ++failures;
      const auto fields = c->GetSerializedFields(TypeOf<Holder>());
      if (!fields || fields->size() != 2) ++failures;
      // Looked up both before and after Kind<1>* is registered: the field lookup needs no
      // registration.
      if (!c->GetSerializedFields(TypeOf<Kind<1>>())) ++failures;
      // One thread registers, once, while the others keep marshalling. Since a single thread makes
      // both calls, Kind<1>* gets ID 1 and Kind<2>* ID 2 on each run.
      if (id == 0 && i == 100) {
        if (c->RegisterType(Any::Null<Kind<1>>())) ++failures;
        if (c->RegisterType(Any::Null<Kind<2>>())) ++failures;
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t) threads.emplace_back(worker, t);
  // The worker captures locals by reference, so the threads have to end before the count is read
  // and those locals go away.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  wrappers::Packer p;
  p.MaxSize = 4;
  ASSERT_FALSE(c->PackPrefix(p, TypeOf<Kind<2>*>()));
  EXPECT_EQ(p.Bytes, (Bytes{0, 0, 0, 2}));
}

}  // namespace
}  // namespace tev::linearcodec
