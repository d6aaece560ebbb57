// SPDX-License-Identifier: MIT
// The checks of one item of a spend file, shared by the checks of files made
// in memory and the reader (which also compares the signers the document
// lists). Internal to the spend file library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/spendfile/spend_file.h"

namespace tev::spendfile {

// The record `value` refers to when it is a present `T`; null otherwise.
template <class T>
const T* RecordOf(const reflect::Any& value) {
  const std::optional<const T*> p = value.As<T>();
  return p ? *p : nullptr;
}

// In this order: the output is one `fx` spends and the input fits it
// (`ErrItemKinds`), both pass their structural checks, a transfer's amounts
// agree (`ErrAmountMismatch`), there are `Threshold` signature indices
// (`ErrThresholdMismatch`) within the owners (`ErrIndexOutOfRange`), the
// `listed` signers (when given) are the ones the indices name
// (`ErrSignersMismatch`), and each signature is filed under a chosen signer
// (`ErrNotChosenSigner`) and recovers, over `hash`, to that address
// (`ErrSignatureMismatch`).
[[nodiscard]] Error CheckItem(Fx fx, std::span<const std::uint8_t> hash, const Item& item,
                              const std::vector<ids::ShortID>* listed);

// The CB58 texts of `addrs`, separated by ", ".
std::string Names(std::span<const ids::ShortID> addrs);

}  // namespace tev::spendfile
