// `tevfx spend new/show/sign/combine/finalize`: multi-signature spends
// through spend files (docs/spend-file.md), which holders sign apart.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tev/app/finalize.h"
#include "tev/crypto/agent/spend_signing.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/spendfile/combine.h"
#include "tev/spendfile/describe.h"
#include "tev/spendfile/output_file.h"
#include "tev/spendfile/review.h"
#include "tev/spendfile/spend_file.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/transfer_output.h"
#include "tev/vms/secp256k1fx/vm.h"
#include "tools/tevfx/agent_socket.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/key_file.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"
#include "tools/tevfx/time_option.h"
#include "tools/tevfx/time_text.h"

namespace tev::tevfx {
namespace {

// An encoding that fails yields an empty string, so callers can use the result inline.
std::string Hex(std::span<const std::uint8_t> bytes) {
  return formatting::Encode(formatting::HexNC, bytes).value_or(std::string());
}

// Names an input in messages and reports. The marker for standard input is spelled out, so
// `ReadSpendFile` prefixes an error with "standard input: " and not with a bare dash.
std::string Describe(std::string_view path) {
  return path == kStandardInput ? std::string("standard input") : std::string(path);
}

// Starts from an explicit array because a default `nlohmann::json` is null: with no addresses the
// list prints as `[]` and not as `null`.
nlohmann::json AddressList(std::span<const ids::ShortID> addrs) {
  nlohmann::json list = nlohmann::json::array();
  for (const ids::ShortID& a : addrs) list.push_back(a.String());
  return list;
}

// A record given as hex of a value of any kind, or as its JSON envelope; a
// refusal of its bytes says where in `stop`.
Result<reflect::Any> RecordArgument(FxName fx, const Extension& ext, std::string_view text,
                                    DecodeStop& stop) {
  const std::string_view trimmed = Trim(text);
  // `{` is no hex digit, so the first character alone tells the two forms apart. `stop` stays as
  // the caller made it on this path; `DecodeAny` alone is given it.
  if (trimmed.starts_with('{')) return ReadEnvelope(fx, trimmed);
  auto bytes = ParseHex(trimmed);
  if (!bytes) return std::unexpected(bytes.error());
  return DecodeAny(ext.manager(), *bytes, &stop);
}

// A spend file read and checked.
Result<spendfile::SpendFile> ReadSpendFile(std::string_view path) {
  auto bytes = ReadInput(path, kMaxInputBytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto file = spendfile::Read(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // A parse error gets the input's name here, so callers hand it to `Refuse` with an empty
  // context; a path added there would be printed twice.
  if (!file) return std::unexpected(errors::Errorf("{}: {}", Describe(path), file.error()));
  return file;
}

// The column finalize's values start in.
constexpr std::size_t kValueColumn = 25;

// `label` and the blanks that bring it to `column`, at least one.
std::string PaddedLabel(const std::string& label, std::size_t column) {
  // For `item 0 input:` (13 characters) and column 25, 12 blanks follow. `item 100 credential
  // JSON:` has 25 characters already, and there the single blank keeps label and value apart.
  return label + std::string(label.size() < column ? column - label.size() : 1, ' ');
}

// The document on standard output, or in `out` (by the rules of
// spendfile::WriteOutput, never over `protect`) with a summary of `report`.
int Emit(const spendfile::SpendFile& file, const std::string& out, bool force,
         std::span<const std::string_view> protect, Report& report, const Output& output) {
  auto text = spendfile::Write(file);
  if (!text) return Refuse("spend file", text.error());
  // Without --out the document is all that goes to standard output and `report` is dropped, so the
  // output can be piped into the next `spend` command.
  if (out.empty()) {
    WriteOut(*text);
    return kSuccess;
  }
  const spendfile::OutputRules rules{.protect = protect, .spend = &file, .force = force};
  if (Error err = spendfile::WriteOutput(out, *text, rules)) return Refuse("", err);
  report.Add("spendFile", "spend file", out);
  report.Print(output.json);
  return kSuccess;
}

// The Unix second lock times are compared with: `time`, or now.
std::uint64_t Now(std::optional<std::uint64_t> time) {
  if (time) return *time;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Rounds down to the second that has begun: 1000.9 s becomes 1000, so a lock time of 1001 is not
  // taken as reached early.
  return static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(now).count());
}

// The description and the status of `file` as report entries, for scripts.
void AddReview(Report& report, const spendfile::SpendFile& file, std::uint64_t now) {
  (void)report.AddJSON("description", "", spendfile::DescriptionJSON(spendfile::Describe(file)));
  (void)report.AddJSON("status", "", spendfile::ReviewJSON(spendfile::ReviewFile(file, now)));
}

// Asks on the terminal whether to go on; true for "y" or "yes".
bool Confirmed(std::string_view question) {
  // The question goes to standard error because standard output may have to carry the signed spend
  // file.
  std::fputs(std::string(question).c_str(), stderr);
  std::fflush(stderr);
  std::string answer;
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    // Keeps at most 16 characters and drops the rest of the line. A cut-off answer is still longer
    // than `yes`, so cutting cannot turn a long line into consent.
    if (answer.size() < 16) answer += static_cast<char>(c);
  }
  // The match is exact: `Yes`, `YES` and the empty answer at end of input all decline.
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

// Reads the transaction, then the operations, then the outputs, which take operations as they come
// and add up the transfers. The number of operations and --amount can be checked only once all
// outputs are read. `Emit` runs last, after `spendfile::Create` has accepted the whole.
int RunSpendNew(const SpendNewOptions& options, const Output& output) {
  auto ext = Extension::Open(options.fx);
  if (!ext) return Refuse("extension", ext.error());
  // Standard input can be read through only once, so a second `-` would find it empty. The uses
  // are counted before any is read: `--tx - --utxo -` counts 2 and ends as a usage error.
  std::size_t from_stdin = options.tx && *options.tx == kStandardInput ? 1 : 0;
  if (options.tx_file && *options.tx_file == kStandardInput) ++from_stdin;
  for (const auto* list : {&options.utxos, &options.operations}) {
    for (const std::string& arg : *list) from_stdin += arg == kStandardInput ? 1 : 0;
  }
  if (from_stdin > 1) return UsageError("only one argument can come from standard input");

  // Dereferencing `tx_file` needs it to be set whenever `tx` is not; the option group in
  // `AddSpendNew` ensures this.
  auto tx = options.tx ? HexArgument(*options.tx) : ReadInput(*options.tx_file, kMaxInputBytes);
  if (!tx) return Refuse(options.tx ? "--tx" : "--tx-file", tx.error());

  std::vector<reflect::Any> operations;
  for (const std::string& arg : options.operations) {
    // Apart from `-`, the argument is the record's text itself and not a path. It is copied into
    // bytes so that both sources have one type.
    auto text =
        arg == kStandardInput
            ? ReadInput(kStandardInput, kMaxInputBytes)
            : Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(arg.begin(), arg.end()));
    if (!text) return Refuse("--operation", text.error());
    DecodeStop stop;
    auto op = RecordArgument(
        options.fx, **ext,
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), stop);
    if (!op) return RefuseRecord("--operation", op.error(), stop);
    operations.push_back(std::move(*op));
  }
  std::vector<spendfile::Spending> spends;
  std::size_t next_operation = 0;
  // The transfers' total, and whether it still fits in 64 bits: a wrapped sum
  // must not match an --amount it does not hold.
  std::uint64_t total = 0;
  bool total_fits = true;
  for (const std::string& arg : options.utxos) {
    auto text =
        arg == kStandardInput
            ? ReadInput(kStandardInput, kMaxInputBytes)
            : Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(arg.begin(), arg.end()));
    if (!text) return Refuse("--utxo", text.error());
    DecodeStop stop;
    auto utxo = RecordArgument(
        options.fx, **ext,
        std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), stop);
    if (!utxo) return RefuseRecord("--utxo", utxo.error(), stop);
    spendfile::Spending spend{.utxo = std::move(*utxo), .operation = {}};
    const std::string_view kind = RecordTypeName(spend.utxo);
    // The suffix is compared so that the package name before the dot does not matter. Operations
    // are handed out in order: for a transfer, mint A and mint B with operations X and Y, A gets X
    // and B gets Y. A mint output past the last operation goes on with an empty one.
    if (kind.ends_with(".MintOutput") && next_operation < operations.size()) {
      spend.operation = operations[next_operation++];
    }
    if (auto out = spend.utxo.As<secp256k1fx::TransferOutput>(); out && *out != nullptr) {
      // Once a sum has overflowed, the short circuit stops further adding and the flag stays
      // false. Amounts of 2^64 - 1 and 2 wrap to 1, which `--amount 1` would match without the
      // flag.
      total_fits = total_fits && !__builtin_add_overflow(total, (*out)->Amt, &total);
    }
    spends.push_back(std::move(spend));
  }
  // Operations left over belong to no mint output; refusing them keeps a record the user gave from
  // being silently left out of the spend.
  if (next_operation != operations.size()) {
    return UsageError("more --operation records than mint outputs among the --utxo records");
  }
  if (options.amount && (!total_fits || total != *options.amount)) {
    return RefuseWithDetail(
        "--amount differs from what the outputs hold",
        std::to_string(*options.amount) + " asked, the transfers spend " +
            (total_fits ? std::to_string(total) : "more than 2^64 - 1 in total"));
  }

  std::vector<ids::ShortID> signers;
  for (const std::string& text : options.signers) {
    auto addr = address::ParseAny(text);
    if (!addr) return Refuse("--signers", addr.error());
    signers.push_back(addr->addr);
  }
  auto file = spendfile::Create(options.fx, *tx, spends, signers);
  if (!file) return Refuse("", file.error());

  Report report;
  (void)report.AddJSON("items", "items", std::to_string(file->items.size()));
  // `sign` and `finalize` hash the transaction bytes the same way, so holders can compare this
  // value across the commands.
  report.Add("txHash", "tx hash", Hex(hashing::ComputeHash256(file->tx)));
  return Emit(*file, options.out, options.force, {}, report, output);
}

