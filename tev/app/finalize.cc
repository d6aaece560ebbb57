/*
 * Builds the records of a signed spend, then checks each against the output it spends through one
 * extension opened for the whole file, stopping at the first error.
 */
#include "tev/app/finalize.h"

#include <memory>

#include "tev/app/hosted.h"
#include "tev/errors/errorf.h"

namespace tev::app {

Result<std::vector<spendfile::Finalized>> FinalizeAndVerify(const spendfile::SpendFile& file,
                                                            std::optional<std::uint64_t> time) {
  auto done = spendfile::Finalize(file);
  if (!done) return done;
  auto ext = Extension::OpenAt(file.fx, time);
  if (!ext) return std::unexpected(ext.error());
  const BytesTx tx(file.tx);
  for (std::size_t i = 0; i < done->size(); ++i) {
    const spendfile::Finalized& item = (*done)[i];
    // `i` pairs a record with its spend item, so both lists must run in the same order.
    if (Error err = (*ext)->Verify(tx, item.input, item.credential, file.items[i].utxo)) {
      return std::unexpected(errors::Errorf("item {}: {}", i, err));
    }
  }
  return done;
}

}  // namespace tev::app
