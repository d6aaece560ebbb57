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
#include <mutex>
#include <random>

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::sampler {

class Source {
 public:
  explicit Source(std::uint64_t seed) : engine_(seed) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Draws under the source's lock, held until the handle goes away.
  class Draws {
   public:
    // The next 64 bits of the stream.
    std::uint64_t Next() { return (*engine_)(); }
    // Uniform in [0, n); `Below(0)` is uniform over all 64-bit values.
    std::uint64_t Below(std::uint64_t n);

   private:
    friend class Source;
    explicit Draws(Source& source) : lock_(source.mu_), engine_(&source.engine_) {}

    std::unique_lock<std::mutex> lock_;
    std::mt19937_64* engine_;
  };

  // Holds the lock for several draws; do not call the source itself while a
  // handle is alive on the same thread.
  Draws Lock() { return Draws(*this); }

  // Restarts the stream from `seed`.
  void Seed(std::uint64_t seed);
  std::uint64_t Next() { return Lock().Next(); }
  std::uint64_t Below(std::uint64_t n) { return Lock().Below(n); }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

// The process-wide source.
Source& Global();

}  // namespace tev::sampler
#pragma GCC visibility pop
