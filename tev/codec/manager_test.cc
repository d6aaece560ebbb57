/*
 * Checks how a manager frames a codec's output: two big-endian version bytes, then the codec's own
 * form, under one size limit that counts both. Described records are written and read through
 * managers made by Limited, NewManager or NewDefaultManager, and a codec has to be registered
 * under a version before Marshal or Unmarshal can reach it. The error tests follow the order of
 * the manager's checks and use IsExactly to tell a bare sentinel from a wrapped one. Two small
 * codecs, StrayOffset and ThreeBytes, take the linear codec's place to show the manager's
 * behaviour when a codec misplaces the offset or can't tell its size.
 */
#include "tev/codec/manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/field.h"
#include "tev/utils/wrappers/packer.h"

namespace tev::codec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using reflect::Any;
using reflect::Embedded;
using reflect::FieldOf;
using reflect::Fields;

// A manager of a limit that `NewManager` takes (0 or more).
std::unique_ptr<Manager> Limited(std::int64_t max_size) {
  Result<std::unique_ptr<Manager>> made = NewManager(max_size);
  // Not fatal, since the function returns a value; a refused limit is reported and gives a null
  // manager, which callers would then dereference.
  EXPECT_TRUE(made.has_value()) << max_size;
  return made ? std::move(*made) : nullptr;
}

// Its form is a 4-byte count and four bytes per index, so n indices take 4 + 4n bytes.
struct Input {
  std::vector<std::uint32_t> SigIndices;
  static constexpr std::string_view kTypeName = "demo.Input";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Input::SigIndices>("SigIndices", R"(serialize:"true")"));
  }
};

// The base subobject comes first in memory and in brace initialization, but Describe lists Amt
// first, and that order decides the bytes: eight for the amount, then the inherited indices with
// nothing between them.
struct TransferInput : Input {
  std::uint64_t Amt = 0;
  static constexpr std::string_view kTypeName = "demo.TransferInput";
  static constexpr auto Describe() {
    return Fields(FieldOf<&TransferInput::Amt>("Amt", R"(serialize:"true")"),
                  Embedded<TransferInput, Input>("Input", R"(serialize:"true")"));
  }
};

// A 4-byte count and the raw bytes, which makes output sizes easy to choose: n bytes of data take
// 4 + n, plus 2 for the version.
struct Blob {
  std::vector<std::uint8_t> Data;
  static constexpr std::string_view kTypeName = "demo.Blob";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Blob::Data>("Data", R"(serialize:"true")"));
  }
};

// An output: an amount, then its owners' fields in place; markers and the
// untagged context write nothing.
struct Owners {
  std::uint64_t Locktime = 0;
  std::uint32_t Threshold = 0;
  std::vector<ids::ShortID> Addrs;
  const Blob* ctx = nullptr;
  static constexpr std::string_view kTypeName = "demo.Owners";
  // The order of this list is the order of the bytes: eight for Locktime, four for Threshold, a
  // 4-byte count, then 20 per address. Reordering it changes the form.
  static constexpr auto Describe() {
    return Fields(reflect::Marker("IsNotState"),
                  FieldOf<&Owners::Locktime>("Locktime", R"(serialize:"true" json:"locktime")"),
                  FieldOf<&Owners::Threshold>("Threshold", R"(serialize:"true" json:"threshold")"),
                  FieldOf<&Owners::Addrs>("Addrs", R"(serialize:"true" json:"addresses")"),
                  FieldOf<&Owners::ctx>("ctx"));
  }
};

// Without addresses the form is 8 + 8 + 4 + 4 = 24 bytes, and each address adds 20.
struct TransferOutput : Owners {
  std::uint64_t Amt = 0;
  static constexpr std::string_view kTypeName = "demo.TransferOutput";
  static constexpr auto Describe() {
    return Fields(reflect::Marker("IsState"),
                  FieldOf<&TransferOutput::Amt>("Amt", R"(serialize:"true" json:"amount")"),
                  Embedded<TransferOutput, Owners>("OutputOwners", R"(serialize:"true")"));
  }
};

// Stricter than errors::Is, which also accepts an error that wraps the sentinel. Use it where the
// manager has to return the sentinel itself, with no text added.
bool IsExactly(const Error& err, const errors::Sentinel& s) {
  return err.Identity() == Error(s).Identity();
}

