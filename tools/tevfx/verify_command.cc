// `tevfx verify`: decodes a spend's records, binds the chosen extension to
// the tool's host, bootstraps it and asks whether the spend verifies. A
// refusal whose text is fixed gets its specifics on a second line: the counts
// given and needed, the lock time against the clock, the kind received, where
// the codec stopped in a record's bytes.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tev/spendfile/describe.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"
#include "tools/tevfx/time_option.h"
#include "tools/tevfx/time_text.h"

namespace tev::tevfx {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// A record given as hex, or in a file holding its hex (wrapped or not); a
// refusal of its bytes says where in `stop`.
Result<reflect::Any> ReadRecord(const Extension& ext, const std::string& hex,
                                const std::optional<std::string>& file, DecodeStop& stop) {
  // Both ways of giving a record end in this one result, so a single test below covers a file that
  // is not hex and a bad argument alike.
  Result<std::vector<std::uint8_t>> bytes;
  if (file) {
    auto text = ReadInput(*file, kMaxInputBytes);
    if (!text) return std::unexpected(text.error());
    // The view borrows the buffer of `text`, which lives only to the end of this block; what
    // leaves the block is the parsed vector.
    bytes = ParseWrappedHex(
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  } else {
    bytes = HexArgument(hex);
  }
  // An error returned up to here leaves `stop` as the caller passed it, since only the decoding
  // below is handed it.
  if (!bytes) return std::unexpected(bytes.error());
  return DecodeAny(ext.manager(), *bytes, &stop);
}

// Folds the empty optional of a value of another kind into a null pointer, so that one `if` both
// asks for the kind and names the record.
template <class T>
const T* Get(const reflect::Any& value) {
  const std::optional<const T*> p = value.As<T>();
  return p ? *p : nullptr;
}

// The owners of an output, whichever of the four kinds it is: each converts to `OutputOwners`, so
// lock time, threshold and addresses are read the same way for both extensions. Any other kind
// gives null, which the caller must test for.
const sfx::OutputOwners* OwnersOf(const reflect::Any& utxo) {
  if (const auto* o = Get<sfx::TransferOutput>(utxo)) return o;
  if (const auto* o = Get<sfx::MintOutput>(utxo)) return o;
  if (const auto* o = Get<pfx::MintOutput>(utxo)) return o;
  if (const auto* o = Get<pfx::OwnedOutput>(utxo)) return o;
  return nullptr;
}

// The signature indices sit in different places: a transfer input and a burn operation convert to
// `Input` themselves, while the two mint operations hold theirs in `MintInput`. The pointer leads
// into the record, so it must not outlive it.
const sfx::Input* InputOf(const reflect::Any& in) {
  if (const auto* i = Get<sfx::TransferInput>(in)) return i;
  if (const auto* op = Get<sfx::MintOperation>(in)) return &op->MintInput;
  if (const auto* op = Get<pfx::MintOperation>(in)) return &op->MintInput;
  if (const auto* op = Get<pfx::BurnOperation>(in)) return op;
  return nullptr;
}

// A property credential converts to the secp256k1 one, so its signatures are counted by the same
// code.
const sfx::Credential* CredentialOf(const reflect::Any& cred) {
  if (const auto* c = Get<sfx::Credential>(cred)) return c;
  if (const auto* c = Get<pfx::Credential>(cred)) return c;
  return nullptr;
}

// What a fixed refusal text leaves out, or nothing.
std::string Specifics(const Error& err, const reflect::Any& in, const reflect::Any& cred,
                      const reflect::Any& utxo, std::uint64_t clock) {
  // Any of these three may be null, as a refusal can be about the very kind of a record. Each
  // branch below therefore tests the pointers it reads.
  const sfx::OutputOwners* owners = OwnersOf(utxo);
  const sfx::Input* input = InputOf(in);
  const sfx::Credential* credential = CredentialOf(cred);
  if (errors::Is(err, sfx::ErrTimelocked) && owners != nullptr) {
    return spendfile::LockTimeDetail(owners->Locktime, clock);
  }
  // Too few and too many signers share one text, as the two numbers show which it is: one index
  // against a threshold of 2 reads "gives 1 signature indices, the output's threshold needs 2".
  if ((errors::Is(err, sfx::ErrTooFewSigners) || errors::Is(err, sfx::ErrTooManySigners)) &&
      owners != nullptr && input != nullptr) {
    return "the input gives " + std::to_string(input->SigIndices.size()) +
           " signature indices, the output's threshold needs " + std::to_string(owners->Threshold);
  }
  if (errors::Is(err, sfx::ErrInputCredentialSignersMismatch) && input != nullptr &&
      credential != nullptr) {
    return "the input gives " + std::to_string(input->SigIndices.size()) +
           " signature indices, the credential " + std::to_string(credential->Sigs.size()) +
           " signatures";
  }
  if (errors::Is(err, sfx::ErrInputOutputIndexOutOfBounds) && owners != nullptr) {
    return "the output has " + std::to_string(owners->Addrs.size()) + " addresses";
  }
  const auto received = [](const reflect::Any& value) {
    return "received " + std::string(RecordTypeName(value));
  };
  // An input and an operation arrive through the same argument, so the refusals of either kind are
  // all answered with the type name of `in`.
  if (errors::Is(err, sfx::ErrWrongInputType) || errors::Is(err, sfx::ErrWrongOpType) ||
      errors::Is(err, pfx::errWrongOperationType)) {
    return received(in);
  }
  if (errors::Is(err, sfx::ErrWrongCredentialType) ||
      errors::Is(err, pfx::errWrongCredentialType)) {
    return received(cred);
  }
  if (errors::Is(err, sfx::ErrWrongUTXOType) || errors::Is(err, pfx::errWrongUTXOType)) {
    return received(utxo);
  }
  // Reached by errors without a branch above, and by errors whose record was not of a kind the
  // branch could read.
  return {};
}

}  // namespace

// Runs in stages and returns at the first that fails: the arguments, the transaction, the
// extension, the three records in the order input, credential, output, then the verification. With
// two bad records only the earlier one is reported.
int RunVerify(const VerifyOptions& options, const Output& output) {
  // Standard input can be read to its end only once, so its uses are counted over both forms of
  // the arguments before anything is read: `--tx -` together with `--utxo-file -` counts 2 and is
  // a usage error.
  std::size_t from_stdin = 0;
  for (const std::string* arg : {&options.tx, &options.input, &options.credential, &options.utxo}) {
    if (*arg == kStandardInput) ++from_stdin;
  }
  for (const auto* file :
       {&options.tx_file, &options.input_file, &options.credential_file, &options.utxo_file}) {
    if (*file && **file == kStandardInput) ++from_stdin;
  }
  if (from_stdin > 1) return UsageError("only one argument can come from standard input");

  // A transaction file is taken as raw bytes, unlike the record files, whose content `ReadRecord`
  // parses as hex.
  auto tx_bytes =
      options.tx_file ? ReadInput(*options.tx_file, kMaxInputBytes) : HexArgument(options.tx);
  if (!tx_bytes) return Refuse(options.tx_file ? "--tx-file" : "--tx", tx_bytes.error());
  const app::BytesTx tx(*tx_bytes);

  // The clock is set to the time the detail of a refusal names.
  const std::uint64_t clock = options.time.value_or(
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count()));
  auto ext = Extension::OpenAt(options.fx, clock);
  if (!ext) return Refuse("", ext.error());

