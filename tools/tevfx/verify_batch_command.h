// `tevfx verify-batch`: verifies a file of spends, one a line (JSON Lines),
// with the library's batch verifier, and writes one JSON line of result per
// input line, in input order (docs/verify-batch.md).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace tev::tevfx {

struct VerifyBatchOptions {
  std::string file;  // "-": standard input
  int threads = 0;   // 0: the machine's
  bool fail_fast = false;
  std::string time;   // the host clock as --time gives it; empty: now
  bool json = false;  // the summary as JSON
};

int RunVerifyBatch(const VerifyBatchOptions& options);

}  // namespace tev::tevfx