TEST(ManagerTest, RegisterCodec) {
  const Blob four_bytes{{1, 2, 3, 4}};
  const auto m = NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  // A different codec object under the same version is refused too: the version is the key, not
  // the codec.
  const Error dup = m->RegisterCodec(0, linearcodec::NewDefault());
  EXPECT_TRUE(IsExactly(dup, ErrDuplicatedVersion)) << dup;
  EXPECT_EQ(dup.Text(), "duplicated codec version");
  EXPECT_FALSE(m->RegisterCodec(1, linearcodec::NewDefault()));

  // A null codec is refused, and the version stays free for a real one.
  EXPECT_EQ(m->RegisterCodec(2, nullptr).Identity(), Error(errNilCodec).Identity());
  // The second attempt gives the same error and not ErrDuplicatedVersion, because the null check
  // returns before the table is touched.
  EXPECT_EQ(m->RegisterCodec(2, nullptr).Text(), "can't register a nil codec");
  // The refused registrations published nothing, so the lookup still finds no codec under 2.
  EXPECT_TRUE(IsExactly(m->Marshal(2, &four_bytes).error(), ErrUnknownVersion));
  ASSERT_FALSE(m->RegisterCodec(2, linearcodec::NewDefault()));
  // Version 2, count 4, then the data.
  EXPECT_EQ(m->Marshal(2, &four_bytes).value(), (Bytes{0, 2, 0, 0, 0, 4, 1, 2, 3, 4}));
}

TEST(ManagerTest, MarshalWritesVersionThenForm) {
  // The inner braces fill the Input base with indices 3 and 7; the last initializer is Amt.
  const TransferInput in{{{3, 7}}, 123456789};
  // Two version bytes, the amount 123456789 as 0x075BCD15 in eight bytes, the count 2, then 3 and
  // 7 in four bytes each: 22 bytes.
  const Bytes want = {0, 0, 0, 0, 0, 0, 0x07, 0x5B, 0xCD, 0x15, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 7};

  const auto m = NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  // 258 is 0x0102. Its two bytes differ, so a swapped byte order would show, which version 0 can't
  // reveal.
  ASSERT_FALSE(m->RegisterCodec(258, linearcodec::NewDefault()));
  const Result<Bytes> got = m->Marshal(0, &in);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, want);
  EXPECT_EQ(m->Marshal(0, &in).value(), want);  // the same bytes every time

  const Result<Bytes> v258 = m->Marshal(258, &in);
  ASSERT_TRUE(v258.has_value());
  EXPECT_EQ((*v258)[0], 0x01);
  EXPECT_EQ((*v258)[1], 0x02);
  // Past the version the bytes are the same, since both versions are served by default codecs with
  // the same layout rules.
  EXPECT_EQ(Bytes(v258->begin() + 2, v258->end()), Bytes(want.begin() + 2, want.end()));
}

TEST(ManagerTest, OutputWithTwoAddresses) {
  const ids::ShortID a(std::array<std::uint8_t, 20>{0x51, 0x02, 0x5C, 0x61, 0xFB, 0xCF, 0xC0,
                                                    0x78, 0xF6, 0x93, 0x34, 0xF8, 0x34, 0xBE,
                                                    0x6D, 0xD2, 0x6D, 0x55, 0xA9, 0x55});
  const ids::ShortID b(std::array<std::uint8_t, 20>{0xC3, 0x34, 0x41, 0x28, 0xE0, 0x60, 0x12,
                                                    0x8E, 0xDE, 0x35, 0x23, 0xA2, 0x4A, 0x46,
                                                    0x1C, 0x89, 0x43, 0xAB, 0x08, 0x59});
  TransferOutput out;
  // The members are set in a different order from Describe's at no cost: assignment order has no
  // effect on the form.
  out.Amt = 12345;
  out.Locktime = 54321;
  out.Threshold = 1;
  out.Addrs = {a, b};

  // Version 0, amount 0x3039 (12345), locktime 0xD431 (54321), threshold 1 and address count 2
  // make 2 + 8 + 8 + 4 + 4 = 26 bytes.
  Bytes want = {0, 0, 0, 0,    0,    0, 0, 0, 0x30, 0x39, 0, 0, 0,
                0, 0, 0, 0xD4, 0x31, 0, 0, 0, 1,    0,    0, 0, 2};
  // Addresses follow in list order without a length of their own, so two add 40 bytes and bring
  // the total to 66.
  want.insert(want.end(), a.begin(), a.end());
  want.insert(want.end(), b.begin(), b.end());
  ASSERT_EQ(want.size(), 66u);

  const auto m = NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  EXPECT_EQ(m->Marshal(0, &out).value(), want);
}

