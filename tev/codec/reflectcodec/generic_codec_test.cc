/*
 * Checks the reflection codec against bytes spelled out by hand, in both directions: values are
 * written and compared, then the expected bytes are read into new values and written again. Small
 * records at the top declare their fields through Describe, and those declarations drive the
 * codec. The fixture holds one codec and the prefix table it asks, and its helpers wrap packers
 * and unpackers so that a successful write is also compared with Size. Tests that hold values of
 * any kind must register their types in the table before writing. Later tests cover limits,
 * nesting, repeated calls and the choice of tagged fields.
 */
#include "tev/codec/reflectcodec/generic_codec.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tev/codec/errors.h"
#include "tev/reflect/field.h"

namespace tev::reflectcodec {
namespace node_test {

using reflect::FieldOf;
using reflect::Fields;

// A record that refers to itself. Its descriptor is named right after the
// record, so that GCC builds it from the record's side: built first from the
// reference's side, the record's declaration would be evaluated while it is
// still being instantiated.
struct RawNode {
  std::uint8_t V = 0;
  // Borrowed, not owned. A null here ends a chain, but the codec cannot write a null reference, so
  // even a short chain ends in ErrMarshalNil rather than in success.
  const RawNode* Next = nullptr;
  static constexpr std::string_view kTypeName = "demo.Node";
  static constexpr auto Describe() {
    return reflect::Fields(reflect::FieldOf<&RawNode::V>("V", R"(serialize:"true")"),
                           reflect::FieldOf<&RawNode::Next>("Next", R"(serialize:"true")"));
  }
};
[[maybe_unused]] const reflect::Type& kNodeType = reflect::TypeOf<RawNode>();

// Starts a chain from a reference field, so that the first RawNode is already reached through a
// reference inside a record.
struct NodeList {
  const RawNode* Head = nullptr;
  static constexpr std::string_view kTypeName = "demo.NodeList";
  static constexpr auto Describe() {
    return Fields(FieldOf<&NodeList::Head>("Head", R"(serialize:"true")"));
  }
};

}  // namespace node_test

namespace {

using Bytes = std::vector<std::uint8_t>;
using reflect::Any;
using reflect::Embedded;
using reflect::FieldOf;
using reflect::Fields;
using reflect::Marker;
using reflect::Type;
using reflect::TypeOf;

// Prefixes are the IDs of a fixed table; anything else is refused.
class TableTyper final : public TypeCodec {
 public:
  // Keyed by the address of the type's descriptor, not by its name. A held pointer has the
  // descriptor of the pointer type, so tests register TypeOf<L*>() and not TypeOf<L>(). Tests may
  // fill this after the codec is built, because the codec keeps a reference to the typer.
  std::map<const Type*, std::uint32_t> ids;
  Error PackPrefix(wrappers::Packer& p, const Type& type) const override {
    const auto it = ids.find(&type);
    if (it == ids.end()) return errors::New("no prefix for " + std::string(type.name));
    // PackInt reports a full packer through p.Err, so that error is what the function returns: a
    // write that ran out of room must not look like success.
    p.PackInt(it->second);
    return p.Err;
  }
  // Must equal what PackPrefix writes, one 4-byte integer; otherwise Size would disagree with
  // MarshalInto, which the Marshal helper checks. It gives 4 for unregistered types too, whose
  // refusal comes from PackPrefix.
  std::int64_t PrefixSize(const Type&) const override { return 4; }
  Result<Any> UnpackPrefix(wrappers::Unpacker& p) const override {
    const std::uint32_t id = p.UnpackInt();
    // Checked before the table is searched, since the number returned by a read that ran short is
    // no prefix and could match an entry by chance.
    if (p.Errored()) return std::unexpected(p.Err);
    // The table maps types to IDs, so going from ID to type is a linear search. IDs should be
    // unique: if two types shared one, the order of their descriptors' addresses would decide
    // which is tried first.
    for (const auto& [type, known] : ids) {
      if (known != id) continue;
      // Any::Make reports the new object through this pointer. If it stays null nothing was made,
      // and the search goes on until it ends in the "no type" error.
      void* object = nullptr;
      Any made = Any::Make(*type, object);
      if (object != nullptr) return made;
    }
    return std::unexpected(errors::New("no type for " + std::to_string(id)));
  }
};

// A fixed-width number followed by a list: 8 bytes, then a 4-byte count, then 4 bytes an element.
// With two indices that is 8 + 4 + 8 = 20 bytes.
struct Amounts {
  std::uint64_t Amt = 0;
  std::vector<std::uint32_t> Indices;
  static constexpr std::string_view kTypeName = "demo.Amounts";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Amounts::Amt>("Amt", R"(serialize:"true")"),
                  FieldOf<&Amounts::Indices>("Indices", R"(serialize:"true")"));
  }
};

// The elements are fixed arrays, written without a count of their own, so two of them take 4 + 2 *
// 65 = 134 bytes.
struct Sigs {
  std::vector<std::array<std::uint8_t, 65>> List;
  static constexpr std::string_view kTypeName = "demo.Sigs";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Sigs::List>("List", R"(serialize:"true")"));
  }
};

// Its one field lacks the serialize tag, so a value writes no bytes at all. That makes a non-empty
// list of these a refused value, while an empty list is still written as a zero count.
struct NoFields {
  std::uint8_t Hidden = 9;
  static constexpr std::string_view kTypeName = "demo.NoFields";
  static constexpr auto Describe() {
    return Fields(FieldOf<&NoFields::Hidden>("Hidden", R"(json:"hidden")"));
  }
};

// Fixed-width fields of different widths, then a text. The fixed part is 1 + 1 + 2 + 4 + 8 + 2 =
// 18 bytes and the text adds its 2-byte length and its bytes, so "abc" gives 23 in all.
struct Scalars {
  bool B = false;
  std::int8_t I8 = 0;
  std::int16_t I16 = 0;
  std::int32_t I32 = 0;
  std::int64_t I64 = 0;
  std::uint16_t U16 = 0;
  std::string S;
  static constexpr std::string_view kTypeName = "demo.Scalars";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Scalars::B>("B", R"(serialize:"true")"),
                  FieldOf<&Scalars::I8>("I8", R"(serialize:"true")"),
                  FieldOf<&Scalars::I16>("I16", R"(serialize:"true")"),
                  FieldOf<&Scalars::I32>("I32", R"(serialize:"true")"),
                  FieldOf<&Scalars::I64>("I64", R"(serialize:"true")"),
                  FieldOf<&Scalars::U16>("U16", R"(serialize:"true")"),
                  FieldOf<&Scalars::S>("S", R"(serialize:"true")"));
  }
};

// An owner record and one that embeds it, with markers, untagged fields and
// tags that do not say "true".
struct Owners {
  std::uint64_t Locktime = 0;
  std::uint32_t Threshold = 0;
  // Untagged and left null. Writing an Output succeeds all the same, which shows that an untagged
  // reference is not followed; a tagged one would fail with ErrMarshalNil.
  const NoFields* ctx = nullptr;
  static constexpr std::string_view kTypeName = "demo.Owners";
  static constexpr auto Describe() {
    return Fields(Marker("IsNotState"),
                  FieldOf<&Owners::Locktime>("Locktime", R"(serialize:"true" json:"locktime")"),
                  FieldOf<&Owners::Threshold>("Threshold", R"(serialize:"true" json:"threshold")"),
                  FieldOf<&Owners::ctx>("ctx"));
  }
};

// Its own field is tagged, but Output embeds it without a tag. The tag on the embedding decides,
// so Tagged stays out of an Output's bytes.
struct Hidden {
  std::uint32_t Tagged = 0;
  static constexpr std::string_view kTypeName = "demo.Hidden";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Hidden::Tagged>("Tagged", R"(serialize:"true")"));
  }
};