// Shows a file even when its signatures do not hold, which is why it does not go through
// `ReadSpendFile`. The description is printed in full and the verdict is left to the exit status.
int RunSpendShow(const SpendShowOptions& options, const Output& output) {
  auto bytes = ReadInput(options.file, kMaxInputBytes);
  if (!bytes) return Refuse("", bytes.error());
  // Read for review: an invalid signature or a changed record is shown as
  // such, and refused with exit status 1, rather than hidden by a refusal.
  auto reviewed = spendfile::ReadForReview(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
      Now(options.time));
  if (!reviewed) return Refuse(Describe(options.file), reviewed.error());
  const spendfile::Description description = spendfile::Describe(reviewed->file);
  const spendfile::Review& review = reviewed->review;
  if (output.json) {
    WriteOut(R"({"description":)" + spendfile::DescriptionJSON(description) + R"(,"status":)" +
             spendfile::ReviewJSON(review) + "}\n");
  } else {
    WriteOut(spendfile::DescriptionText(description) + spendfile::ReviewText(review));
  }
  // A refused file has been printed by now; status 1 is the only added sign, with no error message
  // from here.
  return review.next == spendfile::Next::kRefuse ? kRefused : kSuccess;
}

namespace {

// The spend file signed by the key file, or by every chosen signer the
// signing agent holds; `signer` names who signed.
struct SpendSignedBy {
  spendfile::SpendFile file;
  std::size_t items = 0;
  // Signatures that were new to the file; 0 when it held them already, which `RunSpendSign`
  // reports as a note and not as a failure.
  std::size_t added = 0;
  std::string signer;
};
Result<SpendSignedBy> SignSpendFile(const spendfile::SpendFile& file,
                                    const SpendSignOptions& options) {
  // The same call in `RunSpendSign` decides whether the key options are checked, so the two must
  // stay alike: changed in one place only, a key file could be opened with its options unchecked.
  if (const auto agent_path = SigningAgent(options.agent, options.key)) {
    auto client = agent::Client::Connect(*agent_path, kSigningTimeout);
    if (!client) return std::unexpected(client.error());
    auto done = agent::SignSpend(*client, file);
    if (!done) return std::unexpected(done.error());
    std::string signers;
    for (const ids::ShortID& s : done->signers)
      signers += (signers.empty() ? "" : ", ") + s.String();
    return SpendSignedBy{std::move(done->file), done->items, done->added, std::move(signers)};
  }
  // The key is opened no earlier than here, after the file has been read and the holder asked, so
  // a declined spend ends before this.
  auto key = SigningKey::Open(options.key, options.key_file, options.token);
  if (!key) return std::unexpected(key.error());
  auto done = spendfile::Sign(file, key->signer());
  if (!done) return std::unexpected(done.error());
  return SpendSignedBy{std::move(done->file), done->items, done->added,
                       key->signer().Address().String()};
}

}  // namespace