TEST(ManagerTest, MarshalErrors) {
  const auto m = NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  const TransferInput in{{{1}}, 1};

  // The value is valid, so the missing version is what stops the call.
  EXPECT_TRUE(IsExactly(m->Marshal(1, &in).error(), ErrUnknownVersion));
  EXPECT_EQ(m->Marshal(1, &in).error().Text(), "unknown codec version");
  // Nothing is refused before the version is looked up.
  EXPECT_TRUE(IsExactly(m->Marshal(1, Any()).error(), ErrMarshalNil));
  EXPECT_TRUE(IsExactly(m->Marshal(0, Any()).error(), ErrMarshalNil));
  // A typed null reference counts as holding nothing, just like an empty Any, although it does
  // name a type.
  EXPECT_TRUE(IsExactly(m->Marshal(0, Any::Null<TransferInput>()).error(), ErrMarshalNil));
}

TEST(ManagerTest, MaxSizeIncludesVersion) {
  // Exactly the version, the count and four bytes of data: 2 + 4 + 4.
  const auto m = Limited(10);
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  const Blob four{{1, 2, 3, 4}};  // 8 bytes: count and data
  const Blob five{{1, 2, 3, 4, 5}};

  const Result<Bytes> fits = m->Marshal(0, &four);
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(*fits, (Bytes{0, 0, 0, 0, 0, 4, 1, 2, 3, 4}));

  // Five bytes of data need 11, one over the limit. The codec's error comes back unchanged, which
  // is why IsExactly holds.
  const Error too_long = m->Marshal(0, &five).error();
  EXPECT_TRUE(IsExactly(too_long, wrappers::ErrInsufficientLength)) << too_long;
  EXPECT_EQ(too_long.Text(), "packer has insufficient length for input");

  // Too small for the version itself. Marshal returns before it calls the codec, so the error is
  // ErrCantPackVersion and not the packer's.
  const auto tiny = Limited(1);
  ASSERT_FALSE(tiny->RegisterCodec(0, linearcodec::NewDefault()));
  const Error version = tiny->Marshal(0, &four).error();
  EXPECT_TRUE(IsExactly(version, ErrCantPackVersion)) << version;
  EXPECT_FALSE(errors::Is(version, wrappers::ErrInsufficientLength));
}

// The one described field has no serialize tag, so the form is empty and the whole output is the
// version.
struct NoFields {
  std::uint8_t Hidden = 0;
  static constexpr std::string_view kTypeName = "demo.NoFields";
  static constexpr auto Describe() {
    return Fields(FieldOf<&NoFields::Hidden>("Hidden", R"(json:"hidden")"));
  }
};

// The limit counts the version, exactly, every time a record kind is
// written, including the times its cached layout writes it directly.
TEST(ManagerTest, MaxSizeBoundaryIsExact) {
  // The count and three indices: 4 + 3 * 4.
  const Input in{{1, 2, 3}};  // 16 bytes
  const NoFields empty;       // nothing
  // The output needs 18 bytes with the version, so these limits are one short, exact and one to
  // spare.
  for (const std::int64_t limit : {17, 18, 19}) {
    SCOPED_TRACE(limit);
    const auto m = Limited(limit);
    ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
    // Repeats on one manager and codec, so later rounds write a record kind that has been written
    // before.
    for (int round = 0; round < 3; ++round) {
      const Result<Bytes> got = m->Marshal(0, &in);
      if (limit >= 18) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->size(), 18u);
        Input back;
        EXPECT_TRUE(m->Unmarshal(*got, &back).has_value());
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_TRUE(IsExactly(got.error(), wrappers::ErrInsufficientLength)) << got.error();
      }
    }
  }
  // Exactly the version's two bytes.
  const auto two = Limited(2);
  ASSERT_FALSE(two->RegisterCodec(0, linearcodec::NewDefault()));
  for (int round = 0; round < 2; ++round) {
    const Result<Bytes> got = two->Marshal(0, &empty);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, (Bytes{0, 0}));
    NoFields back;
    // The value returned is the version that was read, here 0; an empty form after it is a
    // complete input.
    EXPECT_EQ(two->Unmarshal(*got, &back).value(), 0);
  }
  // The record adds no bytes, but the version alone needs two.
  const auto one = Limited(1);
  ASSERT_FALSE(one->RegisterCodec(0, linearcodec::NewDefault()));
  EXPECT_TRUE(IsExactly(one->Marshal(0, &empty).error(), ErrCantPackVersion));
}