// Describe, not the memory layout, sets the order: Amt is written first although the Owners base
// lies before it in memory. The result is 8 bytes of Amt, 8 of Locktime and 4 of Threshold. The
// marker takes position 0 in the declaration, so the serialized positions are 1 and 2.
struct Output : Owners, Hidden {
  std::uint64_t Amt = 0;
  std::uint8_t Off = 0;
  std::uint8_t Json = 0;
  std::uint8_t Yes = 0;
  static constexpr std::string_view kTypeName = "demo.Output";
  static constexpr auto Describe() {
    return Fields(Marker("IsState"), FieldOf<&Output::Amt>("Amt", R"(serialize:"true")"),
                  Embedded<Output, Owners>("Owners", R"(serialize:"true")"),
                  Embedded<Output, Hidden>("Hidden"),
                  FieldOf<&Output::Off>("Off", R"(serialize:"false")"),
                  FieldOf<&Output::Json>("Json", R"(json:"serialize")"),
                  FieldOf<&Output::Yes>("Yes", R"(serialize:"yes")"));
  }
};

// Tagging ctx is what makes this record unwritable. Owners has a field of the same name without
// the tag and is written normally.
struct Private {
  std::uint32_t Public = 0;
  std::uint32_t ctx = 0;
  static constexpr std::string_view kTypeName = "demo.Private";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Private::Public>("Public", R"(serialize:"true")"),
                  FieldOf<&Private::ctx>("ctx", R"(serialize:"true")"));
  }
};

// Whichever of long and long long no fixed-width name stands for on this
// platform (long long on x86-64 Linux, long on i386): the machine word.
using MachineWord = std::conditional_t<std::is_same_v<long long, std::int64_t>, long, long long>;

// The codec refuses this type under the name "int", and its unsigned counterpart under "uint",
// whatever C++ type the platform picks for it.
struct WordInt {
  MachineWord N = 0;
  static constexpr std::string_view kTypeName = "demo.WordInt";
  static constexpr auto Describe() {
    return Fields(FieldOf<&WordInt::N>("N", R"(serialize:"true")"));
  }
};

struct Float {
  double F = 0;
  static constexpr std::string_view kTypeName = "demo.Float";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Float::F>("F", R"(serialize:"true")"));
  }
};

// Lists of fixed arrays of numbers, of booleans and of arrays of numbers.
struct PairLists {
  // An element of Pairs takes 4 bytes, one of Flags 2 and one of Nested 8, none with an inner
  // count. Two pairs, one flag pair and one nested array give (4 + 8) + (4 + 2) + (4 + 8) = 30
  // bytes.
  std::vector<std::array<std::uint16_t, 2>> Pairs;
  std::vector<std::array<bool, 2>> Flags;
  std::vector<std::array<std::array<std::uint32_t, 1>, 2>> Nested;
  static constexpr std::string_view kTypeName = "demo.PairLists";
  static constexpr auto Describe() {
    return Fields(FieldOf<&PairLists::Pairs>("Pairs", R"(serialize:"true")"),
                  FieldOf<&PairLists::Flags>("Flags", R"(serialize:"true")"),
                  FieldOf<&PairLists::Nested>("Nested", R"(serialize:"true")"));
  }
};

// R holds a value of any kind, L one byte.
struct L {
  std::uint8_t B = 0;
  static constexpr std::string_view kTypeName = "demo.L";
  static constexpr auto Describe() { return Fields(FieldOf<&L::B>("B", R"(serialize:"true")")); }
};

struct R {
  // Written as the held type's 4-byte prefix and then the held value. An empty Any has no type to
  // name and is refused with ErrMarshalNil.
  Any Held;
  static constexpr std::string_view kTypeName = "demo.R";
  static constexpr auto Describe() {
    return Fields(FieldOf<&R::Held>("Held", R"(serialize:"true")"));
  }
};

// Can be written when Leaf is set, but not read back: the reader refuses references, having
// nothing to point them at.
struct Holder {
  const L* Leaf = nullptr;
  static constexpr std::string_view kTypeName = "demo.Holder";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Holder::Leaf>("Leaf", R"(serialize:"true")"));
  }
};

// Counts upwards from the first byte, so a shifted or swapped element shows in a comparison.
// Pattern(0) runs from 0 to 64 and Pattern(0x40) from 64 to 128. A first byte above 191 would wrap
// past 255.
std::array<std::uint8_t, 65> Pattern(std::uint8_t first) {
  std::array<std::uint8_t, 65> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(first + i);
  return a;
}

class GenericCodecTest : public ::testing::Test {
 protected:
  // Declared before the codec, which refers to it: members are built in this order and destroyed
  // in reverse, so the typer outlives the codec as New requires.
  TableTyper typer;
  std::unique_ptr<genericCodec> codec = New(typer, {"serialize"});

  // Marshals into a fresh packer with room for 1 MiB; checks that `Size`
  // agrees with what was written.
  Result<Bytes> Marshal(const Any& value, std::int64_t max_size = 1 << 20) {
    wrappers::Packer p;
    p.MaxSize = max_size;
    if (Error err = codec->MarshalInto(value, p)) return std::unexpected(err);
    // Offset, not the buffer's length, tells how much was written, so the copy stops there.
    Bytes out(p.Bytes.begin(), p.Bytes.begin() + p.Offset);
    // Size is asked only after a successful write. Callers that expect a failure compare the
    // errors of Size themselves.
    const Result<std::int64_t> size = codec->Size(value);
    EXPECT_TRUE(size.has_value()) << size.error();
    if (size) {
      EXPECT_EQ(*size, p.Offset) << "Size disagrees with MarshalInto";
    }
    return out;
  }

 public:
  // Reads `in` into a new `T` (all of it), then writes that again.
  template <class T>
  Result<Bytes> ReadBack(const Bytes& in) {
    T value{};
    wrappers::Unpacker u;
    u.Bytes = in;
    if (Error err = codec->UnmarshalFrom(u, &value)) return std::unexpected(err);
    // Unread input becomes an error of its own here, so that a reader which stops early is
    // reported as such and not just as a difference in the rewritten bytes.
    if (u.Remaining() != 0) return std::unexpected(errors::New("bytes left over"));
    // Passing a pointer makes this a reference to the value, the form in which most cases are
    // written. Going through Marshal also compares Size for the value just read.
    return Marshal(&value);
  }

  // The error of reading `in` into a new `T`.
  template <class T>
  Error ReadError(const Bytes& in) {
    T value{};
    wrappers::Unpacker u;
    u.Bytes = in;
    // The value is dropped, because after a refused read it may be partly filled and only the
    // error is of interest.
    return codec->UnmarshalFrom(u, &value);
  }
};

