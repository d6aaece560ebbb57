// Fuzzes the spend file reader: arbitrary text handed to `spendfile::Read`.
//
// Oracles: nothing crashes or leaks; whatever is read is written by `Write`
// to a text that is the same JSON value as the input (compared by the JSON
// library; skipped when the input holds a chain-prefixed address, which is
// written back in CB58), that reads back and writes itself again unchanged;
// the status of every item splits its chosen signers into present and
// missing; and `Finalize` succeeds exactly when nothing is missing, with one
// signature per chosen signer. The reader for review reads every document
// `Read` reads (and reports nothing wrong in it), and what it reads of any
// other is described and reviewed into valid JSON, every chosen signer
// verified, missing or invalid.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "tev/spendfile/describe.h"
#include "tev/spendfile/review.h"
#include "tev/spendfile/spend_file.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/secp256k1fx/credential.h"

namespace {

namespace spendfile = tev::spendfile;
using tev::fuzz::Require;

nlohmann::json Parsed(std::string_view text) {
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::size_t SignatureCount(const tev::reflect::Any& cred) {
  if (auto c = cred.As<tev::secp256k1fx::Credential>()) return (*c)->Sigs.size();
  if (auto c = cred.As<tev::propertyfx::Credential>()) return (*c)->Sigs.size();
  return static_cast<std::size_t>(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tev::fuzz::AsText({data, size});
  auto file = spendfile::Read(text);
  auto reviewed = spendfile::ReadForReview(text, 0);
  Require(reviewed.has_value() || !file.has_value(),
          "spend_file: a document Read reads is not read for review",
          reviewed ? tev::Error() : reviewed.error());
  if (reviewed) {
    const spendfile::Review& review = reviewed->review;
    Require(!Parsed(spendfile::DescriptionJSON(spendfile::Describe(reviewed->file))).is_discarded(),
            "spend_file: the description is not JSON");
    Require(!Parsed(spendfile::ReviewJSON(review)).is_discarded(),
            "spend_file: the review is not JSON");
    for (const spendfile::ItemReview& item : review.items) {
      Require(
          item.verified.size() + item.missing.size() + item.invalid.size() == item.signers.size(),
          "spend_file: verified, missing and invalid do not split the signers");
    }
    if (file) {
      Require(review.next != spendfile::Next::kRefuse,
              "spend_file: a document Read accepts is reviewed as inconsistent");
    }
  }
  if (!file) return 0;

  auto written = spendfile::Write(*file);
  Require(written.has_value(), "spend_file: a file read does not write",
          written ? tev::Error() : written.error());
  if (text.find('-') == std::string_view::npos) {
    Require(Parsed(text) == Parsed(*written), "spend_file: written JSON differs from the input");
  }
  auto again = spendfile::Read(*written);
  Require(again.has_value(), "spend_file: the written document is refused",
          again ? tev::Error() : again.error());
  Require(spendfile::Write(*again).value_or("") == *written, "spend_file: writing is not stable");

  bool complete = true;
  for (const spendfile::ItemStatus& status : spendfile::Status(*file)) {
    Require(status.signers.size() == status.threshold, "spend_file: signers are not the threshold");
    Require(status.present.size() + status.missing.size() == status.signers.size(),
            "spend_file: present and missing do not split the signers");
    complete = complete && status.missing.empty();
  }
  auto done = spendfile::Finalize(*file);
  Require(done.has_value() == complete, "spend_file: finalising disagrees with the status");
  if (done) {
    const std::vector<spendfile::ItemStatus> status = spendfile::Status(*file);
    for (std::size_t i = 0; i < done->size(); ++i) {
      Require(SignatureCount((*done)[i].credential) == status[i].threshold,
              "spend_file: a credential without one signature per signer");
    }
  }
  return 0;
}
