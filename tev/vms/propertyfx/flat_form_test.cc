// Every record kind of both extensions is written and read by its compiled
// flat form, and agrees with the codec's general walk: the same bytes at every
// limit, and for whole, cut, padded and changed input the same error text and
// cause, the same end position and the same record.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/ids/short_id.h"
#include "tev/reflect/type.h"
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

namespace tev::propertyfx {
namespace {

namespace secp = secp256k1fx;
using Bytes = std::vector<std::uint8_t>;

// Both codecs share one typer and the same tag list and differ only in the last constructor
// argument. The walked codec supplies the expected result in each comparison, and the compiled one
// is under test.
class RecordFlatFormTest : public ::testing::Test {
 protected:
  // Declared before the codecs because members are initialised in declaration order and both
  // constructors dereference it.
  const std::shared_ptr<linearcodec::LinearCodec> typer = linearcodec::NewDefault();
  const std::unique_ptr<reflectcodec::genericCodec> compiled =
      reflectcodec::New(*typer, {"serialize"}, true);
  const std::unique_ptr<reflectcodec::genericCodec> walked =
      reflectcodec::New(*typer, {"serialize"}, false);

  // The cause is the first error `want` wraps, or `want` itself when it wraps none. Equal texts
  // alone would let through an error that reads the same but no longer matches its sentinel.
  static void ExpectSameError(const Error& got, const Error& want) {
    EXPECT_EQ(got.Text(), want.Text());
    const Error& cause = want.Causes().empty() ? want : want.Causes()[0];
    EXPECT_TRUE(errors::Is(got, cause)) << got << " / " << want;
  }

  // The bytes come from the walk, without a version prefix and with a 1 MiB limit. A failed write
  // is reported here and yields an empty vector, so the caller continues.
  template <class T>
  Bytes Form(const T& value) {
    const Result<Bytes> form = walked->MarshalWithPrefix({}, &value, 1 << 20);
    EXPECT_TRUE(form.has_value()) << form.error();
    return form.value_or(Bytes{});
  }

  // The limits cluster around the exact output length. A 10-byte form plus the 2 version bytes
  // gives size 12, so the limits are 1, 2, 6, 11, 12, 13 and 262144.
  template <class T>
  void ExpectSameWrites(const T& value) {
    const Bytes version = {0, 0};
    const auto size = static_cast<std::int64_t>(Form(value).size()) + 2;
    for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{2}, size / 2, size - 1, size,
                                     size + 1, std::int64_t{256} * 1024}) {
      // Repeating each write would expose a result that depends on something an earlier call left
      // behind.
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "limit " << limit);
        const Result<Bytes> got = compiled->MarshalWithPrefix(version, &value, limit);
        const Result<Bytes> want = walked->MarshalWithPrefix(version, &value, limit);
        // Must be fatal: the branches below dereference both values or both errors according to
        // `want` alone.
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
          EXPECT_EQ(*got, *want);
        } else {
          ExpectSameError(got.error(), want.error());
        }
      }
    }
  }

  // Each codec gets its own unpacker and its own copy of the input, so neither can move the
  // other's offset.
  template <class T>
  void ExpectSameRead(const Bytes& in) {
    T got{}, want{};
    wrappers::Unpacker a, b;
    a.Bytes = in;
    b.Bytes = in;
    const Error got_err = compiled->UnmarshalFrom(a, &got);
    const Error want_err = walked->UnmarshalFrom(b, &want);
    ASSERT_EQ(static_cast<bool>(got_err), static_cast<bool>(want_err)) << got_err << want_err;
    if (want_err) {
      ExpectSameError(got_err, want_err);
      // On a refusal only the errors are compared. Offsets and partly filled records are checked
      // for successful reads alone.
      return;
    }
    EXPECT_EQ(a.Offset, b.Offset);
    // Comparing the walked bytes of both records avoids needing an equality operator on every
    // kind.
    EXPECT_EQ(Form(got), Form(want));
  }

  // For a 10-byte form this makes 62 reads: the whole form, 10 cut prefixes from length 0 to 9,
  // one padded copy and 50 copies with one byte replaced.
  template <class T>
  void ExpectSameReads(const T& value) {
    const Bytes form = Form(value);
    ExpectSameRead<T>(form);
    for (std::size_t n = 0; n < form.size(); ++n) {
      ExpectSameRead<T>(Bytes(form.begin(), form.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    Bytes longer = form;
    longer.push_back(1);
    ExpectSameRead<T>(longer);
    for (std::size_t i = 0; i < form.size(); ++i) {
      // The values cover both ends of a byte and both sides of its top bit. Where the byte already
      // holds the value, the input is simply the valid form again.
      for (const std::uint8_t b : {0x00, 0x02, 0x7F, 0x80, 0xFF}) {
        SCOPED_TRACE(::testing::Message() << "byte " << i << " = " << int{b});
        Bytes changed = form;
        changed[i] = b;
        ExpectSameRead<T>(changed);
      }
    }
  }

  template <class T>
  void ExpectAgreement(const T& value) {
    SCOPED_TRACE(reflect::TypeOf<T>().name);
    ExpectSameWrites(value);
    ExpectSameReads(value);
    // Without this check, a codec that used the general walk for T would be compared with itself
    // and pass.
    EXPECT_TRUE(compiled->HasCompiledForm(reflect::TypeOf<T>()));
  }
};

ids::ShortID Address(std::uint8_t seed) {
  ids::ShortID a;
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(seed + i);
  return a;
}

// The eight bytes of Locktime all differ, so a wrong byte order shows. Address seeds step by 20,
// giving 0 to 160 for nine owners, which still fits the byte cast.
template <class Owners>
Owners MakeOwners(std::size_t n) {
  Owners o;
  o.Locktime = 0x0102030405060708;
  o.Threshold = static_cast<std::uint32_t>(n);
  for (std::size_t i = 0; i < n; ++i) o.Addrs.push_back(Address(static_cast<std::uint8_t>(i * 20)));
  return o;
}

template <class In>
In MakeInput(std::size_t n) {
  In in;
  for (std::size_t i = 0; i < n; ++i) in.SigIndices.push_back(static_cast<std::uint32_t>(i * 3));
  return in;
}

template <class Cred>
Cred MakeCredential(std::size_t n) {
  Cred c;
  c.Sigs.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < c.Sigs[i].size(); ++j) {
      c.Sigs[i][j] = static_cast<std::uint8_t>(i + j);
    }
  }
  return c;
}