// A negative limit could be met by nothing; it is refused when the manager
// is made rather than read as 0 or as a huge unsigned number.
TEST(ManagerTest, NegativeLimitIsRefused) {
  // Includes the smallest 64-bit value, whose negation doesn't fit in the type, so a check that
  // negated the limit would go wrong there.
  for (const std::int64_t limit :
       {std::int64_t{-1}, std::int64_t{-2}, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(limit);
    const Result<std::unique_ptr<Manager>> made = NewManager(limit);
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(IsExactly(made.error(), errNegativeMaxSize)) << made.error();
  }
  // Zero is the smallest limit accepted. Such a manager can be made and takes registrations, yet
  // no output fits in it.
  const Result<std::unique_ptr<Manager>> zero = NewManager(0);
  ASSERT_TRUE(zero.has_value()) << zero.error();
  ASSERT_FALSE((*zero)->RegisterCodec(0, linearcodec::NewDefault()));
  const NoFields empty;
  EXPECT_TRUE(IsExactly((*zero)->Marshal(0, &empty).error(), ErrCantPackVersion));
  NoFields back;
  // Two bytes are more than 0, so the size check refuses the input before its version is looked
  // at.
  EXPECT_TRUE(IsExactly((*zero)->Unmarshal(Bytes{0, 0}, &back).error(), ErrMaxSizeExceeded));
}

TEST(ManagerTest, UnmarshalReadsVersionThenForm) {
  const auto m = NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  ASSERT_FALSE(m->RegisterCodec(258, linearcodec::NewDefault()));
  // 1 2 is version 258; then come the amount 123456789, the count 2 and the indices 3 and 7.
  const Bytes bytes = {1, 2, 0, 0, 0, 0, 0x07, 0x5B, 0xCD, 0x15, 0,
                       0, 0, 2, 0, 0, 0, 3,    0,    0,    0,    7};
  TransferInput in;
  const Result<std::uint16_t> version = m->Unmarshal(bytes, &in);
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, 258);
  EXPECT_EQ(in.Amt, 123456789u);
  EXPECT_EQ(in.SigIndices, (std::vector<std::uint32_t>{3, 7}));
}

// The checks in their order: each row fails the check under test and passes
// every earlier one.
TEST(ManagerTest, UnmarshalErrors) {
  // Used after the loop, with the same limit that rows have by default; each row makes a manager
  // of its own.
  const auto m = Limited(24);
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  // Amount 1 and one index, 9: 2 + 8 + 4 + 4 = 18 bytes. Rows derived from it stay below the
  // default limit of 24, so the size check lets them through.
  const Bytes good = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9};
  struct Case {
    const char* name;
    Bytes input;
    // Passes a target that holds nothing instead of the record.
    bool null_target;
    const errors::Sentinel* want;
    bool exactly;             // the sentinel itself, not wrapped
    // Rows about the size check override it. With a limit of 0, one byte is already too long,
    // while an empty input passes that check and fails on the version.
    std::int64_t limit = 24;  // the manager's
  };
  const Case cases[] = {
      {"nil target before anything", Bytes(30), true, &ErrUnmarshalNil, true},
      {"longer than the maximum", Bytes(25), false, &ErrMaxSizeExceeded, true},
      {"empty", {}, false, &ErrCantUnpackVersion, true},
      {"one byte", {0}, false, &ErrCantUnpackVersion, true},
      // Too long and too short at once: the size is checked first.
      {"one byte over a limit of 0", {0}, false, &ErrMaxSizeExceeded, true, 0},
      {"empty under a limit of 0", {}, false, &ErrCantUnpackVersion, true, 0},
      {"one byte under a limit of 1", {0}, false, &ErrCantUnpackVersion, true, 1},
      {"unknown version", {0, 1, 0, 0}, false, &ErrUnknownVersion, true},
      {"short form", Bytes(good.begin(), good.end() - 1), false, &wrappers::ErrInsufficientLength,
       false},
      {"bytes left over",
       [&] {
         // 19 bytes still fit the limit, so the whole value is read before the extra byte is
         // noticed.
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       false, &ErrExtraSpace, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto limited = Limited(c.limit);
    ASSERT_FALSE(limited->RegisterCodec(0, linearcodec::NewDefault()));
    // A new record for each row, because a failed read may leave its target partly filled.
    TransferInput in;
    const Result<std::uint16_t> got =
        limited->Unmarshal(c.input, c.null_target ? reflect::Target() : reflect::Target(&in));
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
    // The short form and the leftover byte give errors that carry details around the sentinel, so
    // for those errors::Is is the strongest check that holds.
    if (c.exactly) {
      EXPECT_TRUE(IsExactly(got.error(), *c.want)) << got.error();
    }
  }
  TransferInput in;
  // The unmodified input reads, so the rows derived from it fail because of their change alone.
  EXPECT_EQ(m->Unmarshal(good, &in).value(), 0);
  // Version, amount and a count of 0 end after 14 bytes, which leaves the 5 as the one byte too
  // many.
  const Result<std::uint16_t> extra =
      m->Unmarshal(Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5}, &in);
  EXPECT_EQ(extra.error().Text(), "trailing bytes after the value: 1 of 15 bytes left");
}