  // One `stop` serves all three records, because the first that fails returns at once with it.
  DecodeStop stop;
  auto in = ReadRecord(**ext, options.input, options.input_file, stop);
  if (!in) return RefuseRecord("--input", in.error(), stop);
  auto cred = ReadRecord(**ext, options.credential, options.credential_file, stop);
  if (!cred) return RefuseRecord("--credential", cred.error(), stop);
  auto utxo = ReadRecord(**ext, options.utxo, options.utxo_file, stop);
  if (!utxo) return RefuseRecord("--utxo", utxo.error(), stop);

  if (Error err = (*ext)->Verify(tx, *in, *cred, *utxo)) {
    return RefuseWithDetail(err.Text(), Specifics(err, *in, *cred, *utxo, clock));
  }

  if (output.json) {
    Report report;
    if (Error err = report.AddJSON("ok", "", "true")) return Refuse("", err);
    report.Print(true);
  } else {
    WriteOut("ok\n");
  }
  return kSuccess;
}

namespace {

// What the command line is parsed into. `fx` and `time` stay text until the command runs, as
// `VerifyOptions` takes their parsed values. The options are bound to these members by reference,
// so the object must outlive parsing.
struct VerifyLine {
  VerifyOptions options;
  std::string fx;
  std::string time;
};

// One of the four parts of a spend, as hex on the command line or in a file.
void AddPart(CLI::App& cmd, const std::string& name, std::string& hex,
             std::optional<std::string>& file, const std::string& what,
             const std::string& file_what) {
  CLI::Option_group& group = *cmd.add_option_group(name, "the " + name + " (one of)");
  group.add_option("--" + name, hex, what);
  // The optional stays empty unless this option is given, which is how `RunVerify` and
  // `ReadRecord` tell the two forms apart.
  group.add_option("--" + name + "-file", file, file_what + ", or - for standard input")
      ->type_name("FILE");
  // Exactly one of the two: giving neither or both is refused while parsing, so the hex form can
  // be assumed wherever the file is absent.
  group.require_option(1);
}

}  // namespace

void AddVerifyCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "verify", "ask an extension whether a spend verifies; prints ok, or the verification error");
  VerifyLine& bound = OnRun<VerifyLine>(cmd, line, [](VerifyLine& b, const Output& output) {
    // Dereferenced without a test, so `--fx` must accept only names that `ParseFx` knows.
    b.options.fx = *spendfile::ParseFx(b.fx);
    // Without `--time` the option stays empty and `RunVerify` uses the system clock. `value()`
    // throws on an error, so this relies on bad text having been refused at parse time.
    if (!b.time.empty()) b.options.time = ParseTime(b.time, kMaxUnixTime).value();
    return RunVerify(b.options, output);
  });
  VerifyOptions& options = bound.options;
  AddFxOption(cmd, bound.fx)->required();
  AddPart(cmd, "tx", options.tx, options.tx_file, "the unsigned transaction's bytes, hex",
          "a file holding the unsigned transaction's bytes (raw, as sign --file takes them)");
  AddPart(cmd, "input", options.input, options.input_file,
          "the input (secp256k1: a TransferInput, or a MintOperation) or the operation "
          "(property: a MintOperation or BurnOperation), as a value of any kind, hex",
          "a file holding the input's or operation's hex (may be wrapped over lines)");
  AddPart(cmd, "credential", options.credential, options.credential_file,
          "the credential as a value of any kind, hex",
          "a file holding the credential's hex (may be wrapped over lines)");
  AddPart(cmd, "utxo", options.utxo, options.utxo_file,
          "the output being spent as a value of any kind, hex",
          "a file holding the output's hex (may be wrapped over lines)");
  AddTimeOption(cmd, bound.time);
  AddJSONFlag(cmd, line.output);
}

}  // namespace tev::tevfx
