// Records whose serialized values are all flat are written and read by their
// compiled flat forms. A codec that keeps every record on the general walk is
// the reference: both must give the same bytes, the same errors (text and
// cause) and leave the input at the same place, for every value, limit and
// input, whichever leaves the codec's tags select.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/reflect/field.h"

namespace tev::reflectcodec {
namespace {

using Bytes = std::vector<std::uint8_t>;
using reflect::Any;
using reflect::Embedded;
using reflect::FieldOf;
using reflect::Fields;
using reflect::Marker;
using reflect::Type;
using reflect::TypeOf;

// No record here holds a value of any kind: every prefix is refused.
class NoTyper final : public TypeCodec {
 public:
  Error PackPrefix(wrappers::Packer&, const Type&) const override {
    return errors::New("no prefixes");
  }
  std::int64_t PrefixSize(const Type&) const override { return 4; }
  Result<Any> UnpackPrefix(wrappers::Unpacker&) const override {
    return std::unexpected(errors::New("no prefixes"));
  }
};

// A byte array that is all bytes, and one that holds more than its bytes.
struct Id5 : std::array<std::uint8_t, 5> {
  using reflect_array = std::array<std::uint8_t, 5>;
  static constexpr std::string_view kTypeName = "flat.Id5";
};
struct Tagged3 : std::array<std::uint8_t, 3> {
  using reflect_array = std::array<std::uint8_t, 3>;
  static constexpr std::string_view kTypeName = "flat.Tagged3";
  std::uint32_t note = 7;  // not part of its form
};

struct Owner {
  std::uint16_t Short = 0;
  std::vector<std::uint64_t> Longs;
  const Tagged3* ctx = nullptr;
  static constexpr std::string_view kTypeName = "flat.Owner";
  static constexpr auto Describe() {
    return Fields(
        Marker("IsNotState"), FieldOf<&Owner::Short>("Short", R"(serialize:"true" alt:"true")"),
        FieldOf<&Owner::Longs>("Longs", R"(serialize:"true")"), FieldOf<&Owner::ctx>("ctx"));
  }
};

// Every kind a flat form takes, directly, embedded and in a record held by
// value; some fields are selected by one tag key only, some by none.
struct AllFlat : Owner {
  bool Flag = false;
  std::int8_t Small = 0;
  std::int16_t Medium = 0;
  std::uint32_t Count = 0;
  std::int64_t Big = 0;
  std::array<std::uint8_t, 3> Raw{};
  Id5 One{};
  std::vector<std::uint32_t> Words;
  std::vector<std::int16_t> Halves;
  std::vector<std::int8_t> Tiny;
  std::vector<Id5> Ids;
  std::vector<Tagged3> Notes;
  std::vector<std::uint8_t> Unselected;  // a byte list, which no tag selects
  Owner Nested;
  static constexpr std::string_view kTypeName = "flat.AllFlat";
  static constexpr auto Describe() {
    return Fields(Marker("IsState"), FieldOf<&AllFlat::Flag>("Flag", R"(serialize:"true")"),
                  Embedded<AllFlat, Owner>("Owner", R"(serialize:"true" alt:"true")"),
                  FieldOf<&AllFlat::Small>("Small", R"(serialize:"true" alt:"true")"),
                  FieldOf<&AllFlat::Medium>("Medium", R"(alt:"true")"),
                  FieldOf<&AllFlat::Count>("Count", R"(serialize:"true")"),
                  FieldOf<&AllFlat::Big>("Big", R"(serialize:"true" alt:"true")"),
                  FieldOf<&AllFlat::Raw>("Raw", R"(serialize:"true")"),
                  FieldOf<&AllFlat::One>("One", R"(alt:"true")"),
                  FieldOf<&AllFlat::Words>("Words", R"(serialize:"true")"),
                  FieldOf<&AllFlat::Halves>("Halves", R"(serialize:"true" alt:"true")"),
                  FieldOf<&AllFlat::Tiny>("Tiny", R"(alt:"true")"),
                  FieldOf<&AllFlat::Ids>("Ids", R"(serialize:"true")"),
                  FieldOf<&AllFlat::Notes>("Notes", R"(serialize:"true" alt:"true")"),
                  FieldOf<&AllFlat::Unselected>("Unselected", R"(json:"unselected")"),
                  FieldOf<&AllFlat::Nested>("Nested", R"(serialize:"true" alt:"true")"));
  }
};

// Only a list: the shape of a credential.
struct FlatSigs {
  std::vector<std::array<std::uint8_t, 65>> List;
  static constexpr std::string_view kTypeName = "flat.Sigs";
  static constexpr auto Describe() {
    return Fields(FieldOf<&FlatSigs::List>("List", R"(serialize:"true")"));
  }
};

// A selected byte list is written as a byte list, by the walk.
struct WithBytes {
  std::vector<std::uint8_t> B;
  static constexpr std::string_view kTypeName = "flat.WithBytes";
  static constexpr auto Describe() {
    return Fields(FieldOf<&WithBytes::B>("B", R"(serialize:"true")"));
  }
};

template <class A>
A ArrayOf(std::uint8_t seed) {
  A a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(seed + 3 * i);
  return a;
}

// Lists longer and shorter than the ones copied element by element.
AllFlat Full(std::size_t n) {
  AllFlat v;
  v.Short = 0xA1B2;
  v.Flag = true;
  v.Small = -5;
  v.Medium = -300;
  v.Count = 0xDEADBEEF;
  v.Big = -0x123456789;
  v.Raw = {1, 2, 3};
  static_cast<std::array<std::uint8_t, 5>&>(v.One) = ArrayOf<std::array<std::uint8_t, 5>>(9);
  for (std::size_t i = 0; i < n; ++i) {
    v.Longs.push_back(0x0102030405060708ULL * (i + 1));
    v.Words.push_back(static_cast<std::uint32_t>(0x10203040U + i));
    v.Halves.push_back(static_cast<std::int16_t>(-7 * static_cast<int>(i)));
    v.Tiny.push_back(static_cast<std::int8_t>(static_cast<int>(i) - 64));
    Id5 id;
    static_cast<std::array<std::uint8_t, 5>&>(id) =
        ArrayOf<std::array<std::uint8_t, 5>>(static_cast<std::uint8_t>(i));
    v.Ids.push_back(id);
    Tagged3 t;
    static_cast<std::array<std::uint8_t, 3>&>(t) =
        ArrayOf<std::array<std::uint8_t, 3>>(static_cast<std::uint8_t>(0x80 + i));
    t.note = static_cast<std::uint32_t>(i);
    v.Notes.push_back(t);
    v.Nested.Longs.push_back(i);
  }
  v.Unselected = {1, 2, 3};
  v.Nested.Short = 0x0C0D;
  return v;
}

void ExpectSameError(const Error& got, const Error& want) {
  EXPECT_EQ(got.Text(), want.Text());
  const Error& cause = want.Causes().empty() ? want : want.Causes()[0];
  EXPECT_TRUE(errors::Is(got, cause)) << got << " / " << want;
}

// One codec with compiled flat forms and one without, for the same tags.
class FlatFormTest : public ::testing::Test {
 protected:
  NoTyper typer;

