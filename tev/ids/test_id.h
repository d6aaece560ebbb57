// Deterministic identifiers for tests and the conformance programs.
//
// One process-wide counter, starting at 0 and advanced by an atomic
// fetch-and-add, feeds both generators: the n-th call of either, counted
// together, yields the same value in every run. Safe to call from any thread;
// concurrent callers each get a distinct value.
#pragma once

#include "tev/ids/id.h"
#include "tev/ids/short_id.h"

namespace tev::ids {

// `Empty.Prefix(c)` for the next counter value c (the first call uses 1).
ID GenerateTestID();
// The first 20 bytes of `GenerateTestID()`.
ShortID GenerateTestShortID();

}  // namespace tev::ids