TEST_F(GenericCodecTest, ByteLayout) {
  const Amounts amounts{123456789, {3, 7}};
  Sigs sigs{{Pattern(0), Pattern(0x40)}};
  Bytes two_sigs = {0, 0, 0, 2};
  two_sigs.insert(two_sigs.end(), sigs.List[0].begin(), sigs.List[0].end());
  two_sigs.insert(two_sigs.end(), sigs.List[1].begin(), sigs.List[1].end());
  const Sigs no_sigs;
  const std::vector<NoFields> no_records;
  // The negative numbers show two's complement at each width: -1 is FF in 8 bits, -2 is FFFE in
  // 16, -3 is FFFFFFFD in 32, and the smallest 64-bit value is 80 followed by seven zero bytes.
  const Scalars scalars{true, -1, -2, -3, std::numeric_limits<std::int64_t>::min(), 0xBEEF, "abc"};

  Output out;
  out.Amt = 12345;
  out.Locktime = 54321;
  out.Threshold = 1;
  out.Tagged = 0xFFFFFFFF;  // inside an untagged embedded record
  // None of these three fields is tagged serialize:"true", so the byte EE must not turn up in the
  // output. Json has "serialize" as the value of another key, and Yes has the right key with the
  // wrong value.
  out.Off = out.Json = out.Yes = 0xEE;

  const std::map<std::uint32_t, bool> int_map{{2, true}, {1, false}};
  const std::map<std::uint32_t, bool, std::greater<>> int_map_reversed{{2, true}, {1, false}};
  std::unordered_map<std::uint32_t, bool> int_map_hashed;
  // Inserts 2 before 1, against the order of the written keys. The unsigned counter ends the loop
  // at 0, so it does not wrap.
  for (std::uint32_t k = 2; k >= 1; --k) int_map_hashed[k] = k == 2;
  // A count of 2, then entries of 5 bytes each: key 1 with false, key 2 with true. The three maps
  // iterate differently and must all give these 14 bytes.
  const Bytes int_map_bytes = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1};
  // The map itself puts "aa" before "b", but the written keys start with their lengths: 00 01 for
  // "b" sorts before 00 02 for "aa", so "b" is written first.
  const std::map<std::string, std::uint8_t> text_map{{"aa", 1}, {"b", 2}};
  const std::map<std::string, std::uint8_t> empty_map;
  // Lists of fixed arrays whose elements are not bytes: each array is its
  // elements, in a record's layout and as a value of its own.
  const PairLists pair_lists{{{1, 2}, {0xFFFF, 0}}, {{true, false}}, {{{{7}, {8}}}}};
  const std::vector<std::array<std::uint16_t, 2>> pairs{{1, 2}};

  using ReadBackFn = Result<Bytes> (GenericCodecTest::*)(const Bytes&);
  // ReadBack is public in the fixture because a test body is a member of a derived class, and C++
  // does not let it form a pointer to a protected member through the base class's name. The values
  // are mostly pointers to the locals above, which must stay alive while the cases run.
  struct Case {
    const char* name;
    Any value;
    Bytes want;
    // Reads the bytes back as the value's type and writes them again.
    ReadBackFn read_back;
  };
  const Case cases[] = {
      {"record of amount and list",
       &amounts,
       {0, 0, 0, 0, 0x07, 0x5B, 0xCD, 0x15, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 7},
       &GenericCodecTest::ReadBack<Amounts>},
      {"list of 65-byte arrays", &sigs, two_sigs, &GenericCodecTest::ReadBack<Sigs>},
      {"empty list", &no_sigs, {0, 0, 0, 0}, &GenericCodecTest::ReadBack<Sigs>},
      {"empty list of records without fields",
       &no_records,
       {0, 0, 0, 0},
       &GenericCodecTest::ReadBack<std::vector<NoFields>>},
      {"scalars",
       &scalars,
       {0x01, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0x80, 0,   0,  0,
        0,    0,    0,    0,    0xBE, 0xEF, 0,    3,    'a',  'b', 'c'},
       &GenericCodecTest::ReadBack<Scalars>},
      {"embedded record in place, untagged fields skipped",
       &out,
       {0, 0, 0, 0, 0, 0, 0x30, 0x39, 0, 0, 0, 0, 0, 0, 0xD4, 0x31, 0, 0, 0, 1},
       &GenericCodecTest::ReadBack<Output>},
      {"map of integers", &int_map, int_map_bytes,
       &GenericCodecTest::ReadBack<std::map<std::uint32_t, bool>>},
      {"map of integers, reverse iteration", &int_map_reversed, int_map_bytes,
       &GenericCodecTest::ReadBack<std::map<std::uint32_t, bool, std::greater<>>>},
      {"map of integers, hashed", &int_map_hashed, int_map_bytes,
       &GenericCodecTest::ReadBack<std::unordered_map<std::uint32_t, bool>>},
      {"map of texts sorts by written bytes",
       &text_map,
       {0, 0, 0, 2, 0, 1, 'b', 2, 0, 2, 'a', 'a', 1},
       &GenericCodecTest::ReadBack<std::map<std::string, std::uint8_t>>},
      {"empty map",
       &empty_map,
       {0, 0, 0, 0},
       &GenericCodecTest::ReadBack<std::map<std::string, std::uint8_t>>},
      {"plain value",
       Any::Of(std::uint16_t{0x0102}),
       {1, 2},
       &GenericCodecTest::ReadBack<std::uint16_t>},
      {"byte list", Any::Of(Bytes{5, 6}), {0, 0, 0, 2, 5, 6}, &GenericCodecTest::ReadBack<Bytes>},
      {"lists of arrays of numbers and booleans",
       &pair_lists,
       {0, 0, 0, 2, 0, 1, 0, 2, 0xFF, 0xFF, 0, 0, 0, 0, 0,
        1, 1, 0, 0, 0, 0, 1, 0, 0,    0,    7, 0, 0, 0, 8},
       &GenericCodecTest::ReadBack<PairLists>},
      {"list of arrays of numbers",
       &pairs,
       {0, 0, 0, 1, 0, 1, 0, 2},
       &GenericCodecTest::ReadBack<std::vector<std::array<std::uint16_t, 2>>>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Bytes> got = Marshal(c.value);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
    // Reads the hand-written bytes, not the ones just produced, so a mistake shared by writer and
    // reader cannot hide itself.
    const Result<Bytes> again = (this->*c.read_back)(c.want);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, c.want);
  }
}