// Rules out clashing uses of standard input, checks the key options, reads the file, shows it and
// asks, and only then signs. The output file is left to `Emit` at the end, so a refusal on the way
// leaves it untouched.
int RunSpendSign(const SpendSignOptions& options, const Output& output) {
  if (options.key == kStandardInput && options.file == kStandardInput) {
    return UsageError("the key and the spend file cannot both come from standard input");
  }
  if (options.file == kStandardInput && options.key_file.passphrase_file == kStandardInput) {
    return UsageError("the passphrase and the spend file cannot both come from standard input");
  }
  // Key options matter only when no agent signs. The check comes before the file is read, so a
  // command with neither key nor agent is a usage error even if the file does not exist.
  if (!SigningAgent(options.agent, options.key)) {
    if (int status = CheckSigningKeyOptions("--key", options.key, options.token)) return status;
  }
  auto file = ReadSpendFile(options.file);
  if (!file) return Refuse("", file.error());
  const std::string description = spendfile::DescriptionText(spendfile::Describe(*file));
  // A holder at a terminal sees what they sign, before the key is opened.
  if (!options.yes && options.file != kStandardInput && options.key != kStandardInput &&
      ::isatty(STDIN_FILENO) == 1) {
    // Reached only when standard input is a terminal that neither the file nor the key uses; a
    // script, or --yes, gets no question and signing goes on.
    std::fputs(description.c_str(), stderr);
    if (!Confirmed("sign this spend? [y/N] ")) return Refuse("not signed: not confirmed");
  }
  auto signed_file = SignSpendFile(*file, options);
  if (!signed_file) return Refuse("", signed_file.error());

  Report report;
  report.Add("signer", "signer", signed_file->signer);
  report.Add("txHash", "tx hash", Hex(hashing::ComputeHash256(file->tx)));
  (void)report.AddJSON("itemsSigned", "items signed", std::to_string(signed_file->items));
  (void)report.AddJSON("itemsAdded", "signatures added", std::to_string(signed_file->added));
  // Adding nothing is still a success: the file is written all the same, and the note explains the
  // count of 0.
  if (signed_file->added == 0)
    report.Add("note", "note", "the file held this key's signatures already");
  const spendfile::Review review = spendfile::ReviewFile(signed_file->file, Now(std::nullopt));
  report.Add("next", "next", spendfile::NextText(review.next));
  // The place of the description depends on what standard output carries: report entries under
  // --json, plain text ahead of the summary with --out, and otherwise standard error, since the
  // spend file itself then takes standard output.
  if (output.json) {
    AddReview(report, signed_file->file, Now(std::nullopt));
  } else if (!options.out.empty()) {
    WriteOut(description);
  } else {
    std::fputs(description.c_str(), stderr);
  }
  // The key file is never replaced by the spend file signed with it.
  const std::array<std::string_view, 1> key_path = {options.key};
  return Emit(signed_file->file, options.out, options.force, key_path, report, output);
}

