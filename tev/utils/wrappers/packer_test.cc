/*
 * Drives `Packer` and `Unpacker` through their wire forms, size limits and error latch. The writer
 * tests compare stored bytes and `Offset`, since a failed write reports nothing itself and shows
 * only in `Err`. The reader tests take back what a packer wrote, then feed short or malformed
 * input and check which error is latched and where the offset stops.
 */
#include "tev/utils/wrappers/packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev::wrappers {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Aggregate initialization in declaration order: the `Errs` base with no error, then `MaxSize`,
// `Bytes` and `Offset`.
Packer Empty(std::int64_t max_size) { return Packer{{}, max_size, {}, 0}; }

// Only the bytes before `Offset` count as written; `Bytes` may be longer, because it can be
// pre-sized or grow after an error. `Offset` must lie between 0 and the size of `Bytes`.
Bytes Written(const Packer& p) { return Bytes(p.Bytes.begin(), p.Bytes.begin() + p.Offset); }

TEST(PackerTest, WritesBigEndian) {
  struct Case {
    const char* name;
    void (*pack)(Packer&);
    Bytes want;
  };
  const Case cases[] = {
      {"byte", [](Packer& p) { p.PackByte(0xAB); }, {0xAB}},
      {"short", [](Packer& p) { p.PackShort(0x0102); }, {0x01, 0x02}},
      {"short then int",
       [](Packer& p) {
         // The second write must start where the first ended: the short moves `Offset` to 2, the
         // int to 6.
         p.PackShort(0x0102);
         p.PackInt(1);
       },
       {0x01, 0x02, 0x00, 0x00, 0x00, 0x01}},
      {"int", [](Packer& p) { p.PackInt(0xDEADBEEF); }, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"long",
       [](Packer& p) { p.PackLong(123456789); },
       {0x00, 0x00, 0x00, 0x00, 0x07, 0x5B, 0xCD, 0x15}},
      {"long max", [](Packer& p) { p.PackLong(0xFFFFFFFFFFFFFFFF); }, Bytes(8, 0xFF)},
      {"bool true", [](Packer& p) { p.PackBool(true); }, {0x01}},
      {"bool false", [](Packer& p) { p.PackBool(false); }, {0x00}},
      {"fixed bytes", [](Packer& p) { p.PackFixedBytes(Bytes{9, 8, 7}); }, {9, 8, 7}},
      {"empty text", [](Packer& p) { p.PackStr(""); }, {0x00, 0x00}},
      {"text", [](Packer& p) { p.PackStr("abc"); }, {0x00, 0x03, 0x61, 0x62, 0x63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packer p = Empty(1024);
    c.pack(p);
    EXPECT_FALSE(p.Errored()) << p.Err;
    EXPECT_EQ(p.Offset, static_cast<std::int64_t>(c.want.size()));
    EXPECT_EQ(Written(p), c.want);
    // Growth is exact: `Reserve` resizes to `Offset + n`, with no slack beyond the last byte.
    EXPECT_EQ(p.Bytes.size(), c.want.size());
  }
}

TEST(PackerTest, TextLengthLimit) {
  Packer p = Empty(1 << 20);
  p.PackStr(std::string(65535, 'x'));
  ASSERT_FALSE(p.Errored()) << p.Err;
  // 2 length bytes plus 65535 of text. The length is 0xFFFF, the largest that two bytes hold, and
  // the last character sits at index 65536.
  ASSERT_EQ(p.Offset, 65537);
  EXPECT_EQ(p.Bytes[0], 0xFF);
  EXPECT_EQ(p.Bytes[1], 0xFF);
  EXPECT_EQ(p.Bytes[65536], 'x');

  Packer q = Empty(1 << 20);
  // Cast to 16 bits, a length of 65536 would become 0. `PackStr` checks the size before it writes
  // the length, so not even the prefix is stored.
  q.PackStr(std::string(65536, 'x'));
  EXPECT_TRUE(errors::Is(q.Err, errInvalidInput));
  EXPECT_EQ(q.Err.Text(), "input does not match expected format");
  EXPECT_EQ(q.Offset, 0);
  EXPECT_TRUE(q.Bytes.empty());

  // An error already latched is kept.
  Packer r = Empty(0);
  // With a limit of 0 this byte already fails; `Add` then ignores the error of the overlong text.
  r.PackByte(1);
  r.PackStr(std::string(65536, 'x'));
  EXPECT_TRUE(errors::Is(r.Err, ErrInsufficientLength));
}

TEST(PackerTest, MaxSizeBoundsGrowth) {
  Packer p = Empty(4);
  p.PackInt(7);
  ASSERT_FALSE(p.Errored());
  // Needs 5 bytes where 4 are allowed. The limit is checked before the resize, so `Bytes` keeps
  // its 4 bytes.
  p.PackByte(1);
  EXPECT_TRUE(errors::Is(p.Err, ErrInsufficientLength));
  EXPECT_EQ(p.Err.Text(), "packer has insufficient length for input");
  EXPECT_EQ(p.Offset, 4);
  EXPECT_EQ(p.Bytes, (Bytes{0, 0, 0, 7}));
}

TEST(PackerTest, PreSizedBufferIgnoresMaxSize) {
  Packer p{{}, 0, Bytes(40), 0};
  // Five longs fill the 40 bytes exactly. `Room` finds the space in the existing buffer and never
  // consults `MaxSize`, here 0.
  for (int i = 0; i < 5; ++i) p.PackLong(static_cast<std::uint64_t>(i));
  ASSERT_FALSE(p.Errored()) << p.Err;
  EXPECT_EQ(p.Offset, 40);
  EXPECT_EQ(p.Bytes[39], 4);
  // This one needs 48 bytes, so the buffer would have to grow and the limit of 0 applies.
  p.PackLong(5);
  EXPECT_TRUE(errors::Is(p.Err, ErrInsufficientLength));
  EXPECT_EQ(p.Offset, 40);
  EXPECT_EQ(p.Bytes.size(), 40u);
}

TEST(PackerTest, LatchedErrorStopsEveryWrite) {
  Packer p = Empty(6);
  p.PackInt(0x01020304);
  p.PackLong(1);  // does not fit
  ASSERT_TRUE(p.Errored());
  const Bytes before = Written(p);

  // Needs 5 bytes, within the limit of 6, so `Reserve` lengthens `Bytes` to 5 and then returns
  // nullptr because of the latch. The short below takes it to 6 the same way.
  p.PackByte(9);  // would fit, but an error is latched
  p.PackShort(9);
  p.PackLong(9);
  p.PackFixedBytes(Bytes{9});
  p.PackStr("z");
  EXPECT_TRUE(p.Errored());
  EXPECT_TRUE(errors::Is(p.Err, ErrInsufficientLength));
  EXPECT_EQ(p.Offset, 4);
  EXPECT_EQ(Written(p), before);
  // Room is still made before the latch is checked: the buffer grew with
  // zero bytes up to the limit but no data was stored.
  EXPECT_EQ(p.Bytes, (Bytes{1, 2, 3, 4, 0, 0}));
}

TEST(PackerTest, ExactlyReachingMaxSizeIsAllowed) {
  Packer p = Empty(3);
  // `Reserve` refuses only when the needed length is greater than `MaxSize`; 3 against 3 passes.
  p.PackFixedBytes(Bytes{1, 2, 3});
  EXPECT_FALSE(p.Errored());
  EXPECT_EQ(p.Offset, 3);
}

TEST(PackerTest, AddLatchesFirstError) {
  const Error first = errors::New("first");
  const Error second = errors::New("second");
  const Error third = errors::New("third");
  Packer p = Empty(0);
  // The leading empty `Error` is skipped, as it converts to false; `first` is then stored and
  // `second` is not looked at.
  p.Add({Error{}, first, second});
  EXPECT_TRUE(errors::Is(p.Err, first));
  p.Add({third});
  EXPECT_TRUE(errors::Is(p.Err, first));
  EXPECT_FALSE(errors::Is(p.Err, third));

  Errs none;
  none.Add({Error{}, Error{}});
  EXPECT_FALSE(none.Errored());
}

TEST(PackerTest, OutOfRangeOffsetNeverWritesOutsideBuffer) {
  // `Reserve` rejects the negative offset before computing a length, so neither the limit of 100
  // nor the 4 bytes present let the write through.
  Packer p{{}, 100, Bytes(4), -1};
  p.PackByte(1);
  EXPECT_TRUE(errors::Is(p.Err, ErrInsufficientLength));
  EXPECT_EQ(p.Bytes, Bytes(4));

  // An offset past the end lengthens the buffer with zeros first.
  Packer q{{}, 100, {}, 3};
  // The needed length is 3 + 1 = 4: the resize fills indexes 0 to 2 with zeros and the value lands
  // at index 3.
  q.PackByte(7);
  EXPECT_FALSE(q.Errored());
  EXPECT_EQ(q.Bytes, (Bytes{0, 0, 0, 7}));
}

// A span of the packer's own bytes packed again: making room moves the
// buffer, and the bytes are found at their new place.
TEST(PackerTest, PackFixedBytesOfItsOwnBuffer) {
  Packer p = Empty(1 << 20);
  p.PackFixedBytes(Bytes{1, 2, 3, 4});
  // Without spare capacity the next write has to reallocate, which is the case under test; the
  // assertion below makes sure of it.
  p.Bytes.shrink_to_fit();
  ASSERT_EQ(p.Bytes.capacity(), 4u);
  // The span starts 1 byte into the old buffer. `PackFixedBytes` notes the old address before
  // making room, then reads from offset 1 of the new buffer; the old pointer would dangle.
  p.PackFixedBytes(std::span<const std::uint8_t>(p.Bytes).subspan(1, 3));
  ASSERT_FALSE(p.Errored()) << p.Err;
  EXPECT_EQ(Written(p), (Bytes{1, 2, 3, 4, 2, 3, 4}));

  // Overlapping source and destination within room already made.
  Packer q{{}, 0, Bytes{5, 6, 7, 0, 0}, 2};
  // Copies indexes 0 to 2 onto 2 to 4. A plain forward byte copy would overwrite the 7 at index 2
  // before reading it and end in 5; `memmove` keeps it.
  q.PackFixedBytes(std::span<const std::uint8_t>(q.Bytes).first(3));
  EXPECT_EQ(q.Bytes, (Bytes{5, 6, 5, 6, 7}));
}

TEST(UnpackerTest, ReadsWhatThePackerWrites) {
  Packer p = Empty(1024);
  p.PackByte(0xAB);
  p.PackShort(0x0102);
  p.PackInt(0xDEADBEEF);
  p.PackLong(123456789);
  p.PackBool(true);
  p.PackBool(false);
  p.PackFixedBytes(Bytes{9, 8});
  p.PackStr("abc");
  p.PackBytes(Bytes{7, 7, 7});
  ASSERT_FALSE(p.Errored());

  Unpacker u;
  // Borrowed, not copied: `p.Bytes` must stay unchanged while `u` and the spans it returns are in
  // use.
  u.Bytes = p.Bytes;
  // The stream carries no type marks, so the reads have to repeat the order and widths of the
  // writes.
  EXPECT_EQ(u.UnpackByte(), 0xAB);
  EXPECT_EQ(u.UnpackShort(), 0x0102);
  EXPECT_EQ(u.UnpackInt(), 0xDEADBEEF);
  EXPECT_EQ(u.UnpackLong(), 123456789u);
  EXPECT_TRUE(u.UnpackBool());
  EXPECT_FALSE(u.UnpackBool());
  // `PackFixedBytes` stores no length, so the reader has to know the 2.
  const auto fixed = u.UnpackFixedBytes(2);
  EXPECT_EQ(Bytes(fixed.begin(), fixed.end()), (Bytes{9, 8}));
  EXPECT_EQ(u.UnpackStr(), "abc");
  const auto bytes = u.UnpackBytes();
  EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{7, 7, 7}));
  EXPECT_FALSE(u.Errored()) << u.Err;
  EXPECT_EQ(u.Offset, p.Offset);
  EXPECT_EQ(u.Remaining(), 0u);
}