// What the reader refuses, each with its own error: a form is read back
// only when it is the one form the writer gives.
TEST_F(GenericCodecTest, ReadingIsStrict) {
  using ReadErrorFn = Error (GenericCodecTest::*)(const Bytes&);
  // A null want means that no sentinel is expected, as for the error that TableTyper makes itself;
  // the text then identifies the error.
  struct Case {
    const char* name;
    Bytes input;
    ReadErrorFn read;
    const errors::Sentinel* want;
    const char* text;  // the whole text, when it is worth pinning
  };
  // Counts are judged before any element is read. 7FFFFFFF is within the length limit but fails
  // against the input: of 10 bytes, 4 went to the count, so the error reports 6 left. 80000000
  // fails on the limit itself, even with no bytes left, so the limit is checked ahead of the
  // shortage. In the PairLists input, Pairs is empty and the 02 is the second boolean of the one
  // Flags element.
  const Case cases[] = {
      {"boolean 02", {2}, &GenericCodecTest::ReadError<bool>, &wrappers::errBadBool, nullptr},
      {"boolean inside an array inside a list",
       {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0},
       &GenericCodecTest::ReadError<PairLists>,
       &wrappers::errBadBool,
       nullptr},
      {"boolean inside a record",
       {0x03, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFD, 0x80, 0,
        0,    0,    0,    0,    0,    0,    0xBE, 0xEF, 0,    0},
       &GenericCodecTest::ReadError<Scalars>,
       &wrappers::errBadBool,
       nullptr},
      {"short integer",
       {1},
       &GenericCodecTest::ReadError<std::uint16_t>,
       &wrappers::ErrInsufficientLength,
       "packer has insufficient length for input"},
      {"text longer than the input",
       {0, 5, 'a'},
       &GenericCodecTest::ReadError<std::string>,
       &wrappers::ErrInsufficientLength,
       nullptr},
      {"2^31 - 1 elements in 10 bytes",
       {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       &GenericCodecTest::ReadError<std::vector<std::uint32_t>>,
       &wrappers::ErrInsufficientLength,
       "packer has insufficient length for input: 2147483647 elements declared, 6 bytes left"},
      {"2^31 - 1 records in 10 bytes",
       {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       &GenericCodecTest::ReadError<std::vector<Scalars>>,
       &wrappers::ErrInsufficientLength,
       nullptr},
      {"2^31 elements",
       {0x80, 0, 0, 0},
       &GenericCodecTest::ReadError<Bytes>,
       &codec::ErrMaxSliceLenExceeded,
       "max slice length exceeded; slice length, 2147483648, exceeds maximum length, 2147483647"},
      {"elements that read nothing",
       {0, 0, 0, 2, 0xAA, 0xBB},
       &GenericCodecTest::ReadError<std::vector<NoFields>>,
       &codec::ErrMarshalZeroLength,
       nullptr},
      {"map keys out of order",
       {0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0},
       &GenericCodecTest::ReadError<std::map<std::uint32_t, bool>>,
       &errUnsortedMapKeys,
       "map keys are not sorted and unique"},
      {"map key repeated",
       {0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0},
       &GenericCodecTest::ReadError<std::map<std::uint32_t, bool>>,
       &errUnsortedMapKeys,
       nullptr},
      {"text keys by their bytes, not their letters",
       {0, 0, 0, 2, 0, 2, 'a', 'a', 1, 0, 1, 'b', 2},
       &GenericCodecTest::ReadError<std::map<std::string, std::uint8_t>>,
       &errUnsortedMapKeys,
       nullptr},
      // Refused on its count, before any entry is read.
      {"map with more entries than bytes",
       {0x7F, 0xFF, 0xFF, 0xFF, 0},
       &GenericCodecTest::ReadError<std::map<std::string, std::uint8_t>>,
       &wrappers::ErrInsufficientLength,
       "packer has insufficient length for input: 2147483647 elements declared, 1 bytes left"},
      {"map entry that reads nothing",
       {0, 0, 0, 1, 0xAA},
       &GenericCodecTest::ReadError<std::map<std::array<std::uint8_t, 0>, NoFields>>,
       &codec::ErrMarshalZeroLength,
       "couldn't marshal map with zero length entries: can't marshal zero length value"},
      // A record's list read through its cached layout keeps the same limit.
      {"2^31 elements in a record's list",
       {0, 0, 0, 0, 0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 0},
       &GenericCodecTest::ReadError<Amounts>,
       &codec::ErrMaxSliceLenExceeded,
       "max slice length exceeded; slice length, 2147483648, exceeds maximum length, 2147483647"},
      {"reference",
       {0},
       &GenericCodecTest::ReadError<Holder>,
       &errUnmarshalReference,
       "can't unmarshal into a reference: *demo.L"},
      {"machine-word integer", Bytes(8), &GenericCodecTest::ReadError<WordInt>,
       &codec::ErrUnsupportedType, "unsupported type: int"},
      {"floating point", Bytes(8), &GenericCodecTest::ReadError<Float>, &codec::ErrUnsupportedType,
       "unsupported type: float64"},
      {"private field", Bytes(8), &GenericCodecTest::ReadError<Private>, &codec::ErrUnexportedField,
       "can not marshal unexported field: ctx"},
      {"value of any kind with an unknown prefix",
       {0, 0, 0, 3, 1},
       &GenericCodecTest::ReadError<R>,
       nullptr,
       "no type for 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Error err = (this->*c.read)(c.input);
    // Stops here if the read was accepted, since the checks that follow would have no error to
    // look at.
    ASSERT_TRUE(err);
    if (c.want != nullptr) {
      EXPECT_TRUE(errors::Is(err, *c.want)) << err;
    }
    if (c.text != nullptr) {
      EXPECT_EQ(err.Text(), c.text);
    }
  }
}

// Nothing to write is an error wherever it is met: as the value itself, in a field of any kind or
// behind a reference.
TEST_F(GenericCodecTest, NilValues) {
  const R empty_interface;
  const Holder null_inside;
  struct Case {
    const char* name;
    Any value;
  };
  const Case cases[] = {
      {"nothing", Any()},
      {"null reference", Any::Null<Amounts>()},
      {"empty value of any kind", &empty_interface},
      {"null reference inside a record", &null_inside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wrappers::Packer p;
    p.MaxSize = 64;
    const Error err = codec->MarshalInto(c.value, p);
    // Identities are compared because the plain sentinel is expected, with no text added around
    // it.
    EXPECT_EQ(err.Identity(), Error(codec::ErrMarshalNil).Identity()) << err;
    // Size has to refuse the same values; a caller that sized first would otherwise reserve room
    // for something that cannot be written.
    EXPECT_FALSE(codec->Size(c.value).has_value());
  }
}

TEST_F(GenericCodecTest, RefusedValues) {
  // One element is enough: the list has a count but its element writes nothing. With no elements
  // the same type is written as four zero bytes.
  const std::vector<NoFields> one_empty_record(1);
  const Private priv;
  const WordInt word;
  const Float fl;

  struct Case {
    const char* name;
    Any value;
    const errors::Sentinel& sentinel;
    std::string text;
  };
  // The last case passes the number itself rather than a record, so the refusal of machine words
  // is seen at the top level as well as in a field.
  const Case cases[] = {
      {"list of records without fields", &one_empty_record, codec::ErrMarshalZeroLength,
       "couldn't marshal slice of zero length values: can't marshal zero length value"},
      {"private tagged field", &priv, codec::ErrUnexportedField,
       "can not marshal unexported field: ctx"},
      {"machine-word integer", &word, codec::ErrUnsupportedType, "unsupported type: int"},
      {"floating point", &fl, codec::ErrUnsupportedType, "unsupported type: float64"},
      {"plain machine-word integer", Any::Of(std::make_unsigned_t<MachineWord>{0}),
       codec::ErrUnsupportedType, "unsupported type: uint"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Twice: failures are never cached.
    for (int round = 0; round < 2; ++round) {
      wrappers::Packer p;
      p.MaxSize = 64;
      const Error err = codec->MarshalInto(c.value, p);
      EXPECT_TRUE(errors::Is(err, c.sentinel)) << err;
      EXPECT_EQ(err.Text(), c.text);
      const Result<std::int64_t> size = codec->Size(c.value);
      ASSERT_FALSE(size.has_value());
      // Sizing and writing must give the same text, not just the same kind of error.
      EXPECT_EQ(size.error().Text(), c.text);
    }
  }
}

TEST_F(GenericCodecTest, MapWithZeroLengthEntries) {
  std::map<std::array<std::uint8_t, 0>, NoFields> m;
  // The key is an array of length zero and the value has no tagged fields, so this one entry
  // writes no bytes. A map with no entries at all is fine and is written as a zero count.
  m[{}] = NoFields{};
  wrappers::Packer p;
  p.MaxSize = 64;
  const Error err = codec->MarshalInto(&m, p);
  EXPECT_TRUE(errors::Is(err, codec::ErrMarshalZeroLength)) << err;
  EXPECT_EQ(err.Text(),
            "couldn't marshal map with zero length entries: can't marshal zero length value");
}

// Whether the compiler optimised this file: only then does resizing a list of
// the lazy allocator below skip its 2^31 empty constructions.
#ifdef __OPTIMIZE__
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// Memory the kernel maps only when it is touched; elements are left
// uninitialised, so a list of 2^31 elements costs nothing until written.
template <class T>
struct LazyAllocator {
  using value_type = T;
  LazyAllocator() = default;
  template <class U>
  LazyAllocator(const LazyAllocator<U>&) {}  // NOLINT: rebinding
  // Private anonymous pages read as zero until written, and MAP_NORESERVE asks for no swap to be
  // set aside for them. An allocator must not return null, so a failed mapping is turned into
  // bad_alloc, as containers expect.
  T* allocate(std::size_t n) {
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  // The length must be that of the mapping. A vector hands back the count it allocated with, so
  // the product is the same as in allocate.
  void deallocate(T* p, std::size_t n) { munmap(p, n * sizeof(T)); }
  // Containers construct elements through this when it fits. It takes no arguments beyond the
  // pointer, so just default construction is replaced by nothing; copying an element still
  // constructs it in the usual way. The untouched elements therefore stay as the kernel mapped
  // them.
  template <class U>
  void construct(U*) noexcept {}
  // The allocator has no state, so memory taken through one may be released through another, and
  // containers may hand their buffers over when moved.
  friend bool operator==(const LazyAllocator&, const LazyAllocator&) { return true; }
};

// A byte list (written by the general walk) and a list of 8-bit numbers
// (written through the record's cached layout).
struct HugeLists {
  // The order of the two lists matters to the test: Bytes is written first, so when Small is
  // refused the 4-byte count of the empty Bytes list is already in the packer.
  std::vector<std::uint8_t, LazyAllocator<std::uint8_t>> Bytes;
  std::vector<std::int8_t, LazyAllocator<std::int8_t>> Small;
  static constexpr std::string_view kTypeName = "demo.HugeLists";
  static constexpr auto Describe() {
    return Fields(FieldOf<&HugeLists::Bytes>("Bytes", R"(serialize:"true")"),
                  FieldOf<&HugeLists::Small>("Small", R"(serialize:"true")"));
  }
};

// 2^31 - 1 elements is the limit itself: allowed, so a small packer runs out
// of room instead. One more is refused before anything is written, the same
// way each time, whether the record's layout is cached yet or not.
TEST_F(GenericCodecTest, ListLengthLimitIsExact) {
  constexpr std::size_t kLimit = 2147483647;
  // With 32-bit pointers a vector of bytes can hold at most 2^31 - 1 elements, so the length one
  // past the limit could not be made.
  if (std::vector<std::int8_t>().max_size() <= kLimit) {
    GTEST_SKIP() << "a list of 2^31 elements cannot exist in this address space";
  }
  if (!kOptimised) {
    GTEST_SKIP() << "an unoptimised build constructs the 2^31 elements one call at a time, "
                    "which takes minutes; optimised builds run this case";
  }
  for (const bool bytes : {true, false}) {
    for (const std::size_t n : {kLimit, kLimit + 1}) {
      SCOPED_TRACE(testing::Message() << (bytes ? "byte list " : "list of int8 ") << n);
      // Made anew for each length, so a huge mapping is released before the next one is asked for.
      HugeLists huge;
      if (bytes) {
        huge.Bytes.resize(n);
      } else {
        huge.Small.resize(n);
      }
      for (int round = 0; round < 2; ++round) {
        wrappers::Packer p;
        // Far smaller than the list, so at the permitted length the write fails for lack of room
        // instead of touching 2 GiB.
        p.MaxSize = 64;
        const Error err = codec->MarshalInto(&huge, p);
        const Result<std::int64_t> size = codec->Size(&huge);
        const Result<Bytes> prefixed = codec->MarshalWithPrefix(Bytes{0, 0}, &huge, 64);
        ASSERT_FALSE(prefixed.has_value());
        if (n == kLimit) {
          EXPECT_EQ(err.Identity(), Error(wrappers::ErrInsufficientLength).Identity()) << err;
          EXPECT_EQ(prefixed.error().Identity(), Error(wrappers::ErrInsufficientLength).Identity())
              << prefixed.error();
          ASSERT_TRUE(size.has_value()) << size.error();
          // Two 4-byte counts and one byte an element: 8 + 2147483647 = 2147483655. Size can give
          // this without a buffer, so it succeeds where both writes fail.
          EXPECT_EQ(*size, static_cast<std::int64_t>(8 + n));
        } else {
          EXPECT_TRUE(errors::Is(err, codec::ErrMaxSliceLenExceeded)) << err;
          EXPECT_EQ(err.Text(),
                    "max slice length exceeded; slice length, 2147483648, exceeds maximum "
                    "length, 2147483647");
          // An overlong Bytes list is the first field and leaves the packer empty. An overlong
          // Small list comes after the zero count of Bytes, which took 4 bytes.
          EXPECT_EQ(p.Offset, bytes ? 0 : 4);
          EXPECT_TRUE(errors::Is(prefixed.error(), codec::ErrMaxSliceLenExceeded));
          ASSERT_FALSE(size.has_value());
          EXPECT_TRUE(errors::Is(size.error(), codec::ErrMaxSliceLenExceeded));
        }
      }
    }
  }
}

// A list alone, which the record's compiled flat form takes: at the limit and
// past it, the same results as with the walk alone.
struct HugeFlat {
  std::vector<std::int8_t, LazyAllocator<std::int8_t>> Small;
  static constexpr std::string_view kTypeName = "demo.HugeFlat";
  static constexpr auto Describe() {
    return Fields(FieldOf<&HugeFlat::Small>("Small", R"(serialize:"true")"));
  }
};

TEST_F(GenericCodecTest, CompiledFormKeepsTheListLengthLimit) {
  constexpr std::size_t kLimit = 2147483647;
  if (std::vector<std::int8_t>().max_size() <= kLimit || !kOptimised) {
    GTEST_SKIP() << "needs a 64-bit address space and an optimised build (see above)";
  }
  // The same typer and tags, with the compiled forms switched off, so its results are those of the
  // walk alone.
  const std::unique_ptr<genericCodec> walked = New(typer, {"serialize"}, false);
  // Without this the comparison below could pass while both codecs took the walk.
  ASSERT_TRUE(codec->HasCompiledForm(TypeOf<HugeFlat>()));
  for (const std::size_t n : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(n);
    HugeFlat huge;
    huge.Small.resize(n);
    // Repeats put the same record through codecs that have already met its type, where cached
    // state could change the result.
    for (int round = 0; round < 3; ++round) {
      const Result<Bytes> got = codec->MarshalWithPrefix(Bytes{0, 0}, &huge, 64);
      const Result<Bytes> want = walked->MarshalWithPrefix(Bytes{0, 0}, &huge, 64);
      ASSERT_FALSE(got.has_value());
      ASSERT_FALSE(want.has_value());
      EXPECT_EQ(got.error().Text(), want.error().Text());
      // Both errors having the same text is not enough, so the cause is pinned too: at the limit
      // the 64-byte maximum is what stops the write, one element past it the list's length.
      EXPECT_TRUE(errors::Is(got.error(), n == kLimit ? Error(wrappers::ErrInsufficientLength)
                                                      : Error(codec::ErrMaxSliceLenExceeded)))
          << got.error();
    }
  }
}

TEST_F(GenericCodecTest, ValuesOfAnyKind) {
  // The prefixes belong to the types held. The records below are held by pointer, so the pointer
  // types are registered; the 16-bit number is held by value and registered as itself.
  typer.ids[&TypeOf<L*>()] = 5;
  typer.ids[&TypeOf<R*>()] = 1;
  typer.ids[&TypeOf<std::uint16_t>()] = 9;

  const L leaf{0xAB};
  const R r_l{&leaf};
  const R r_r_l{&r_l};
  const R r_r_r_l{&r_r_l};
  // The same record twice, one after the other. This is allowed because the check for recursion
  // looks at the types being written at the moment, and the first element is finished when the
  // second begins. The bytes are 4 for the count and 2 * 9 for the elements.
  const std::vector<Any> list{&r_l, &r_l};
  const R plain{Any::Of(std::uint16_t{0x0102})};

  struct Case {
    const char* name;
    Any value;
    Bytes want;
  };
  const Case cases[] = {
      {"R(L)", &r_l, {0, 0, 0, 5, 0xAB}},
      // The outermost R is written as itself, so it is not on the stack.
      {"R(R(L))", &r_r_l, {0, 0, 0, 1, 0, 0, 0, 5, 0xAB}},
      {"side by side", &list, {0, 0,    0, 2, 0, 0, 0, 1, 0, 0, 0,
                               5, 0xAB, 0, 0, 0, 1, 0, 0, 0, 5, 0xAB}},
      {"plain value held", &plain, {0, 0, 0, 9, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Bytes> got = Marshal(c.value);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.want);
  }

  wrappers::Packer p;
  p.MaxSize = 64;
  // The outermost R is the value itself. Its Held is an R pointer, which writes prefix 1 and
  // counts as being written; that record's Held is an R pointer again, and is refused before its
  // prefix goes out.
  const Error err = codec->MarshalInto(&r_r_r_l, p);
  EXPECT_TRUE(errors::Is(err, errRecursiveInterfaceTypes)) << err;
  EXPECT_EQ(err.Text(), "recursive interface types: *demo.R");
  // Only the prefix of the middle R was written, nothing of the innermost.
  EXPECT_EQ(Bytes(p.Bytes.begin(), p.Bytes.begin() + p.Offset), (Bytes{0, 0, 0, 1}));
  EXPECT_TRUE(errors::Is(codec->Size(&r_r_r_l).error(), errRecursiveInterfaceTypes));

  // Read back: each value of any kind is a new value of its registered type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The descriptor tells which C++ type to read into. The list needs its own branch because
    // ReadBack takes its type at compile time; the other cases are all R.
    if (c.value.type() == &TypeOf<std::vector<Any>*>()) {
      const Result<Bytes> again = ReadBack<std::vector<Any>>(c.want);
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(*again, c.want);
      continue;
    }
    const Result<Bytes> again = ReadBack<R>(c.want);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(*again, c.want);
  }
  R read;
  wrappers::Unpacker u;
  const Bytes r_r_l_bytes = {0, 0, 0, 1, 0, 0, 0, 5, 0xAB};
  u.Bytes = r_r_l_bytes;
  ASSERT_FALSE(codec->UnmarshalFrom(u, &read));
  // Follows the new objects by type to see that real records were made, since equal bytes alone
  // would not show what the Any holds. Presence and null are asserted before the pointer is used.
  const std::optional<const R*> inner = read.Held.As<R>();
  ASSERT_TRUE(inner.has_value());
  ASSERT_NE(*inner, nullptr);
  const std::optional<const L*> leaf_read = (*inner)->Held.As<L>();
  ASSERT_TRUE(leaf_read.has_value());
  EXPECT_EQ((*leaf_read)->B, 0xAB);
  // R(R(R(L))) as the writer would have written it, had it allowed it.
  const Error recursive = ReadError<R>(Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 0xAB});
  EXPECT_TRUE(errors::Is(recursive, errRecursiveInterfaceTypes)) << recursive;
  EXPECT_EQ(recursive.Text(), "recursive interface types: *demo.R");

  // A value that holds itself is caught the same way instead of recursing.
  R loop;
  // The packer still has the 4 bytes of the earlier refusal. That does not matter, because the
  // error is all that is looked at.
  loop.Held = &loop;
  EXPECT_TRUE(errors::Is(codec->MarshalInto(&loop, p), errRecursiveInterfaceTypes));
}

// Nothing is registered here, so the typer refuses the held type. Its text must arrive unchanged,
// with nothing put around it.
TEST_F(GenericCodecTest, PrefixErrorPassesThrough) {
  const L leaf{1};
  const R r{&leaf};
  wrappers::Packer p;
  p.MaxSize = 64;
  const Error err = codec->MarshalInto(&r, p);
  EXPECT_EQ(err.Text(), "no prefix for *demo.L");
}

TEST_F(GenericCodecTest, PackerLimitPassesThrough) {
  const Sigs sigs{{Pattern(0)}};
  wrappers::Packer p;
  p.MaxSize = 10;
  const Error err = codec->MarshalInto(&sigs, p);
  EXPECT_EQ(err.Identity(), Error(wrappers::ErrInsufficientLength).Identity()) << err;
  // A fixed array is written element by element: what fits is written.
  ASSERT_EQ(p.Offset, 10);
  // The count takes 4 of the 10 bytes and the first 6 of the array's 65 fill the rest. The
  // comparison covers the whole buffer, so it also shows that the buffer did not outgrow the
  // maximum.
  EXPECT_EQ(Bytes(p.Bytes.begin(), p.Bytes.end()), (Bytes{0, 0, 0, 1, 0, 1, 2, 3, 4, 5}));

  // One byte more than a 2-byte length can express, 65535. The packer has ample room, so the
  // length of the text is the reason for the refusal.
  const Scalars long_text{.S = std::string(65536, 'x')};
  wrappers::Packer q;
  q.MaxSize = 1 << 20;
  EXPECT_TRUE(errors::Is(codec->MarshalInto(&long_text, q), wrappers::errInvalidInput));
}

// A record that holds one of each kind the codec writes, directly, embedded
// and through a record held by value.
struct Id3 : std::array<std::uint8_t, 3> {
  using reflect_array = std::array<std::uint8_t, 3>;
  static constexpr std::string_view kTypeName = "demo.Id3";
};

// Mixed has this record twice, as a base class and as the member Nested. Both are written in
// place, so in either position the bytes are Short, the count of Longs and its elements.
struct Inner {
  std::uint16_t Short = 0;
  std::vector<std::uint64_t> Longs;
  static constexpr std::string_view kTypeName = "demo.Inner";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Inner::Short>("Short", R"(serialize:"true")"),
                  FieldOf<&Inner::Longs>("Longs", R"(serialize:"true")"));
  }
};

// The base is declared third, after Flag and Small, although it comes first in memory. The order
// mixes fixed-width fields, lists, texts, references and held values, and Skipped, which lies
// between two written lists, must leave no trace.
struct Mixed : Inner {
  bool Flag = false;
  std::int8_t Small = 0;
  std::int16_t Medium = 0;
  std::uint32_t Count = 0;
  std::int64_t Big = 0;
  std::array<std::uint8_t, 3> Raw{};
  std::vector<std::uint32_t> Words;
  std::vector<std::uint8_t> Skipped;  // untagged
  std::vector<std::int16_t> Halves;
  std::vector<Id3> Ids;
  std::string Text;
  Inner Nested;
  const L* Leaf = nullptr;
  Any Held;
  std::vector<std::uint8_t> Blob;
  static constexpr std::string_view kTypeName = "demo.Mixed";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Mixed::Flag>("Flag", R"(serialize:"true")"),
                  FieldOf<&Mixed::Small>("Small", R"(serialize:"true")"),
                  Embedded<Mixed, Inner>("Inner", R"(serialize:"true")"),
                  FieldOf<&Mixed::Medium>("Medium", R"(serialize:"true")"),
                  FieldOf<&Mixed::Count>("Count", R"(serialize:"true")"),
                  FieldOf<&Mixed::Big>("Big", R"(serialize:"true")"),
                  FieldOf<&Mixed::Raw>("Raw", R"(serialize:"true")"),
                  FieldOf<&Mixed::Words>("Words", R"(serialize:"true")"),
                  FieldOf<&Mixed::Skipped>("Skipped"),
                  FieldOf<&Mixed::Halves>("Halves", R"(serialize:"true")"),
                  FieldOf<&Mixed::Ids>("Ids", R"(serialize:"true")"),
                  FieldOf<&Mixed::Text>("Text", R"(serialize:"true")"),
                  FieldOf<&Mixed::Nested>("Nested", R"(serialize:"true")"),
                  FieldOf<&Mixed::Leaf>("Leaf", R"(serialize:"true")"),
                  FieldOf<&Mixed::Held>("Held", R"(serialize:"true")"),
                  FieldOf<&Mixed::Blob>("Blob", R"(serialize:"true")"));
  }
};

// Big-endian appends, to spell out expected bytes.
struct Expect {
  Bytes out;
  // Appends the low width bytes of v, highest first, so U(0x0102, 2) gives 01 02 and bits above
  // the width are dropped. Returning the object lets calls be chained in field order. The width
  // may be at most 8, as a larger one would shift by more than the number has.
  Expect& U(std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Expect& Raw(std::initializer_list<std::uint8_t> b) {
    out.insert(out.end(), b);
    return *this;
  }
};

// Follows the order of Mixed::Describe by hand, without the codec, so it must be changed together
// with that declaration. Leaf must not be null and Held must hold an L pointer; it has no way to
// express a refused value.
Bytes ExpectedMixed(const Mixed& m, std::uint32_t leaf_id) {
  Expect e;
  e.U(m.Flag, 1).U(static_cast<std::uint8_t>(m.Small), 1);
  e.U(m.Short, 2).U(m.Longs.size(), 4);
  for (auto v : m.Longs) e.U(v, 8);
  e.U(static_cast<std::uint16_t>(m.Medium), 2)
      .U(m.Count, 4)
      .U(static_cast<std::uint64_t>(m.Big), 8);
  e.out.insert(e.out.end(), m.Raw.begin(), m.Raw.end());
  e.U(m.Words.size(), 4);
  for (auto v : m.Words) e.U(v, 4);
  e.U(m.Halves.size(), 4);
  for (auto v : m.Halves) e.U(static_cast<std::uint16_t>(v), 2);
  e.U(m.Ids.size(), 4);
  for (const Id3& id : m.Ids) e.out.insert(e.out.end(), id.begin(), id.end());
  e.U(m.Text.size(), 2);
  e.out.insert(e.out.end(), m.Text.begin(), m.Text.end());
  e.U(m.Nested.Short, 2).U(m.Nested.Longs.size(), 4);
  for (auto v : m.Nested.Longs) e.U(v, 8);
  e.U(m.Leaf->B, 1);
  e.U(leaf_id, 4).U(m.Held.As<L>().value()->B, 1);
  e.U(m.Blob.size(), 4);
  e.out.insert(e.out.end(), m.Blob.begin(), m.Blob.end());
  return e.out;
}

Id3 MakeId(std::uint8_t a) {
  Id3 id;
  id[0] = a;
  id[1] = static_cast<std::uint8_t>(a + 1);
  id[2] = static_cast<std::uint8_t>(a + 2);
  return id;
}

TEST_F(GenericCodecTest, RecordsOfEveryKind) {
  typer.ids[&TypeOf<L*>()] = 7;
  const L leaf1{0x11}, leaf2{0x22};
  // Picked so that signs and byte order show: Medium is -300, written as FE D4, Count has four
  // different bytes, and Longs has both a small number and one with all bits set.
  Mixed a;
  a.Flag = true;
  a.Small = -2;
  a.Short = 0x0102;
  a.Longs = {1, 0xFFFFFFFFFFFFFFFF};
  a.Medium = -300;
  a.Count = 0xA0B0C0D0;
  a.Big = -1;
  a.Raw = {7, 8, 9};
  a.Words = {5, 6, 7};
  a.Skipped = {1};
  a.Halves = {-1, 2};
  a.Ids = {MakeId(1), MakeId(0x10)};
  a.Text = "hi";
  a.Nested.Short = 0x0A0B;
  a.Nested.Longs = {3};
  a.Leaf = &leaf1;
  a.Held = &leaf2;
  a.Blob = {0xEE};

  Mixed b;  // mostly empty: a second value of the same type
  b.Leaf = &leaf2;
  b.Held = &leaf1;
  b.Count = 9;

  // The full record comes back after the nearly empty one, so anything the codec kept from one
  // value, such as a list's length, would spoil the next.
  for (const Mixed* m : {&a, &b, &a}) {
    SCOPED_TRACE(m == &a ? "full" : "empty");
    const Bytes want = ExpectedMixed(*m, 7);
    const Result<Bytes> got = Marshal(m);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, want);

    // The same bytes when the buffer already has the final length.
    wrappers::Packer sized;
    // No maximum is set here: the bytes go into room the buffer already has. Comparing the whole
    // buffer and the offset afterwards shows that it was filled exactly and not extended.
    sized.Bytes.resize(want.size());
    ASSERT_FALSE(codec->MarshalInto(m, sized));
    EXPECT_EQ(sized.Bytes, want);
    EXPECT_EQ(sized.Offset, static_cast<std::int64_t>(want.size()));
  }
}

// Whether the buffer grows under the limit or is already that long, the
// bytes, the position and the error are the same at every limit.
TEST_F(GenericCodecTest, LimitsHitAnywhereGiveTheSameResult) {
  typer.ids[&TypeOf<L*>()] = 7;
  const L leaf{0x33};
  Mixed m;
  m.Flag = true;
  m.Longs = {1, 2};
  m.Words = {4};
  m.Halves = {5, 6};
  m.Ids = {MakeId(3), MakeId(6)};
  m.Text = "abc";
  m.Nested.Longs = {9};
  m.Leaf = &leaf;
  m.Held = &leaf;
  m.Blob = {1, 2, 3};
  // 99 bytes for this record, so the loop below tries 100 limits and cuts the output once at each
  // position, in the middle of numbers as well as between fields.
  const Bytes full = ExpectedMixed(m, 7);

  // Includes the full length, the one limit at which both writes must succeed.
  for (std::size_t limit = 0; limit <= full.size(); ++limit) {
    SCOPED_TRACE(limit);
    wrappers::Packer growing;
    growing.MaxSize = static_cast<std::int64_t>(limit);
    const Error grown = codec->MarshalInto(&m, growing);

    wrappers::Packer sized;
    sized.MaxSize = static_cast<std::int64_t>(limit);
    // As long as the maximum from the start, so this packer has no need to grow, while the other
    // begins with no bytes.
    sized.Bytes.resize(limit);
    const Error in_place = codec->MarshalInto(&m, sized);

    ASSERT_EQ(grown.Identity(), in_place.Identity()) << grown << " / " << in_place;
    if (limit < full.size()) {
      EXPECT_EQ(grown.Identity(), Error(wrappers::ErrInsufficientLength).Identity()) << grown;
    } else {
      EXPECT_FALSE(grown) << grown;
    }
    // The position counts after a failure too: a value cut short must leave both packers at the
    // same place, or callers could tell the two ways of writing apart.
    ASSERT_EQ(growing.Offset, sized.Offset);
    const auto n = static_cast<std::size_t>(growing.Offset);
    // What lies before the offset is a true beginning of the full output even when the write
    // failed. Bytes past the offset are not compared.
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + n, growing.Bytes.begin()));
    EXPECT_TRUE(std::equal(full.begin(), full.begin() + n, sized.Bytes.begin()));
    EXPECT_LE(growing.Bytes.size(), limit);
  }
}

