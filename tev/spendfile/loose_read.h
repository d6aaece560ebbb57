// SPDX-License-Identifier: MIT
// A spend file read for review: every record strictly, but a transaction
// that does not hash to the file's `txHash`, and items whose own checks
// fail, are kept for the review to report rather than refused. Internal to
// the spend file library.
#pragma once

#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/spendfile/spend_file.h"

namespace tev::spendfile {

struct LooseFile {
  SpendFile file;
  Error tx_hash;  // `ErrTxHashMismatch` when the bytes do not hash to `txHash`
  std::vector<std::vector<ids::ShortID>> listed;  // each item's listed signers
};

Result<LooseFile> ReadLoosely(std::string_view text);

}  // namespace tev::spendfile