TEST(UnpackerTest, ShortInputAndBadBooleansLatch) {
  struct Case {
    const char* name;
    Bytes input;
    void (*read)(Unpacker&);
    const errors::Sentinel* want;
    // A failed read moves nothing, but earlier parts of the same call stay consumed: a text whose
    // 2-byte length was read and whose body is short stops at 2, and a bad boolean at 1.
    std::int64_t offset;  // where the unpacker stands after the read
  };
  // The huge lengths, 2^32 - 1 and SIZE_MAX, are compared with the bytes remaining and never added
  // to the offset, so they cannot wrap into a length that seems to fit.
  const Case cases[] = {
      {"byte of nothing", {}, [](Unpacker& u) { (void)u.UnpackByte(); }, &ErrInsufficientLength, 0},
      {"short of one byte",
       {1},
       [](Unpacker& u) { (void)u.UnpackShort(); },
       &ErrInsufficientLength,
       0},
      {"int of three",
       {1, 2, 3},
       [](Unpacker& u) { (void)u.UnpackInt(); },
       &ErrInsufficientLength,
       0},
      {"long of seven", Bytes(7), [](Unpacker& u) { (void)u.UnpackLong(); }, &ErrInsufficientLength,
       0},
      {"bool 02", {2}, [](Unpacker& u) { (void)u.UnpackBool(); }, &errBadBool, 1},
      {"bool FF", {0xFF}, [](Unpacker& u) { (void)u.UnpackBool(); }, &errBadBool, 1},
      {"text longer than its bytes",
       {0, 3, 'a', 'b'},
       [](Unpacker& u) { (void)u.UnpackStr(); },
       &ErrInsufficientLength,
       2},
      {"bytes of 2^32 - 1",
       {0xFF, 0xFF, 0xFF, 0xFF, 1},
       [](Unpacker& u) { (void)u.UnpackBytes(); },
       &ErrInsufficientLength,
       4},
      {"fixed bytes past the end",
       {1, 2},
       [](Unpacker& u) { (void)u.UnpackFixedBytes(SIZE_MAX); },
       &ErrInsufficientLength,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unpacker u;
    u.Bytes = c.input;
    c.read(u);
    EXPECT_EQ(u.Err.Identity(), Error(*c.want).Identity()) << u.Err;
    EXPECT_EQ(u.Offset, c.offset);
    // Latched: every later read gives zero and stays put, even one that fits.
    Unpacker after = u;
    after.Bytes = Bytes(16, 0xEE);
    EXPECT_EQ(after.UnpackByte(), 0);
    EXPECT_EQ(after.UnpackStr(), "");
    EXPECT_TRUE(after.UnpackFixedBytes(1).empty());
    EXPECT_EQ(after.Offset, c.offset);
    EXPECT_EQ(after.Err.Identity(), Error(*c.want).Identity());
  }
  EXPECT_EQ(Error(errBadBool).Text(), "unexpected value when unpacking bool");

  // An offset outside the bytes reads nothing.
  for (const std::int64_t offset : {std::int64_t{-1}, std::int64_t{5}, INT64_MAX}) {
    // `Take` compares the offset with the size before subtracting. For offset 5 over 4 bytes, 4 -
    // 5 in unsigned arithmetic would otherwise give a huge remainder.
    Unpacker u;
    const Bytes four(4);
    u.Bytes = four;
    u.Offset = offset;
    EXPECT_EQ(u.Remaining(), 0u);
    EXPECT_EQ(u.UnpackByte(), 0);
    EXPECT_TRUE(errors::Is(u.Err, ErrInsufficientLength));
    EXPECT_EQ(u.Offset, offset);
  }
}

}  // namespace
}  // namespace tev::wrappers