// The prefixed form is what a packer that starts empty holds after the
// prefix and `MarshalInto`, at every limit, for flat records and others.
TEST_F(GenericCodecTest, PrefixedFormMatchesPacker) {
  typer.ids[&TypeOf<L*>()] = 7;
  const L leaf{0x44};
  Mixed mixed;
  mixed.Longs = {1};
  mixed.Ids = {MakeId(9)};
  mixed.Leaf = &leaf;
  mixed.Held = &leaf;
  const Amounts amounts{123456789, {3, 7}};
  const Sigs sigs{{Pattern(0), Pattern(0x40)}};
  const Scalars scalars{true, -1, -2, -3, -4, 5, "text"};
  const std::vector<NoFields> zero_length(2);
  // A null reference that still has a type, unlike the empty Any in the list below, which has
  // none.
  const Amounts* null_amounts = nullptr;

  const Any values[] = {&mixed,       &amounts,     &sigs, &scalars,
                        &zero_length, null_amounts, Any(), Any::Of(std::uint32_t{9})};
  for (const Bytes& prefix : {Bytes{}, Bytes{0xAB, 0xCD}}) {
    for (const Any& value : values) {
      // The limits fall on both sides of the outputs and inside them. Scalars takes 24 bytes, so
      // 24 is just enough without a prefix and too little with the 2-byte one; Sigs takes 134 and
      // needs one of the two largest. With -1 there is less than no room.
      for (std::int64_t limit : {-1, 0, 1, 2, 5, 12, 24, 40, 200, 1000}) {
        SCOPED_TRACE(testing::Message()
                     << (value.type() ? value.type()->name : "nothing") << " limit " << limit);
        wrappers::Packer p;
        p.MaxSize = limit;
        p.PackFixedBytes(prefix);
        Error want = p.Err;
        // The prefix comes first, so if it does not fit its error is the expected one and the
        // value is not looked at, even when the value would be refused as well.
        if (!want) want = codec->MarshalInto(value, p);

        const Result<Bytes> got = codec->MarshalWithPrefix(prefix, value, limit);
        if (want) {
          ASSERT_FALSE(got.has_value());
          // Wrapped errors are made afresh: the same text around the same cause.
          EXPECT_EQ(got.error().Text(), want.Text());
          // An error that wraps another is compared by what it wraps; one without causes stands
          // for itself.
          const Error& cause = want.Causes().empty() ? want : want.Causes()[0];
          EXPECT_TRUE(errors::Is(got.error(), cause)) << got.error() << " / " << want;
        } else {
          ASSERT_TRUE(got.has_value()) << got.error();
          EXPECT_EQ(*got, Bytes(p.Bytes.begin(), p.Bytes.begin() + p.Offset));
        }
      }
    }
  }
}