// A record that holds a value of any kind after a number of its own.
struct Holder {
  std::uint32_t Before = 0;
  // On reading, the 4-byte ID in the input decides which registered type is made here, so an ID
  // without a type stops the read at the ID.
  Any Held;
  static constexpr std::string_view kTypeName = "demo.Holder";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Holder::Before>("Before", R"(serialize:"true")"),
                  FieldOf<&Holder::Held>("Held", R"(serialize:"true")"));
  }
};

// Two bytes for Tag, then one for On. In an input the boolean is byte 4, after the version and
// Tag, so refusing a value of 2 there leaves the offset at 5, just past it.
struct Flag {
  std::uint16_t Tag = 0;
  bool On = false;
  static constexpr std::string_view kTypeName = "demo.Flag";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Flag::Tag>("Tag", R"(serialize:"true")"),
                  FieldOf<&Flag::On>("On", R"(serialize:"true")"));
  }
};

// Where reading stopped, for each kind of refusal: the read that ran short,
// the count or type ID refused, the first byte left over. Every row gives the
// same error, by value and text, through both overloads.
TEST(ManagerTest, UnmarshalReportsWhereItStopped) {
  // One codec serves the managers of all rows, so the type IDs registered here hold for each of
  // them.
  const auto codec = linearcodec::NewDefault();
  ASSERT_FALSE(codec->RegisterType(Any::Null<TransferInput>()));  // type ID 0
  ASSERT_FALSE(codec->RegisterType(Any::Null<Holder>()));         // type ID 1
  // A TransferInput: the version, the amount (1), one signature index (9).
  const Bytes good = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 9};
  // Selects the target of a row. Reading into an Any expects a type ID after the version, while a
  // record of known type starts with its first field.
  enum class Into { kTransferInput, kAny, kFlag, kNothing };
  struct Case {
    const char* name;
    Bytes input;
    Into into;
    const errors::Sentinel* want;  // nullptr: it reads
    // Counted from the start of the input, version included, so a value's first byte is at 2.
    std::int64_t offset;
  };
  // The read into an Any ends at 26: version to 2, ID 1 to 6, Before to 10, held ID 0 to 14,
  // amount to 22, count 0 to 26. In the row whose last element is one byte short, the count of 1
  // needs four bytes and three are left, so the count itself is refused, at 10 and not at 14.
  const Case cases[] = {
      {"read", good, Into::kTransferInput, nullptr, 18},
      {"read into a value of any kind",
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0},
       Into::kAny,
       nullptr,
       26},
      // Refused before anything is read: where the version is.
      {"nil target", good, Into::kNothing, &ErrUnmarshalNil, 0},
      {"longer than the maximum", Bytes(65), Into::kTransferInput, &ErrMaxSizeExceeded, 0},
      {"no version", {0}, Into::kTransferInput, &ErrCantUnpackVersion, 0},
      {"unknown version",
       {0, 7, 0, 0, 0, 0, 0, 0, 0, 0},
       Into::kTransferInput,
       &ErrUnknownVersion,
       0},
      // A read that ran short: where it began.
      {"short amount", {0, 0, 0, 0, 0}, Into::kTransferInput, &wrappers::ErrInsufficientLength, 2},
      {"short count",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
       Into::kTransferInput,
       &wrappers::ErrInsufficientLength,
       10},
      {"short type ID", {0, 0, 0, 0}, Into::kAny, &wrappers::ErrInsufficientLength, 2},
      {"short type ID inside a record",
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0},
       Into::kAny,
       &wrappers::ErrInsufficientLength,
       10},
      {"short record after its type ID",
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       Into::kAny,
       &wrappers::ErrInsufficientLength,
       6},
      // A count refused: where the count begins.
      {"count the bytes left cannot hold",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 9},
       Into::kTransferInput,
       &wrappers::ErrInsufficientLength,
       10},
      {"last element one byte short", Bytes(good.begin(), good.end() - 1), Into::kTransferInput,
       &wrappers::ErrInsufficientLength, 10},
      {"count over the limit",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 9},
       Into::kTransferInput,
       &ErrMaxSliceLenExceeded,
       10},
      // A type ID that names nothing: where the ID begins.
      {"unknown type ID", {0, 0, 0, 0, 0, 9, 0, 0}, Into::kAny, &ErrUnknownTypeID, 2},
      {"unknown type ID inside a record",
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0},
       Into::kAny,
       &ErrUnknownTypeID,
       10},
      // Bytes left over: where they begin.
      {"one byte left over",
       [&] {
         // The value ends after 18 bytes, so the added byte sits at offset 18.
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       Into::kTransferInput, &ErrExtraSpace, 18},
      // Any other refusal: just past the part refused.
      {"boolean byte 02", {0, 0, 0, 5, 2}, Into::kFlag, &wrappers::errBadBool, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One less than the row of 65 bytes, which is therefore over the limit by a single byte.
    const auto m = Limited(64);
    ASSERT_FALSE(m->RegisterCodec(0, codec));
    TransferInput in;
    Any any;
    Flag flag;
    // Points at one of the three locals above, which have to outlive both reads below.
    const reflect::Target target = c.into == Into::kTransferInput ? reflect::Target(&in)
                                   : c.into == Into::kAny         ? reflect::Target(&any)
                                   : c.into == Into::kFlag        ? reflect::Target(&flag)
                                                                  : reflect::Target();
    // A value that Unmarshal never reports, so the check also proves that the offset is written
    // when the input is refused before anything is read.
    std::int64_t offset = -1;
    const Result<std::uint16_t> got = m->Unmarshal(c.input, target, offset);
    // Checked before the success rows leave the loop body, since they have an offset to meet as
    // well: the input's full size.
    EXPECT_EQ(offset, c.offset);
    // Reads into the same target again, whatever the first read left there; just the outcome and
    // the error text are compared.
    const Result<std::uint16_t> plain = m->Unmarshal(c.input, target);
    if (c.want == nullptr) {
      EXPECT_TRUE(got.has_value()) << got.error();
      EXPECT_TRUE(plain.has_value()) << plain.error();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(errors::Is(got.error(), *c.want)) << got.error();
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().Text(), got.error().Text());
  }
}