// All copies are read and checked before `spendfile::Combine` sees any, so one bad copy ends the
// command with nothing written. The review is made of the joined file and names who is still
// missing after that.
int RunSpendCombine(const SpendCombineOptions& options, const Output& output) {
  std::size_t from_stdin = 0;
  for (const std::string& f : options.files) from_stdin += f == kStandardInput ? 1 : 0;
  if (from_stdin > 1) return UsageError("only one spend file can come from standard input");
  std::vector<spendfile::SpendFile> copies;
  copies.reserve(options.files.size());
  for (const std::string& path : options.files) {
    auto copy = ReadSpendFile(path);
    if (!copy) return Refuse("", copy.error());
    copies.push_back(std::move(*copy));
  }
  auto combined = spendfile::Combine(copies);
  if (!combined) return Refuse("", combined.error());
  const spendfile::Review review = spendfile::ReviewFile(*combined, Now(std::nullopt));
  Report report;
  (void)report.AddJSON("copies", "copies", std::to_string(copies.size()));
  report.Add("next", "next", spendfile::NextText(review.next));
  nlohmann::json waiting = nlohmann::json::array();
  for (const ids::ShortID& a : review.waiting_for) waiting.push_back(a.String());
  (void)report.AddJSON("waitingFor", "waiting for", waiting.dump());
  return Emit(*combined, options.out, options.force, {}, report, output);
}