// More record kinds than the codec keeps close at hand: each is still
// written as itself, the first time and every time after.
template <int N>
struct Numbered {
  // All instances share one type name, so a codec that told records apart by name would mix them
  // up. B and W both depend on N and show which kind was written.
  std::uint8_t B = N;
  std::uint32_t W = 1000 + N;
  static constexpr std::string_view kTypeName = "demo.Numbered";
  static constexpr auto Describe() {
    return Fields(FieldOf<&Numbered::B>("B", R"(serialize:"true")"),
                  FieldOf<&Numbered::W>("W", R"(serialize:"true")"));
  }
};

template <std::size_t... N>
void ExpectEachKindWrittenAsItself(const genericCodec& codec, std::index_sequence<N...>) {
  // A failed ASSERT leaves just this lambda, so the remaining kinds are still checked. For n = 79,
  // W is 1079, or 0x0437, and the bytes are 9, 79, 0, 0, 4, 0x37.
  const auto check = [&codec](const auto& value, int n) {
    const Result<Bytes> got = codec.MarshalWithPrefix(Bytes{9}, &value, 100);
    ASSERT_TRUE(got.has_value()) << got.error();
    const auto w = static_cast<std::uint32_t>(1000 + n);
    EXPECT_EQ(*got, (Bytes{9, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(w >> 24),
                           static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                           static_cast<std::uint8_t>(w)}))
        << n;
  };
  (check(Numbered<static_cast<int>(N)>{}, static_cast<int>(N)), ...);
}