// A codec of a host's own that leaves the offset outside the input when it
// fails: the offset reported is kept within the input, after the version.
class StrayOffset final : public Codec {
 public:
  explicit StrayOffset(std::int64_t at) : at_(at) {}
  // Writing is not what this codec is for: it packs nothing, reports success and gives a matching
  // size of 0.
  Error MarshalInto(const reflect::Any&, wrappers::Packer&) const override { return {}; }
  Result<std::int64_t> Size(const reflect::Any&) const override { return 0; }
  Error UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target&) const override {
    // Overwrites the position the manager set after the version and then fails, so the manager has
    // to cope with whatever number is left.
    p.Offset = at_;
    return errors::New("refused");
  }

 private:
  std::int64_t at_;
};

TEST(ManagerTest, UnmarshalOffsetStaysWithinTheInput) {
  // Version 1 and three more bytes. With a length of 5, a reported offset has to lie between 2 and
  // 5.
  const Bytes input = {0, 1, 5, 5, 5};
  // Each pair is the offset left behind and the one expected: -3 and 0 are raised to 2, 4 is kept,
  // and 99 is lowered to 5.
  for (const auto& [left_at, want] :
       {std::pair<std::int64_t, std::int64_t>{-3, 2}, {0, 2}, {4, 4}, {99, 5}}) {
    SCOPED_TRACE(left_at);
    const auto m = NewDefaultManager();
    ASSERT_FALSE(m->RegisterCodec(1, std::make_shared<StrayOffset>(left_at)));
    // Stays untouched by this codec, but has to be there: a target that holds nothing would be
    // refused before the codec is called.
    NoFields target;
    std::int64_t offset = -1;
    EXPECT_FALSE(m->Unmarshal(input, &target, offset).has_value());
    EXPECT_EQ(offset, want);
  }
}

