#include "tev/utils/sampler/source.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <random>
#include <utility>

#include <cryptopp/osrng.h>

namespace tev::sampler {
namespace {

std::uint64_t StartSeed() {
  std::uint8_t bytes[8] = {};
  try {
    CryptoPP::OS_GenerateRandomBlock(false, bytes, sizeof bytes);
  } catch (const std::exception&) {
    // Sampling does not need secrecy: the clock serves when the OS cannot.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  std::uint64_t seed = 0;
  for (std::uint8_t b : bytes) seed = seed << 8 | b;
  return seed;
}

// Created during start-up of any program that links the sampler.
[[maybe_unused]] const Source& created_at_start_up = Global();

}  // namespace

struct Source::State {
  explicit State(std::uint64_t seed) : engine(seed) {}
  std::mutex mu;
  std::mt19937_64 engine;
};

Source::Source(std::uint64_t seed) : state_(utils::Unique<State>::Make(seed)) {}

Source::~Source() = default;

Source::Draws::Draws(State& state) : state_(&state) { state_->mu.lock(); }

Source::Draws::Draws(Draws&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Source::Draws::~Draws() {
  if (state_ != nullptr) state_->mu.unlock();
}

std::uint64_t Source::Draws::Next() { return state_->engine(); }

std::uint64_t Source::Draws::Below(std::uint64_t n) {
  if (n == 0) return Next();
  // Values below 2^64 mod n would make the low residues more likely.
  const std::uint64_t reject_below = (0 - n) % n;
  std::uint64_t r = Next();
  while (r < reject_below) r = Next();
  return r % n;
}

void Source::Seed(std::uint64_t seed) {
  const std::lock_guard<std::mutex> lock(state_->mu);
  state_->engine.seed(seed);
}

Source& Global() {
  static Source source(StartSeed());
  return source;
}

}  // namespace tev::sampler
