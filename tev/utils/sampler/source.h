// SPDX-License-Identifier: MIT
// Source: the process-wide pseudo-random source, guarded by a lock.
//
// NOT A SOURCE OF KEY MATERIAL. The draws are predictable from the seed and
// from earlier draws; they serve sampling (choosing peers, shuffling work),
// never secrets. Private keys come from the operating system's secure source
// (`secp256k1::NewPrivateKey`), and nothing here feeds them.
//
// The generator is the 64-bit Mersenne Twister (`std::mt19937_64`), whose
// output for a given seed the C++ standard fixes, so a seeded run gives the
// same draws with every compiler and library. Bounded draws use rejection
// sampling, so they are exactly uniform and do not depend on the standard
// library's distributions (whose outputs the standard leaves open).
//
// `Global()` is created during start-up, seeded from the operating system's
// random source (or, if that fails, from the clock), and lives for the
// process. `Seed` resets it, so tests can reproduce draws. Every operation
// takes the source's one mutex: a `Source` is safe to share between threads,
// and a `Draws` handle keeps the lock so that a run of draws (one whole
// sample) comes from one unbroken stretch of the stream, which keeps seeded
// samples reproducible while other threads draw too.
#pragma once

#include <cstdint>

#include "tev/utils/unique.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::sampler {

class Source {
  // The mutex and the generator (source.cc), so that a file that samples
  // does not compile them.
  struct State;

 public:
  explicit Source(std::uint64_t seed);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();

  // Draws under the source's lock, held until the handle goes away (a moved
  // handle takes the lock with it).
  class Draws {
   public:
    Draws(Draws&& other) noexcept;
    Draws(const Draws&) = delete;
    Draws& operator=(const Draws&) = delete;
    Draws& operator=(Draws&&) = delete;
    ~Draws();

    // The next 64 bits of the stream.
    std::uint64_t Next();
    // Uniform in [0, n); `Below(0)` is uniform over all 64-bit values.
    std::uint64_t Below(std::uint64_t n);

   private:
    friend class Source;
    // Takes the lock of `state`.
    explicit Draws(State& state);

    // The locked state; null once moved from.
    State* state_;
  };

  // Holds the lock for several draws; do not call the source itself while a
  // handle is alive on the same thread.
  Draws Lock() { return Draws(*state_); }

  // Restarts the stream from `seed`.
  void Seed(std::uint64_t seed);
  std::uint64_t Next() { return Lock().Next(); }
  std::uint64_t Below(std::uint64_t n) { return Lock().Below(n); }

 private:
  const utils::Unique<State> state_;
};

// The process-wide source.
Source& Global();

}  // namespace tev::sampler
#pragma GCC visibility pop
