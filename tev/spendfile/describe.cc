// What a holder signs, read out of a spend file's records.
#include "tev/spendfile/describe.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tev/crypto/hashing/hashing.h"
#include "tev/spendfile/item_check.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::spendfile {
namespace {

namespace sfx = secp256k1fx;
namespace pfx = propertyfx;

// The last second of 9999-12-31, the latest a four-digit year can name.
constexpr std::uint64_t kLastDated = 253402300799;

// Keeps the raw lock time next to its date, so the text and the JSON show the same pair. A lock
// time of 0 gets the date "1970-01-01T00:00:00Z" here; OwnersText prints "none" for it, while
// OwnersJSON passes the date on.
OwnersDescription OwnersOf(const sfx::OutputOwners& owners) {
  return {.locktime = owners.Locktime,
          .locktime_date = UnixDate(owners.Locktime),
          .threshold = owners.Threshold,
          .addresses = owners.Addrs};
}

// Leaving out `amount` marks an output that holds none: the text then has no amount line and the
// JSON has null.
CreatedOutput Created(std::string_view type, const sfx::OutputOwners& owners,
                      std::optional<std::uint64_t> amount = std::nullopt) {
  return {.type = std::string(type), .amount = amount, .owners = OwnersOf(owners)};
}

// The spent output is tested first: a secp256k1fx transfer output makes the item a "transfer"
// whatever spends it. Only for other outputs does the type of the input decide between mint and
// burn.
ItemDescription DescribeItem(const Item& item) {
  ItemDescription out{.kind = "transfer",
                      .utxo_type = std::string(sfx::RecordKindName(item.utxo)),
                      .input_type = std::string(sfx::RecordKindName(item.input)),
                      .amount = std::nullopt,
                      .owners = OwnersOf(item.Owners()),
                      .creates = {}};
  // The amount of the output spent: the input must state the same, which
  // the item's check makes sure of.
  if (const auto* utxo = RecordOf<sfx::TransferOutput>(item.utxo)) {
    out.amount = utxo->Amt;
  } else if (const auto* op = RecordOf<sfx::MintOperation>(item.input)) {
    out.kind = "mint";
    // The mint output carries no amount, so only the transfer output created next to it gets one.
    // The item's own `amount` stays empty for a mint, which keeps newly created value out of the
    // totals.
    out.creates.push_back(Created(sfx::MintOutput::kTypeName, op->MintOutput));
    out.creates.push_back(
        Created(sfx::TransferOutput::kTypeName, op->TransferOutput, op->TransferOutput.Amt));
  } else if (const auto* pop = RecordOf<pfx::MintOperation>(item.input)) {
    out.kind = "mint";
    out.creates.push_back(Created(pfx::MintOutput::kTypeName, pop->MintOutput));
    out.creates.push_back(Created(pfx::OwnedOutput::kTypeName, pop->OwnedOutput));
  } else if (RecordOf<pfx::BurnOperation>(item.input) != nullptr) {
    out.kind = "burn";
  } else {
    // Replaces the initial "transfer" when no known pairing matches, so an unrecognised record is
    // not shown as a transfer. Describe totals this kind as well.
    out.kind = "unknown";
  }
  return out;
}

// A failed encoding yields an empty string instead of an error.
std::string Hex(std::span<const std::uint8_t> bytes) {
  return formatting::Encode(formatting::HexNC, bytes).value_or(std::string());
}

// Each address ends its own line, so an empty list adds nothing and callers can append the result
// as it is.
std::string AddressLines(std::string_view indent, std::span<const ids::ShortID> addrs) {
  std::string out;
  for (const ids::ShortID& a : addrs) out += fmt::format("{}{}\n", indent, a.String());
  return out;
}

std::string OwnersText(std::string_view indent, const OwnersDescription& owners) {
  std::string out =
      fmt::format("{}owners:     {} of {}\n", indent, owners.threshold, owners.addresses.size());
  out += AddressLines(fmt::format("{}  ", indent), owners.addresses);
  out += owners.locktime == 0 ? fmt::format("{}lock time:  none\n", indent)
                              : fmt::format("{}lock time:  {} ({})\n", indent, owners.locktime,
                                            owners.locktime_date);
  return out;
}

// An empty amount reads here as a sum past 2^64 - 1. That holds only because DescriptionText calls
// this just for kinds with at least one amount.
std::string AmountText(const std::optional<std::uint64_t>& amount) {
  return amount ? std::to_string(*amount) : std::string("more than 18446744073709551615");
}

nlohmann::json OwnersJSON(const OwnersDescription& owners) {
  nlohmann::json addrs = nlohmann::json::array();
  for (const ids::ShortID& a : owners.addresses) addrs.push_back(a.String());
  return {{"addresses", std::move(addrs)},
          {"locktime", owners.locktime},
          {"locktimeDate", owners.locktime_date},
          {"threshold", owners.threshold}};
}

// Null covers both "no amount" and a total too large for 64 bits; a reader tells them apart by the
// amounts of the items of that kind.
nlohmann::json Amount(const std::optional<std::uint64_t>& amount) {
  return amount ? nlohmann::json(*amount) : nlohmann::json(nullptr);
}

}  // namespace

std::string UnixDate(std::uint64_t seconds) {
  // Must come before the conversion: it caps the day count at 2932896, which fits an int, and the
  // year at four digits.
  if (seconds > kLastDated) return "after 9999-12-31T23:59:59Z";
  const auto days = std::chrono::sys_days(std::chrono::days(static_cast<int>(seconds / 86400)));
  const std::chrono::year_month_day date(days);
  // For 2000000000 the day count is 23148 (2033-05-18) and 12800 seconds remain, which print as
  // 03:33:20.
  const std::uint64_t in_day = seconds % 86400;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     in_day / 3600, in_day / 60 % 60, in_day % 60);
}

