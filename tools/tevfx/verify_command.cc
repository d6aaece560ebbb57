// `tevfx verify`: decodes a spend's records, binds the chosen extension to
// the tool's host, bootstraps it and asks whether the spend verifies.
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tev/vms/secp256k1fx/vm.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/records.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

// The unsigned transaction as the extension sees it: its bytes.
class Tx final : public secp256k1fx::UnsignedTx {
 public:
  explicit Tx(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The record given as hex to `option`, a value of any kind.
Result<reflect::Any> ReadRecord(const Extension& ext, std::string_view hex) {
  auto bytes = HexArgument(hex);
  if (!bytes) return std::unexpected(bytes.error());
  return DecodeAny(ext.manager(), *bytes);
}

}  // namespace

int RunVerify(const VerifyOptions& options, const Output& output) {
  std::size_t from_stdin = 0;
  for (const std::string* arg : {&options.tx, &options.input, &options.credential, &options.utxo}) {
    if (*arg == kStandardInput) ++from_stdin;
  }
  if (from_stdin > 1) return UsageError("only one argument can come from standard input");

  auto tx_bytes = HexArgument(options.tx);
  if (!tx_bytes) return Refuse("--tx", tx_bytes.error());
  const Tx tx(std::move(*tx_bytes));

  auto ext = Extension::Open(options.fx);
  if (!ext) return Refuse("extension", ext.error());
  if (options.time) {
    (*ext)->host().Clock().Set(std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<std::int64_t>(*options.time))));
  }

  auto in = ReadRecord(**ext, options.input);
  if (!in) return Refuse("--input", in.error());
  auto cred = ReadRecord(**ext, options.credential);
  if (!cred) return Refuse("--credential", cred.error());
  auto utxo = ReadRecord(**ext, options.utxo);
  if (!utxo) return Refuse("--utxo", utxo.error());

  if (Error err = (*ext)->Bootstrap()) return Refuse("bootstrap", err);
  if (Error err = (*ext)->Verify(tx, *in, *cred, *utxo)) return Refuse("", err);

  if (output.json) {
    Report report;
    if (Error err = report.AddJSON("ok", "", "true")) return Refuse("", err);
    report.Print(true);
  } else {
    WriteOut("ok\n");
  }
  return kSuccess;
}

}  // namespace tev::tevfx