TEST_F(RecordFlatFormTest, EveryRecordKindAgreesWithTheWalk) {
  for (const std::size_t n : {0, 1, 2, 9}) {
    SCOPED_TRACE(::testing::Message() << n << " elements per list");
    ExpectAgreement(MakeOwners<secp::OutputOwners>(n));
    ExpectAgreement(MakeOwners<secp::MintOutput>(n));
    secp::TransferOutput out;
    // Assigning through the base reference replaces the embedded owners only; Amt is set
    // separately.
    static_cast<secp::OutputOwners&>(out) = MakeOwners<secp::OutputOwners>(n);
    out.Amt = 12345;
    ExpectAgreement(out);
    ExpectAgreement(MakeInput<secp::Input>(n));
    secp::TransferInput in;
    static_cast<secp::Input&>(in) = MakeInput<secp::Input>(n);
    in.Amt = 77;
    ExpectAgreement(in);
    secp::MintOperation mint;
    mint.MintInput = MakeInput<secp::Input>(n);
    mint.MintOutput = MakeOwners<secp::MintOutput>(n);
    static_cast<secp::OutputOwners&>(mint.TransferOutput) = MakeOwners<secp::OutputOwners>(n);
    mint.TransferOutput.Amt = 5;
    ExpectAgreement(mint);
    ExpectAgreement(MakeCredential<secp::Credential>(n));

    ExpectAgreement(MakeOwners<MintOutput>(n));
    ExpectAgreement(MakeOwners<OwnedOutput>(n));
    BurnOperation burn;
    static_cast<secp::Input&>(burn) = MakeInput<secp::Input>(n);
    ExpectAgreement(burn);
    ExpectAgreement(MakeCredential<Credential>(n));
    MintOperation prop_mint;
    prop_mint.MintInput = MakeInput<secp::Input>(n);
    prop_mint.MintOutput = MakeOwners<MintOutput>(n);
    prop_mint.OwnedOutput = MakeOwners<OwnedOutput>(n);
    ExpectAgreement(prop_mint);
  }
}

}  // namespace
}  // namespace tev::propertyfx