// The raw seconds matter beside the dates, since all times past year 9999 share one date text.
std::string LockTimeDetail(std::uint64_t locktime, std::uint64_t clock) {
  return fmt::format("lock time {} ({}), clock {} ({})", locktime, UnixDate(locktime), clock,
                     UnixDate(clock));
}

std::string Fingerprint(std::span<const std::uint8_t> hash) {
  std::string out;
  // Testing `i + 1` keeps the pair inside the span and cannot wrap on an empty one, which gives an
  // empty string. A 32-byte hash stops at i = 8 after five groups; a 3-byte one gives a single
  // group and drops its last byte.
  for (std::size_t i = 0; i + 1 < hash.size() && i < 10; i += 2) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02x}{:02x}", hash[i], hash[i + 1]);
  }
  return out;
}

Description Describe(const SpendFile& file) {
  // Hashed once, so the full hash and the fingerprint come from the same bytes.
  const std::vector<std::uint8_t> hash = hashing::ComputeHash256(file.tx);
  Description out{.fx = file.fx,
                  .tx_size = file.tx.size(),
                  .tx_hash = Hex(hash),
                  .fingerprint = Fingerprint(hash),
                  .items = {},
                  .totals = {}};
  out.items.reserve(file.items.size());
  for (const Item& item : file.items) out.items.push_back(DescribeItem(item));
  // These strings must match the kinds DescribeItem assigns: a kind missing here would be left out
  // of the totals without notice. Their order is the order of the totals.
  for (const std::string_view kind : {"transfer", "mint", "burn", "unknown"}) {
    KindTotal total{.kind = std::string(kind), .items = 0, .amount = std::nullopt};
    bool fits = true;
    std::uint64_t sum = 0;
    bool has_amount = false;
    for (const ItemDescription& item : out.items) {
      if (item.kind != kind) continue;
      ++total.items;
      if (!item.amount) continue;
      has_amount = true;
      // Compared before adding, as the sum itself would wrap. With a sum 5 below the maximum, an
      // amount of 6 clears `fits`; it stays cleared, and the wrapped sum is never used.
      if (*item.amount > std::numeric_limits<std::uint64_t>::max() - sum) fits = false;
      sum += *item.amount;
    }
    if (total.items == 0) continue;
    if (has_amount && fits) total.amount = sum;
    out.totals.push_back(std::move(total));
  }
  return out;
}

std::string DescriptionText(const Description& d) {
  std::string out = fmt::format("extension:    {}\n", FxText(d.fx));
  out += fmt::format("tx size:      {} bytes\n", d.tx_size);
  out += fmt::format("tx hash:      {}\n", d.tx_hash);
  out += fmt::format("fingerprint:  {}\n", d.fingerprint);
  for (std::size_t i = 0; i < d.items.size(); ++i) {
    const ItemDescription& item = d.items[i];
    out += fmt::format("item {}: {} ({} spending {})\n", i, item.kind, item.input_type,
                       item.utxo_type);
    // Tests whether an amount is present, not its value, so an amount of 0 is still printed.
    if (item.amount) out += fmt::format("  amount:     {}\n", *item.amount);
    out += OwnersText("  ", item.owners);
    for (const CreatedOutput& created : item.creates) {
      out += fmt::format("  creates {}\n", created.type);
      if (created.amount) out += fmt::format("    amount:     {}\n", *created.amount);
      out += OwnersText("    ", created.owners);
    }
  }
  for (const KindTotal& total : d.totals) {
    out += fmt::format("total {}: {} item{}", total.kind, total.items, total.items == 1 ? "" : "s");
    // An empty total does not say whether the kind has no amounts or overflowed, so the items are
    // asked again. Transfers of 18446744073709551615 and 1 end in "2 items, amount more than
    // 18446744073709551615", a lone burn in "1 item".
    const bool has_amounts = std::ranges::any_of(
        d.items, [&](const ItemDescription& i) { return i.kind == total.kind && i.amount; });
    if (has_amounts) out += fmt::format(", amount {}", AmountText(total.amount));
    out += "\n";
  }
  return out;
}

// nlohmann::json sorts object keys by default, so the same description gives the same bytes
// however the pairs below are ordered. `dump` without arguments writes a single line without
// spaces.
std::string DescriptionJSON(const Description& d) {
  nlohmann::json items = nlohmann::json::array();
  for (const ItemDescription& item : d.items) {
    nlohmann::json creates = nlohmann::json::array();
    for (const CreatedOutput& c : item.creates) {
      creates.push_back(
          {{"amount", Amount(c.amount)}, {"owners", OwnersJSON(c.owners)}, {"type", c.type}});
    }
    items.push_back({{"amount", Amount(item.amount)},
                     {"creates", std::move(creates)},
                     {"input", item.input_type},
                     {"kind", item.kind},
                     {"owners", OwnersJSON(item.owners)},
                     {"utxo", item.utxo_type}});
  }
  nlohmann::json totals = nlohmann::json::array();
  for (const KindTotal& t : d.totals) {
    totals.push_back({{"amount", Amount(t.amount)}, {"items", t.items}, {"kind", t.kind}});
  }
  const nlohmann::json doc = {{"fingerprint", d.fingerprint}, {"fx", FxText(d.fx)},
                              {"items", std::move(items)},    {"totals", std::move(totals)},
                              {"txHash", d.tx_hash},          {"txSize", d.tx_size}};
  return doc.dump();
}

}  // namespace tev::spendfile
