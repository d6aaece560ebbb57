// SPDX-License-Identifier: MIT
// `AliaserReader`: looks up the human-readable aliases of chains.
//
// Hosts implement it; address formatting asks it for a chain's primary alias.
// The interface itself holds nothing; implementations say whether they are
// safe for concurrent use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/id.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::ids {

class AliaserReader {
 public:
  // Lets a reference to a reader stand where a value of any kind is expected.
  static constexpr std::string_view kTypeName = "ids.AliaserReader";

  virtual ~AliaserReader() = default;
  virtual Result<std::vector<std::string>> Aliases(const ID& id) const = 0;
  virtual Result<ID> Lookup(std::string_view alias) const = 0;
  virtual Result<std::string> PrimaryAlias(const ID& id) const = 0;
};

}  // namespace tev::ids
#pragma GCC visibility pop
