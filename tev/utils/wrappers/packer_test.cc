#include "tev/utils/wrappers/packer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev::wrappers {
namespace {

using Bytes = std::vector<std::uint8_t>;

Packer Empty(std::int64_t max_size) { return Packer{{}, max_size, {}, 0}; }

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
    EXPECT_EQ(p.Bytes.size(), c.want.size());
  }
}

TEST(PackerTest, TextLengthLimit) {
  Packer p = Empty(1 << 20);
  p.PackStr(std::string(65535, 'x'));
  ASSERT_FALSE(p.Errored()) << p.Err;
  ASSERT_EQ(p.Offset, 65537);
  EXPECT_EQ(p.Bytes[0], 0xFF);
  EXPECT_EQ(p.Bytes[1], 0xFF);
  EXPECT_EQ(p.Bytes[65536], 'x');

  Packer q = Empty(1 << 20);
  q.PackStr(std::string(65536, 'x'));
  EXPECT_TRUE(errors::Is(q.Err, errInvalidInput));
  EXPECT_EQ(q.Err.Text(), "input does not match expected format");
  EXPECT_EQ(q.Offset, 0);
  EXPECT_TRUE(q.Bytes.empty());

  // An error already latched is kept.
  Packer r = Empty(0);
  r.PackByte(1);
  r.PackStr(std::string(65536, 'x'));
  EXPECT_TRUE(errors::Is(r.Err, ErrInsufficientLength));
}

TEST(PackerTest, MaxSizeBoundsGrowth) {
  Packer p = Empty(4);
  p.PackInt(7);
  ASSERT_FALSE(p.Errored());
  p.PackByte(1);
  EXPECT_TRUE(errors::Is(p.Err, ErrInsufficientLength));
  EXPECT_EQ(p.Err.Text(), "packer has insufficient length for input");
  EXPECT_EQ(p.Offset, 4);
  EXPECT_EQ(p.Bytes, (Bytes{0, 0, 0, 7}));
}

TEST(PackerTest, PreSizedBufferIgnoresMaxSize) {
  Packer p{{}, 0, Bytes(40), 0};
  for (int i = 0; i < 5; ++i) p.PackLong(static_cast<std::uint64_t>(i));
  ASSERT_FALSE(p.Errored()) << p.Err;
  EXPECT_EQ(p.Offset, 40);
  EXPECT_EQ(p.Bytes[39], 4);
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
  p.PackFixedBytes(Bytes{1, 2, 3});
  EXPECT_FALSE(p.Errored());
  EXPECT_EQ(p.Offset, 3);
}

TEST(PackerTest, AddLatchesFirstError) {
  const Error first = errors::New("first");
  const Error second = errors::New("second");
  const Error third = errors::New("third");
  Packer p = Empty(0);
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
  Packer p{{}, 100, Bytes(4), -1};
  p.PackByte(1);
  EXPECT_TRUE(errors::Is(p.Err, ErrInsufficientLength));
  EXPECT_EQ(p.Bytes, Bytes(4));

  // An offset past the end lengthens the buffer with zeros first.
  Packer q{{}, 100, {}, 3};
  q.PackByte(7);
  EXPECT_FALSE(q.Errored());
  EXPECT_EQ(q.Bytes, (Bytes{0, 0, 0, 7}));
}

}  // namespace
}  // namespace tev::wrappers
