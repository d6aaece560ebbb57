// SPDX-License-Identifier: MIT
// Signing a spend file through the agent: every item whose chosen signer
// the agent holds gets that signer's signature over SHA-256 of the
// transaction, one request per signer whatever the number of items.
#pragma once

#include <cstddef>
#include <vector>

#include "tev/crypto/agent/client.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/spendfile/spend_file.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::agent {

struct SpendSigned {
  spendfile::SpendFile file;
  std::vector<ids::ShortID> signers{};  // the agent's keys that signed, in ascending order
  std::size_t items = 0;                // the items that got at least one signature
  std::size_t added = 0;                // signatures the file did not hold before
};

// `spendfile::ErrNotASigner` when the agent holds no chosen signer of any
// item; the agent's failures as the client reports them.
Result<SpendSigned> SignSpend(Client& client, const spendfile::SpendFile& file);

}  // namespace tev::agent
#pragma GCC visibility pop
