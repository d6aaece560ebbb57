// `tevfx address`: an address text decoded to its parts.
//
// The form is told by the text: "0x" starts an Ethereum-style address, a "-"
// separates a chain alias from a bech32 address, a text with a "1" followed
// by at least a checksum's worth of characters is bare bech32,
// and anything else is a CB58 short ID. A text that fails as bech32 but reads
// as CB58 is taken as CB58 (a CB58 text can look like bech32 by chance); when
// both fail, the bech32 error is reported for a text in one case (as bech32
// is written) and both errors for a text that mixes cases. A text that is no
// address and reads as a secret key gets an error that quotes none of it.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tev/common/address.h"
#include "tev/errors/errorf.h"
#include "tev/ids/short_id.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/formatting/encoding.h"
#include "tools/tevfx/commands.h"
#include "tools/tevfx/escape.h"
#include "tools/tevfx/input.h"
#include "tools/tevfx/report.h"
#include "tools/tevfx/status.h"

namespace tev::tevfx {
namespace {

constexpr std::size_t kChecksumLength = 6;

// A "1" with at least a checksum's worth of characters after the last one.
bool HasBech32Shape(std::string_view text) {
  const std::size_t separator = text.rfind('1');
  return separator != std::string_view::npos && text.size() - separator - 1 >= kChecksumLength;
}

// Bech32 is written in one case; CB58 text of 24 bytes practically never is.
bool SingleCase(std::string_view text) {
  const auto is_lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  const auto is_upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
  return !(std::ranges::any_of(text, is_lower) && std::ranges::any_of(text, is_upper));
}

Result<address::ChainAddress> ParseCB58(std::string_view text) {
  auto addr = ids::ShortFromString(text);
  if (!addr) return std::unexpected(errors::Errorf("CB58 short ID: {}", addr.error()));
  return address::ChainAddress{.chain_alias = {}, .hrp = {}, .addr = *addr};
}

// A bare bech32 address: the part and 20 bytes.
Result<address::ChainAddress> ParseBareBech32(std::string_view text) {
  auto parsed = address::ParseBech32(text);
  if (!parsed)
    return std::unexpected(errors::Errorf("{}: {}", address::ErrAddressBech32, parsed.error()));
  auto addr = ids::ToShortID(parsed->data);
  if (!addr)
    return std::unexpected(errors::Errorf("{}: {}", address::ErrAddressLength, addr.error()));
  return address::ChainAddress{.chain_alias = {}, .hrp = std::move(parsed->hrp), .addr = *addr};
}

// Refuses `text` with `why`, which may quote it, unless it reads as a secret.
int RefuseText(std::string_view text, std::string_view why) {
  if (ReadsAsSecret(text)) {
    return Refuse("the text reads as a secret key, not as an address (not shown)");
  }
  return Refuse(why);
}

void AddBytes(std::span<const std::uint8_t> bytes, Report& report) {
  report.Add("bytes", "bytes", formatting::Encode(formatting::HexNC, bytes).value_or(""));
}

}  // namespace

int RunAddress(const AddressOptions& options, const Output& output) {
  // "-": the text is read from standard input, without the line break.
  std::string read;
  if (options.text == kStandardInput) {
    auto bytes = ReadInput(kStandardInput, kMaxInputBytes);
    if (!bytes) return Refuse("", bytes.error());
    read.assign(bytes->begin(), bytes->end());
  }
  const std::string_view text = options.text == kStandardInput ? Trim(read) : options.text;
  Report report;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    auto eth = common::ParseAddress(text);
    if (!eth) return RefuseText(text, eth.error().Text());
    report.Add("form", "form", "ethereum");
    report.Add("address", "address", eth->Hex());
    AddBytes(*eth, report);
    report.Print(output.json);
    return kSuccess;
  }

  Result<address::ChainAddress> parsed = std::unexpected(Error());
  std::string_view form;
  if (text.find('-') != std::string_view::npos) {
    parsed = address::Parse(text);
    form = "chain-prefixed bech32";
  } else if (HasBech32Shape(text)) {
    parsed = ParseBareBech32(text);
    form = "bech32";
    if (!parsed) {
      auto cb58 = ParseCB58(text);
      if (cb58) {
        parsed = std::move(cb58);
        form = "cb58";
      } else if (!SingleCase(text)) {
        // Mixed case rules bech32 out as much as CB58: say why for both.
        return RefuseText(text, fmt::format("not an address in any form: {}; {}",
                                            parsed.error().Text(), cb58.error().Text()));
      }
    }
  } else {
    parsed = ParseCB58(text);
    form = "cb58";
  }
  if (!parsed) return RefuseText(text, parsed.error().Text());

  report.Add("form", "form", form);
  if (!parsed->chain_alias.empty()) report.Add("chainAlias", "chain alias", parsed->chain_alias);
  if (!parsed->hrp.empty()) report.Add("hrp", "hrp", parsed->hrp);
  report.Add("address", "address", parsed->addr.String());
  AddBytes(parsed->addr, report);
  report.Print(output.json);
  return kSuccess;
}

void AddAddressCommand(CLI::App& app, CommandLine& line) {
  CLI::App& cmd = *app.add_subcommand(
      "address",
      "decode an address text: chain-prefixed bech32, bare bech32, CB58 short ID or "
      "Ethereum-style");
  AddressOptions& options = OnRun<AddressOptions>(cmd, line, RunAddress);
  cmd.add_option("TEXT", options.text, "the address text, or - to read it from standard input")
      ->required();
  AddJSONFlag(cmd, line.output);
}

}  // namespace tev::tevfx