  struct Pair {
    std::unique_ptr<genericCodec> compiled;
    std::unique_ptr<genericCodec> walked;
  };
  Pair Codecs(const std::vector<std::string>& tags) {
    return {New(typer, tags, true), New(typer, tags, false)};
  }

  // `MarshalWithPrefix` at every limit around the value's size, repeatedly
  // (the first calls also fill the codecs' caches).
  template <class T>
  void ExpectSameWrites(const Pair& codecs, const T& value) {
    const Bytes prefix = {0xAB, 0xCD};
    const Result<Bytes> full = codecs.walked->MarshalWithPrefix(prefix, &value, 1 << 20);
    ASSERT_TRUE(full.has_value()) << full.error();
    const auto size = static_cast<std::int64_t>(full->size());
    for (const Bytes& p : {prefix, Bytes{}, Bytes{1, 2, 3}}) {
      const auto with_prefix = size - 2 + static_cast<std::int64_t>(p.size());
      for (const std::int64_t limit :
           {std::int64_t{-1}, std::int64_t{0}, std::int64_t{1}, std::int64_t{2}, with_prefix / 2,
            with_prefix - 1, with_prefix, with_prefix + 1}) {
        for (int round = 0; round < 3; ++round) {
          SCOPED_TRACE(testing::Message() << "prefix " << p.size() << " limit " << limit);
          const Result<Bytes> got = codecs.compiled->MarshalWithPrefix(p, &value, limit);
          const Result<Bytes> want = codecs.walked->MarshalWithPrefix(p, &value, limit);
          ASSERT_EQ(got.has_value(), want.has_value());
          if (want) {
            EXPECT_EQ(*got, *want);
          } else {
            ExpectSameError(got.error(), want.error());
          }
        }
      }
    }
    ASSERT_TRUE(codecs.compiled->HasCompiledForm(TypeOf<T>()));
    ASSERT_FALSE(codecs.walked->HasCompiledForm(TypeOf<T>()));
  }