// A codec of its own, which writes three bytes for anything and may or may
// not know their number in advance.
class ThreeBytes final : public Codec {
 public:
  explicit ThreeBytes(bool knows_size) : knows_size_(knows_size) {}
  Error MarshalInto(const reflect::Any& value, wrappers::Packer& p) const override {
    // A codec keeps its own null check, since it can be called without a manager in front of it.
    if (value.HoldsNothing()) return ErrMarshalNil;
    // The packer enforces the size limit and records a failure in Err, which the next line passes
    // on.
    p.PackFixedBytes(Bytes{7, 8, 9});
    return p.Err;
  }
  // Either answer has to lead to the same bytes and the same errors from Marshal; a failure here
  // must not become a failure to write.
  Result<std::int64_t> Size(const reflect::Any&) const override {
    if (!knows_size_) return std::unexpected(errors::New("size unknown"));
    return 3;
  }
  // Reads the three bytes back, refusing any others.
  Error UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target& target) const override {
    if (target.HoldsNothing()) return ErrUnmarshalNil;
    const std::span<const std::uint8_t> got = p.UnpackFixedBytes(3);
    // Has to come before the comparison: after a short read the bytes are not the three expected,
    // and the packer's own error would be replaced by a less exact one.
    if (p.Errored()) return p.Err;
    if (Bytes(got.begin(), got.end()) != Bytes{7, 8, 9}) return errors::New("not three bytes");
    return {};
  }

 private:
  bool knows_size_;
};

TEST(ManagerTest, AnyCodec) {
  const Blob value;
  for (const bool knows_size : {true, false}) {
    SCOPED_TRACE(knows_size);
    // The version and the three bytes fill this limit exactly.
    const auto m = Limited(5);
    ASSERT_FALSE(m->RegisterCodec(3, std::make_shared<ThreeBytes>(knows_size)));
    EXPECT_EQ(m->Marshal(3, &value).value(), (Bytes{0, 3, 7, 8, 9}));

    // Its type doesn't matter, because the codec compares the input and stores nothing in the
    // target.
    NoFields target;
    EXPECT_EQ(m->Unmarshal(Bytes{0, 3, 7, 8, 9}, &target).value(), 3);
    // The last byte is 8 where 9 is expected, so the codec itself refuses an input of the right
    // length.
    EXPECT_FALSE(m->Unmarshal(Bytes{0, 3, 7, 8, 8}, &target).has_value());

    // One byte short of the five needed. The version fits, so the error is the packer's and not
    // ErrCantPackVersion, whether or not the size was known beforehand.
    const auto small = Limited(4);
    ASSERT_FALSE(small->RegisterCodec(3, std::make_shared<ThreeBytes>(knows_size)));
    EXPECT_TRUE(IsExactly(small->Marshal(3, &value).error(), wrappers::ErrInsufficientLength));
  }
}

TEST(ManagerTest, OutputLargerThanInitialBuffer) {
  const auto m = NewDefaultManager();
  ASSERT_FALSE(m->RegisterCodec(0, linearcodec::NewDefault()));
  Blob big;
  big.Data.resize(1000);
  // The cast keeps the low eight bits, so the pattern repeats every 256 bytes: index 255 holds 255
  // and index 256 holds 0.
  for (std::size_t i = 0; i < big.Data.size(); ++i) big.Data[i] = static_cast<std::uint8_t>(i);
  const Result<Bytes> got = m->Marshal(0, &big);
  ASSERT_TRUE(got.has_value());
  // Two bytes of version, four of count and 1000 of data.
  ASSERT_EQ(got->size(), 1006u);
  // The count takes bytes 2 to 5. 1000 is 0x03E8, so its nonzero bytes are the last two, at 4 and
  // 5.
  EXPECT_EQ((*got)[4], 0x03);
  EXPECT_EQ((*got)[5], 0xE8);
  // Compares the data in full, so bytes lost or moved while the output grew would show.
  EXPECT_EQ(Bytes(got->begin() + 6, got->end()), big.Data);
}

}  // namespace
}  // namespace tev::codec
