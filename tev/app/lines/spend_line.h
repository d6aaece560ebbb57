// SPDX-License-Identifier: MIT
// SpendLine: one line of verify-batch's input (the tool's command and the
// Python module's LineVerifier), read into the records of the spend it holds
// and verified.
//
// Two forms are read (docs/verify-batch.md), each a JSON object on one line:
//
// - the plain form `{"fx", "tx", "input", "credential", "utxo"}`: the
//   extension's name and the four records as hex strings ("0x" optional),
//   the records as values of any kind (codec version 0, the extension's type
//   ID, the fields), as `tevfx verify` takes them;
// - the line `tevfx spend finalize --json` prints (`"ok": true`, `"fx"`,
//   `"tx"`, `"txHash"`, `"items"`, each item's `utxo`, `input` and
//   `credential` with `hex` and `json`): every item is verified, from its
//   `hex` form; `txHash` must be SHA-256 of `tx`.
//
// Reading is strict: the whole line one JSON object, every key of its form
// exactly once and no other, strings without escapes, records with nothing
// left over. A line that is not read is malformed; a line that is read but
// does not verify is refused. A SpendLine is read and verified by one thread
// at a time (reading may be done by one thread and verifying by another,
// with a hand-over between them); it is reused from chunk to chunk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tev/app/hosted.h"
#include "tev/errors/error.h"
#include "tev/reflect/any.h"
#include "tev/utils/json/strict.h"
#include "tev/vms/secp256k1fx/vm.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::lines {

// The two extensions a line can name, initialised and bootstrapped.
struct LineExtensions {
  const app::Extension* secp256k1 = nullptr;
  const app::Extension* property = nullptr;
};

class SpendLine final : public secp256k1fx::UnsignedTx {
 public:
  // Takes `text` (which must outlive the next `Check`) for the next check.
  void Reset(std::string_view text);

  // Reads the line into its records now, so that `Check` only verifies;
  // what reading finds is kept for `Check` to return.
  void Read(const LineExtensions& extensions);
  // Reads the line, unless `Read` did, and verifies every spend it holds; the
  // first error. After the call `malformed()` tells a line that could not be
  // read.
  [[nodiscard]] Error Check(const LineExtensions& extensions);
  bool malformed() const { return malformed_; }

  // The transaction bytes, for the extension.
  std::span<const std::uint8_t> Bytes() const override { return tx_; }

 private:
  struct Records {
    reflect::Any in;
    reflect::Any cred;
    reflect::Any utxo;
  };

  Error ReadRecords(const LineExtensions& extensions);
  Error ReadPlain(std::span<const json::Member> members, const LineExtensions& extensions);
  Error ReadFinalized(std::string_view object, const LineExtensions& extensions);

  std::string_view text_;
  bool malformed_ = false;
  bool read_ = false;
  Error read_error_;
  const app::Extension* ext_ = nullptr;
  std::vector<std::uint8_t> tx_;
  std::vector<Records> items_;
  // Reused from line to line: the members read, the bytes of a record.
  std::vector<json::Member> members_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace tev::lines
#pragma GCC visibility pop
