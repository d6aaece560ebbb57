/*
 * Turns a process-wide counter into identifiers, the short ones being cut from the full ones.
 */
#include "tev/ids/test_id.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tev::ids {
namespace {

constinit std::atomic<std::uint64_t> offset{0};

}  // namespace

ID GenerateTestID() {
  // fetch_add returns the old value, hence the 1; relaxed order is enough because only the counter
  // itself is shared.
  const std::uint64_t c = offset.fetch_add(1, std::memory_order_relaxed) + 1;
  return Empty.Prefix({c});
}

ShortID GenerateTestShortID() {
  const ID id = GenerateTestID();
  ShortID out;
  std::copy_n(id.begin(), out.size(), out.begin());
  return out;
}

}  // namespace tev::ids