TEST_F(GenericCodecTest, ManyRecordKinds) {
  // 80 kinds against the codec's 32 slots for referenced types, so many find no free slot. The
  // second round meets the slots and the cache as the first one left them.
  for (int round = 0; round < 2; ++round) {
    ExpectEachKindWrittenAsItself(*codec, std::make_index_sequence<80>());
  }
}

// Records held by value five deep, deeper than a record's steps are
// flattened, and a record held by value whose own fields cannot be written.
struct D0 {
  std::uint8_t V = 1;
  static constexpr std::string_view kTypeName = "demo.D0";
  static constexpr auto Describe() { return Fields(FieldOf<&D0::V>("V", R"(serialize:"true")")); }
};
template <class Next, int N>
struct D {
  std::uint8_t V = N;
  // Held by value, so the whole nest is one object and its depth is fixed by its type. The numbers
  // fall inwards: 6 for the outermost level, 2 for the last D and 1 for D0.
  Next In;
  static constexpr std::string_view kTypeName = "demo.D";
  static constexpr auto Describe() {
    return Fields(FieldOf<&D::V>("V", R"(serialize:"true")"),
                  FieldOf<&D::In>("In", R"(serialize:"true")"));
  }
};
using D5 = D<D<D<D<D<D0, 2>, 3>, 4>, 5>, 6>;