// Verifies first and encodes afterwards. Two errors get more than their text: a time lock is
// refused with the lock time, and an incomplete file with the missing signers. Other errors are
// refused as they are.
int RunSpendFinalize(const SpendFinalizeOptions& options, const Output& output) {
  auto file = ReadSpendFile(options.file);
  if (!file) return Refuse("", file.error());
  auto done = app::FinalizeAndVerify(*file, options.time);
  if (!done) {
    if (errors::Is(done.error(), secp256k1fx::ErrTimelocked)) {
      // The spend as a whole waits for its last item, so the latest lock time is reported: with
      // 100, 500 and 0 the detail speaks of 500.
      std::uint64_t locktime = 0;
      for (const spendfile::Item& item : file->items) {
        locktime = std::max(locktime, item.Owners().Locktime);
      }
      return RefuseWithDetail(done.error().Text(),
                              spendfile::LockTimeDetail(locktime, Now(options.time)));
    }
    if (!errors::Is(done.error(), spendfile::ErrIncomplete)) return Refuse("", done.error());
    const spendfile::Review review = spendfile::ReviewFile(*file, Now(options.time));
    // The detail is empty because the addresses go into the extra JSON, which joins the failure
    // object under --json as the member `missing`.
    return RefuseWithDetail(done.error().Text(), {},
                            nlohmann::json{{"missing", AddressList(review.waiting_for)}}.dump());
  }
  // The codec the records are written with.
  auto ext = Extension::Open(file->fx);
  if (!ext) return Refuse("extension", ext.error());

  nlohmann::json items = nlohmann::json::array();
  // Gathers the lines for people, as `items` gathers the JSON. Both are written after the loop, so
  // an item that cannot be encoded leaves no half result on standard output.
  std::string text;
  // Item i of the file and entry i of `done` belong together, so the two lists must agree in order
  // and length.
  for (std::size_t i = 0; i < done->size(); ++i) {
    const reflect::Any& utxo = file->items[i].utxo;
    const spendfile::Finalized& item = (*done)[i];
    nlohmann::json entry = nlohmann::json::object();
    // Only the first pair spells out its type and the list takes it from there, so the others must
    // convert to that same pair of name and pointer. Pointers spare a copy of the records.
    for (const auto& [name, value] :
         {std::pair{"utxo", &utxo}, {"input", &item.input}, {"credential", &item.credential}}) {
      auto bytes = EncodeAny((*ext)->manager(), *value);
      if (!bytes) return Refuse(name, bytes.error());
      auto json = secp256k1fx::MarshalAnyJSON(*value);
      if (!json) return Refuse(name, json.error());
      // The JSON text is parsed again so that it nests as a value and not as a quoted string. The
      // last argument turns exceptions off for text that does not parse.
      entry[name] = {{"hex", Hex(*bytes)}, {"json", nlohmann::json::parse(*json, nullptr, false)}};
      // The lines for people, only when they are printed: values start in
      // one column, and a label too long for it is followed by one blank.
      if (!output.json && std::string_view(name) != "utxo") {
        const std::string label = "item " + std::to_string(i) + " " + name;
        text += PaddedLabel(label + ":", kValueColumn) + Hex(*bytes) + "\n";
        // `item 0 credential JSON:` is 23 characters long, so two blanks follow and the JSON
        // starts in line with the hex above it.
        text += PaddedLabel(label + " JSON:", kValueColumn) + *json + "\n";
      }
    }
    items.push_back(std::move(entry));
  }
  // The signatures cover the transaction bytes only: what was verified is
  // that they spend the outputs the file names, at this clock.
  const std::uint64_t now = Now(options.time);
  const std::string source = Describe(options.file);
  if (output.json) {
    const nlohmann::json doc = {{"ok", true},
                                {"fx", spendfile::FxText(file->fx)},
                                {"tx", Hex(file->tx)},
                                {"txHash", Hex(hashing::ComputeHash256(file->tx))},
                                {"items", std::move(items)},
                                {"outputsFrom", source},
                                {"time", now}};
    WriteOut(doc.dump() + "\n");
  } else {
    WriteOut(text + "ok: verified against the outputs written in the spend file (" + source +
             "), clock at " + std::to_string(now) + " (" + spendfile::UnixDate(now) +
             "); check those outputs against the ledger before relying on it\n");
  }
  return kSuccess;
}