  // `UnmarshalFrom` of `in`, from `offset`, into a fresh value, by unpackers
  // that hold `held` already (none by default).
  template <class T>
  void ExpectSameRead(const Pair& codecs, const Bytes& in, std::int64_t offset = 0,
                      const Error& held = {}) {
    T got{}, want{};
    wrappers::Unpacker a, b;
    a.Bytes = in;
    b.Bytes = in;
    a.Offset = b.Offset = offset;
    a.Err = b.Err = held;
    const Error got_err = codecs.compiled->UnmarshalFrom(a, &got);
    const Error want_err = codecs.walked->UnmarshalFrom(b, &want);
    ASSERT_EQ(static_cast<bool>(got_err), static_cast<bool>(want_err)) << got_err << want_err;
    if (want_err) {
      ExpectSameError(got_err, want_err);
      EXPECT_EQ(a.Offset, b.Offset);
      return;
    }
    EXPECT_EQ(a.Offset, b.Offset);
    const Result<Bytes> got_bytes = codecs.walked->MarshalWithPrefix({}, &got, 1 << 20);
    const Result<Bytes> want_bytes = codecs.walked->MarshalWithPrefix({}, &want, 1 << 20);
    ASSERT_TRUE(got_bytes.has_value() && want_bytes.has_value());
    EXPECT_EQ(*got_bytes, *want_bytes);
  }