// Before can be written and Inside cannot, so the refusal comes from a record one level down and
// must still reach the caller with its own text.
struct HoldsPrivate {
  std::uint8_t Before = 1;
  Private Inside;
  static constexpr std::string_view kTypeName = "demo.HoldsPrivate";
  static constexpr auto Describe() {
    return Fields(FieldOf<&HoldsPrivate::Before>("Before", R"(serialize:"true")"),
                  FieldOf<&HoldsPrivate::Inside>("Inside", R"(serialize:"true")"));
  }
};

TEST_F(GenericCodecTest, RecordsHeldByValue) {
  const D5 deep;
  const Result<Bytes> got = Marshal(&deep);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, (Bytes{6, 5, 4, 3, 2, 1}));

  const HoldsPrivate holds;
  for (int round = 0; round < 2; ++round) {
    wrappers::Packer p;
    p.MaxSize = 64;
    const Error err = codec->MarshalInto(&holds, p);
    EXPECT_TRUE(errors::Is(err, codec::ErrUnexportedField)) << err;
    EXPECT_EQ(err.Text(), "can not marshal unexported field: ctx");
  }
}

using node_test::NodeList;
using node_test::RawNode;

TEST_F(GenericCodecTest, NestingDepthIsBounded) {
  // Made at full length first, since the nodes point at one another and growing the vector would
  // move them. The last node keeps its null Next.
  std::vector<RawNode> chain(5000);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i].Next = &chain[i + 1];

  struct Case {
    const char* name;
    const RawNode* head;
    const errors::Sentinel& want;
  };
  RawNode loop;
  loop.Next = &loop;
  // The short chain has ten nodes, far below the limit of 1000, so its end is reached. A node
  // writes one byte, so even the long chain has room to spare in the packer and depth is what
  // stops it.
  const Case cases[] = {
      // The end of a short chain is reached: its null reference is the error.
      {"short chain", &chain[chain.size() - 10], codec::ErrMarshalNil},
      {"long chain", &chain[0], errMaxDepthExceeded},
      {"loop", &loop, errMaxDepthExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NodeList list{c.head};
    wrappers::Packer p;
    p.MaxSize = 1 << 20;
    const Error err = codec->MarshalInto(&list, p);
    EXPECT_TRUE(errors::Is(err, c.want)) << err;
    // Sizing follows the same references, so it needs the same bound on depth; without one the
    // loop would not end.
    EXPECT_TRUE(errors::Is(codec->Size(&list).error(), c.want));
  }
}

TEST(StructFielderTest, SelectsTaggedFields) {
  const auto fielder = NewStructFielder({"serialize"});
  const Result<std::span<const std::size_t>> fields =
      fielder->GetSerializedFields(TypeOf<Output>());
  ASSERT_TRUE(fields.has_value()) << fields.error();
  // Positions count the declaration's entries, markers included: 0 is IsState, 1 is Amt and 2 is
  // the embedded Owners. Owners counts as one position; its own fields are not listed here.
  EXPECT_EQ(std::vector<std::size_t>(fields->begin(), fields->end()),
            (std::vector<std::size_t>{1, 2}));
  // Served from the cache: the same stored list.
  EXPECT_EQ(fielder->GetSerializedFields(TypeOf<Output>())->data(), fields->data());

  const Result<std::span<const std::size_t>> none =
      fielder->GetSerializedFields(TypeOf<NoFields>());
  ASSERT_TRUE(none.has_value());
  // A record without tagged fields is a valid, empty answer, unlike Private below, which is an
  // error.
  EXPECT_TRUE(none->empty());

  // Any of several keys marks a field.
  const auto other = NewStructFielder({"json", "serialize"});
  const Result<std::span<const std::size_t>> either = other->GetSerializedFields(TypeOf<Output>());
  ASSERT_TRUE(either.has_value());
  EXPECT_EQ(std::vector<std::size_t>(either->begin(), either->end()),
            (std::vector<std::size_t>{1, 2}));
  const auto json_only = NewStructFielder({"json"});
  EXPECT_TRUE(json_only->GetSerializedFields(TypeOf<Output>())->empty());

  // Asked twice, as the second answer must be the same error and not a list left behind by the
  // first attempt.
  for (int round = 0; round < 2; ++round) {
    const Result<std::span<const std::size_t>> priv =
        fielder->GetSerializedFields(TypeOf<Private>());
    ASSERT_FALSE(priv.has_value());
    EXPECT_TRUE(errors::Is(priv.error(), codec::ErrUnexportedField));
    EXPECT_EQ(priv.error().Text(), "can not marshal unexported field: ctx");
  }
}

}  // namespace
}  // namespace tev::reflectcodec