namespace {

// CLI11 writes parsed values into variables it holds by reference, so they have to outlive the
// setup; `OnRun` hands out the object for that. The extension's name stays text because it can be
// converted only after parsing.
struct SpendNewLine {
  SpendNewOptions options;
  std::string fx;
};

// The one --force of the commands that write a spend file with --out.
void AddForceFlag(CLI::App& cmd, bool& force) {
  cmd.add_flag(
      "--force", force,
      "let --out replace a spend file of another transaction or with signatures this one lacks");
}

void AddSpendNew(CLI::App& spend, CommandLine& line) {
  CLI::App& cmd = *spend.add_subcommand(
      "new", "write a spend file (docs/spend-file.md) for outputs and their chosen signers");
  SpendNewLine& bound = OnRun<SpendNewLine>(cmd, line, [](SpendNewLine& b, const Output& output) {
    // The conversion waits for the callback because parsing fills `b.fx`. The result is
    // dereferenced unchecked, so the text must be a name that `ParseFx` accepts.
    b.options.fx = *spendfile::ParseFx(b.fx);
    return RunSpendNew(b.options, output);
  });
  SpendNewOptions& options = bound.options;
  AddFxOption(cmd, bound.fx)->required();
  CLI::Option_group& tx = *cmd.add_option_group("transaction", "the unsigned transaction (one of)");
  tx.add_option("--tx", options.tx,
                "the transaction's bytes as hex, or - to read the hex from standard input");
  tx.add_option("--tx-file", options.tx_file,
                "a file holding the transaction's bytes, or - for standard input")
      ->type_name("FILE");
  // Exactly one of --tx and --tx-file; `RunSpendNew` relies on this when it falls back to
  // `tx_file`.
  tx.require_option(1);
  cmd.add_option("--utxo", options.utxos,
                 "an output being spent, one item each: hex of a value of any kind, or its JSON "
                 "envelope as decode --json prints it")
      ->type_name("REC")
      ->required();
  cmd.add_option("--operation", options.operations,
                 "the mint operation that spends a mint output (its signature indices are "
                 "chosen), in the order of the mint outputs among --utxo")
      ->type_name("REC");
  cmd.add_option("--signers", options.signers,
                 "the chosen signers' addresses (CB58, bare or chain-prefixed bech32), "
                 "comma-separated")
      ->type_name("ADDR,...")
      ->delimiter(',')
      ->required();
  cmd.add_option("--amount", options.amount,
                 "refuse unless the transferred outputs hold this many units in total")
      ->type_name("N");
  cmd.add_option("--out", options.out, "write the spend file here (default: print it)")
      ->type_name("FILE");
  AddForceFlag(cmd, options.force);
  AddJSONFlag(cmd, line.output);
}

struct SpendShowLine {
  SpendShowOptions options;
  std::string time;
};

void AddSpendShow(CLI::App& spend, CommandLine& line) {
  CLI::App& cmd = *spend.add_subcommand(
      "show",
      "print what a spend file spends (amounts, owners, lock times, totals, the transaction's "
      "hash and fingerprint), per item the verified, missing and invalid signatures, and the "
      "next step");
  SpendShowLine& bound =
      OnRun<SpendShowLine>(cmd, line, [](SpendShowLine& b, const Output& output) {
        // Without --time the text is empty, the optional stays unset and `Now` takes the clock.
        // `value()` needs a text that `ParseTime` accepts, as no refusal is made here.
        if (!b.time.empty()) b.options.time = ParseTime(b.time, kMaxUnixTime).value();
        return RunSpendShow(b.options, output);
      });
  cmd.add_option("FILE", bound.options.file, "the spend file, or - for standard input")->required();
  AddTimeOption(cmd, bound.time);
  AddJSONFlag(cmd, line.output);
}

void AddSpendSign(CLI::App& spend, CommandLine& line) {
  CLI::App& cmd = *spend.add_subcommand(
      "sign", "add a key's signature to every item of a spend file it is a chosen signer of");
  SpendSignOptions& options = OnRun<SpendSignOptions>(cmd, line, RunSpendSign);
  // Not marked as required, because an agent may sign instead; `RunSpendSign` checks the choice.
  cmd.add_option("--key", options.key, "the key file, or - for standard input")->type_name("FILE");
  AddKeyFileOptions(cmd, options.key_file);
  AddTokenOptions(cmd, options.token);
  AddAgentOption(cmd, options.agent);
  cmd.add_option("FILE", options.file, "the spend file, or - for standard input")->required();
  cmd.add_option("--out", options.out, "write the signed spend file here (default: print it)")
      ->type_name("FILE");
  cmd.add_flag("--yes", options.yes, "sign without asking for confirmation on the terminal");
  AddForceFlag(cmd, options.force);
  AddJSONFlag(cmd, line.output);
}

void AddSpendCombine(CLI::App& spend, CommandLine& line) {
  CLI::App& cmd =
      *spend.add_subcommand("combine", "join the signatures of copies of one spend file");
  SpendCombineOptions& options = OnRun<SpendCombineOptions>(cmd, line, RunSpendCombine);
  cmd.add_option("FILE", options.files, "the copies, any number (- for standard input)")
      ->expected(1, -1)
      ->required();
  cmd.add_option("--out", options.out, "write the combined spend file here (default: print it)")
      ->type_name("FILE");
  AddForceFlag(cmd, options.force);
  AddJSONFlag(cmd, line.output);
}

struct SpendFinalizeLine {
  SpendFinalizeOptions options;
  std::string time;
};

void AddSpendFinalize(CLI::App& spend, CommandLine& line) {
  CLI::App& cmd = *spend.add_subcommand(
      "finalize",
      "print the input or operation and credential of each item of a fully signed "
      "spend file, verified through the extension");
  SpendFinalizeLine& bound =
      OnRun<SpendFinalizeLine>(cmd, line, [](SpendFinalizeLine& b, const Output& output) {
        // `options.time` then serves the verification, the lock time messages and the clock that
        // is printed, so with --time all three speak of one moment.
        if (!b.time.empty()) b.options.time = ParseTime(b.time, kMaxUnixTime).value();
        return RunSpendFinalize(b.options, output);
      });
  cmd.add_option("FILE", bound.options.file, "the spend file, or - for standard input")->required();
  AddTimeOption(cmd, bound.time);
  AddJSONFlag(cmd, line.output);
}

}  // namespace

void AddSpendCommand(CLI::App& app, CommandLine& line) {
  CLI::App& spend = *app.add_subcommand(
      "spend", "multi-signature spends through spend files that holders sign apart");
  // `tevfx spend` alone is refused by the parser, so no callback has to deal with a missing
  // subcommand.
  spend.require_subcommand(1);
  AddSpendNew(spend, line);
  AddSpendShow(spend, line);
  AddSpendSign(spend, line);
  AddSpendCombine(spend, line);
  AddSpendFinalize(spend, line);
}

}  // namespace tev::tevfx