  // The form of `value` read back whole, cut short at every length, with a
  // byte left over, from an offset, and with each byte changed to values that
  // make counts huge or booleans invalid.
  template <class T>
  void ExpectSameReads(const Pair& codecs, const T& value) {
    const Result<Bytes> form = codecs.walked->MarshalWithPrefix({}, &value, 1 << 20);
    ASSERT_TRUE(form.has_value()) << form.error();
    ExpectSameRead<T>(codecs, *form);
    for (std::size_t n = 0; n < form->size(); ++n) {
      SCOPED_TRACE(testing::Message() << "cut to " << n);
      ExpectSameRead<T>(codecs,
                        Bytes(form->begin(), form->begin() + static_cast<std::ptrdiff_t>(n)));
    }
    Bytes longer = *form;
    longer.push_back(0);
    ExpectSameRead<T>(codecs, longer);
    Bytes shifted = {9, 9, 9};
    shifted.insert(shifted.end(), form->begin(), form->end());
    ExpectSameRead<T>(codecs, shifted, 3);
    ExpectSameRead<T>(codecs, shifted, -1);
    ExpectSameRead<T>(codecs, shifted, static_cast<std::int64_t>(shifted.size()) + 1);
    // An unpacker that failed before reads nothing more, whole input or not.
    {
      SCOPED_TRACE("error held before");
      ExpectSameRead<T>(codecs, *form, 0, Error(wrappers::ErrInsufficientLength));
    }
    for (std::size_t i = 0; i < form->size(); ++i) {
      for (const std::uint8_t b : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "byte " << i << " = " << int{b});
        Bytes changed = *form;
        changed[i] = b;
        ExpectSameRead<T>(codecs, changed);
      }
    }
  }
};

TEST_F(FlatFormTest, EveryKindAndSelectionAgreesWithTheWalk) {
  const std::vector<std::vector<std::string>> selections = {
      {"serialize"}, {"alt"}, {"alt", "serialize"}, {"none"}};
  for (const auto& tags : selections) {
    SCOPED_TRACE(tags.front() + (tags.size() > 1 ? "+" : ""));
    const Pair codecs = Codecs(tags);
    for (const std::size_t n : {0, 1, 3, 8, 9, 20}) {
      SCOPED_TRACE(testing::Message() << n << " elements per list");
      const AllFlat value = Full(n);
      ExpectSameWrites(codecs, value);
      if (n <= 9) ExpectSameReads(codecs, value);
    }
  }
}

TEST_F(FlatFormTest, ListsAgreeWithTheWalk) {
  const Pair codecs = Codecs({"serialize"});
  for (const std::size_t n : {0, 1, 2, 8, 9, 40}) {
    SCOPED_TRACE(n);
    FlatSigs sigs;
    for (std::size_t i = 0; i < n; ++i) {
      sigs.List.push_back(ArrayOf<std::array<std::uint8_t, 65>>(static_cast<std::uint8_t>(i)));
    }
    ExpectSameWrites(codecs, sigs);
    if (n <= 9) ExpectSameReads(codecs, sigs);
  }
}

// Counts at and past the limit, and counts the bytes left cannot hold.
TEST_F(FlatFormTest, DeclaredCountsAgreeWithTheWalk) {
  const Pair codecs = Codecs({"serialize"});
  FlatSigs probe;
  ASSERT_TRUE(codecs.compiled->MarshalWithPrefix({}, &probe, 100).has_value());
  for (const std::uint32_t count : {0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU, 2U, 1U}) {
    for (const std::size_t extra : {0, 6, 65, 130}) {
      SCOPED_TRACE(testing::Message() << count << " declared, " << extra << " bytes after");
      Bytes in = {static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                  static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
      in.resize(4 + extra, 0x5A);
      ExpectSameRead<FlatSigs>(codecs, in);
    }
  }
  // The walk's own texts, to show what both give.
  FlatSigs out;
  wrappers::Unpacker u;
  const Bytes at_limit = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
  u.Bytes = at_limit;
  const Error err = codecs.compiled->UnmarshalFrom(u, &out);
  EXPECT_TRUE(errors::Is(err, wrappers::ErrInsufficientLength)) << err;
  EXPECT_EQ(err.Text(),
            "packer has insufficient length for input: 2147483647 elements declared, 6 bytes left");
}

TEST_F(FlatFormTest, OnlyFlatRecordsHaveCompiledForms) {
  const Pair codecs = Codecs({"serialize"});
  EXPECT_TRUE(codecs.compiled->HasCompiledForm(TypeOf<AllFlat>()));
  EXPECT_TRUE(codecs.compiled->HasCompiledForm(TypeOf<Owner>()));
  EXPECT_TRUE(codecs.compiled->HasCompiledForm(TypeOf<FlatSigs>()));
  EXPECT_FALSE(codecs.compiled->HasCompiledForm(TypeOf<WithBytes>()));
  EXPECT_FALSE(codecs.walked->HasCompiledForm(TypeOf<AllFlat>()));
}

}  // namespace
}  // namespace tev::reflectcodec
