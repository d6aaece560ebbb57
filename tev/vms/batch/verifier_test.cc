#include "tev/vms/batch/verifier.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tev/codec/linearcodec/linear_codec.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/log/structured_logger.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/test_vm.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::batch {
namespace {

using secp256k1fx::TestTx;

inline constinit const errors::Sentinel errFake{"fake refusal"};

// The item's index, carried in its transaction's one byte pair.
std::size_t IndexOf(const secp256k1fx::UnsignedTx* tx) {
  const auto bytes = tx->Bytes();
  return std::size_t{bytes[0]} << 8 | bytes[1];
}

// An extension that refuses the items whose index is in `refused`, counts its
// calls and the threads they came from, and takes `delay` over each.
class FakeExtension final : public secp256k1fx::Extension {
 public:
  std::set<std::size_t> refused;
  std::chrono::microseconds delay{0};
  mutable std::atomic<std::size_t> calls{0};
  mutable std::atomic<std::size_t> operations{0};

  Error Initialize(secp256k1fx::VM*) override { return {}; }
  Error Bootstrapping() override { return {}; }
  Error Bootstrapped() override { return {}; }
  Error VerifyTransfer(const secp256k1fx::UnsignedTx* tx, const reflect::Any&, const reflect::Any&,
                       const reflect::Any&) const override {
    return Answer(tx);
  }
  Error VerifyOperation(const secp256k1fx::UnsignedTx* tx, const reflect::Any&, const reflect::Any&,
                        std::span<const reflect::Any> utxos) const override {
    if (utxos.size() != 1) return errors::New("an operation's outputs were lost");
    operations.fetch_add(1, std::memory_order_relaxed);
    return Answer(tx);
  }

  std::size_t Threads() const {
    const std::lock_guard lock(mu_);
    return threads_.size();
  }

 private:
  Error Answer(const secp256k1fx::UnsignedTx* tx) const {
    calls.fetch_add(1, std::memory_order_relaxed);
    {
      const std::lock_guard lock(mu_);
      threads_.insert(std::this_thread::get_id());
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return refused.contains(IndexOf(tx)) ? Error(errFake) : Error();
  }

  mutable std::mutex mu_;
  mutable std::set<std::thread::id> threads_;
};

// `n` items for the fake extension; every third an operation.
struct FakeBatch {
  explicit FakeBatch(std::size_t n) : txs(n) {
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      txs[i].UnsignedBytes = {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      items.push_back(i % 3 == 2 ? Item::Operation(&txs[i], {}, {}, utxos)
                                 : Item::Transfer(&txs[i], {}, {}, {}));
    }
  }
  std::vector<TestTx> txs;
  std::array<reflect::Any, 1> utxos{};
  std::vector<Item> items;
};

std::unique_ptr<Verifier> MustNew(const secp256k1fx::Extension& fx, Options options) {
  auto v = Verifier::New(fx, options);
  EXPECT_TRUE(v) << v.error();
  return v ? std::move(*v) : nullptr;
}

// Every result, in item order, is the extension's answer for that item,
// whatever the thread count; without stopping, every item is verified once.
TEST(BatchVerifier, OneResultPerItemInOrder) {
  FakeExtension fx;
  fx.refused = {0, 7, 500, 998, 999};
  const FakeBatch batch(1000);
  for (const int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    fx.calls = 0;
    fx.operations = 0;
    const auto v = MustNew(fx, {.threads = threads});
    ASSERT_NE(v, nullptr);
    auto results = v->Verify(batch.items);
    ASSERT_TRUE(results) << results.error();
    ASSERT_EQ(results->size(), batch.items.size());
    for (std::size_t i = 0; i < results->size(); ++i) {
      if (fx.refused.contains(i)) {
        EXPECT_TRUE(errors::Is((*results)[i], errFake)) << i;
      } else {
        EXPECT_FALSE((*results)[i]) << i << ": " << (*results)[i];
      }
    }
    EXPECT_EQ(fx.calls.load(), batch.items.size());
    EXPECT_EQ(fx.operations.load(), batch.items.size() / 3);
    EXPECT_EQ(FirstFailure(*results), 0U);
  }
}

// Items that carry their own verification are called, each once, with its
// own object, beside transfers and operations of the verifier's extension;
// a verifier made without an extension calls them and refuses the others.
TEST(BatchVerifier, CallsTheItemsThatCarryTheirCheck) {
  struct Check {
    std::size_t index = 0;
    std::atomic<int> calls{0};
    Error operator()() {
      calls.fetch_add(1, std::memory_order_relaxed);
      return index % 4 == 1 ? Error(errFake) : Error();
    }
  };
  FakeExtension fx;
  fx.refused = {2};
  FakeBatch batch(8);
  std::vector<Check> checks(200);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    checks[i].index = i;
    batch.items.push_back(Item::Calling(checks[i]));
  }
  for (const bool with_extension : {true, false}) {
    SCOPED_TRACE(with_extension);
    for (Check& c : checks) c.calls = 0;
    auto made = with_extension ? Verifier::New(fx, {.threads = 4}) : Verifier::New({.threads = 4});
    ASSERT_TRUE(made) << made.error();
    auto results = (*made)->Verify(batch.items);
    ASSERT_TRUE(results) << results.error();
    for (std::size_t i = 0; i < 8; ++i) {
      if (!with_extension) {
        EXPECT_TRUE(errors::Is((*results)[i], ErrNoExtension)) << i;
      } else if (i == 2) {
        EXPECT_TRUE(errors::Is((*results)[i], errFake)) << i;
      } else {
        EXPECT_FALSE((*results)[i]) << i << ": " << (*results)[i];
      }
    }
    for (std::size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(checks[i].calls.load(), 1) << i;
      EXPECT_EQ(static_cast<bool>((*results)[8 + i]), i % 4 == 1) << i;
    }
  }
}

// The first failure is the lowest failing index on every run: everything
// before it verified, everything after it cancelled.
TEST(BatchVerifier, StopAtFirstFailureIsTheLowestIndex) {
  struct Case {
    std::set<std::size_t> refused;
    std::size_t first;  // 600: none
  };
  const Case cases[] = {
      {{0}, 0}, {{37, 38, 500}, 37}, {{599}, 599}, {{300, 1}, 1}, {{}, 600},
  };
  const FakeBatch batch(600);
  for (const Case& c : cases) {
    for (const int threads : {1, 4, 8}) {
      for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", threads " << threads);
        FakeExtension fx;
        fx.refused = c.refused;
        const auto v = MustNew(fx, {.threads = threads, .stop_at_first_failure = true});
        ASSERT_NE(v, nullptr);
        std::vector<Error> results(batch.items.size(), errors::New("stale"));
        ASSERT_FALSE(v->Verify(batch.items, results));
        for (std::size_t i = 0; i < results.size(); ++i) {
          if (i < c.first) {
            ASSERT_FALSE(results[i]) << i << ": " << results[i];
          } else if (i == c.first) {
            ASSERT_TRUE(errors::Is(results[i], errFake)) << i << ": " << results[i];
          } else {
            ASSERT_TRUE(errors::Is(results[i], ErrCancelled)) << i << ": " << results[i];
          }
        }
        EXPECT_EQ(FirstFailure(results), c.first);
      }
    }
  }
}

// After a failure no thread starts a later item: of 1000 slow items whose
// first fails, far fewer than all are verified (the other threads would take
// a third of a second to verify them all; the bound is loose so that a
// loaded machine that delays the failing thread does not fail the test).
// Items after the first failure are not started once it is known. On one
// thread nothing after it is called; on four, the threads busy with other
// items when item 0 fails finish those and take no more, so far fewer than
// all are called (only a thread stalled for the whole batch's length, about
// 0.7 s here, could reach the end).
TEST(BatchVerifier, StopCancelsLaterWork) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    FakeExtension fx;
    fx.refused = {0};
    fx.delay = std::chrono::milliseconds(2);
    const FakeBatch batch(1000);
    const auto v = MustNew(fx, {.threads = threads, .stop_at_first_failure = true});
    ASSERT_NE(v, nullptr);
    auto results = v->Verify(batch.items);
    ASSERT_TRUE(results);
    EXPECT_TRUE(errors::Is((*results)[0], errFake));
    EXPECT_TRUE(std::all_of(results->begin() + 1, results->end(),
                            [](const Error& err) { return errors::Is(err, ErrCancelled); }));
    if (threads == 1) {
      EXPECT_EQ(fx.calls.load(), 1U);
    } else {
      EXPECT_LT(fx.calls.load(), batch.items.size());
    }
  }
}

// The requested number of threads verify, above the machine's count too.
TEST(BatchVerifier, UsesItsThreads) {
  const int many = static_cast<int>(std::thread::hardware_concurrency()) + 2;
  for (const int threads : {1, 3, many}) {
    SCOPED_TRACE(threads);
    FakeExtension fx;
    fx.delay = std::chrono::milliseconds(2);
    const FakeBatch batch(static_cast<std::size_t>(threads) * 10);
    const auto v = MustNew(fx, {.threads = threads});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->threads(), threads);
    ASSERT_TRUE(v->Verify(batch.items));
    EXPECT_GT(fx.Threads(), 0U);
    EXPECT_LE(fx.Threads(), static_cast<std::size_t>(threads));
    if (threads > 1) {
      EXPECT_GT(fx.Threads(), 1U);
    }
  }
}

TEST(BatchVerifier, OptionsAndSizes) {
  FakeExtension fx;
  for (const int bad : {-1, kMaxThreads + 1}) {
    auto v = Verifier::New(fx, {.threads = bad});
    ASSERT_FALSE(v);
    EXPECT_TRUE(errors::Is(v.error(), ErrThreadCount));
  }
  const auto v = MustNew(fx, {});
  ASSERT_NE(v, nullptr);
  EXPECT_GE(v->threads(), 1);

  const FakeBatch batch(3);
  std::vector<Error> short_results(2);
  EXPECT_TRUE(errors::Is(v->Verify(batch.items, short_results), ErrResultCount));
  std::vector<Error> long_results(4);
  EXPECT_TRUE(errors::Is(v->Verify(batch.items, long_results), ErrResultCount));
  EXPECT_EQ(fx.calls.load(), 0U);

  auto none = v->Verify(std::span<const Item>{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// One verifier used by several threads at once: every call gets its own
// items' answers.
TEST(BatchVerifier, ConcurrentBatches) {
  FakeExtension fx;
  fx.refused = {5, 250};
  const FakeBatch batch(300);
  const auto v = MustNew(fx, {.threads = 4});
  ASSERT_NE(v, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  callers.reserve(4);
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        auto results = v->Verify(batch.items);
        if (!results) {
          ++wrong;
          continue;
        }
        for (std::size_t i = 0; i < results->size(); ++i) {
          if (bool((*results)[i]) != fx.refused.contains(i)) ++wrong;
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(fx.calls.load(), std::size_t{4} * 5U * batch.items.size());
}

// The real extension: signatures recovered on the verifier's threads.
TEST(BatchVerifier, RealExtension) {
  secp256k1fx::TestVM vm;
  vm.Codec = linearcodec::NewDefault();
  vm.Log = log::NewNoOpLogger();
  secp256k1fx::Fx fx;
  ASSERT_FALSE(fx.Initialize(&vm));
  ASSERT_FALSE(fx.Bootstrapped());

  auto key = secp256k1::NewPrivateKey();
  ASSERT_TRUE(key);
  auto stranger = secp256k1::NewPrivateKey();
  ASSERT_TRUE(stranger);
  secp256k1fx::TransferOutput utxo;
  utxo.Amt = 5;
  utxo.Threshold = 1;
  utxo.Addrs = {key->Address()};
  secp256k1fx::TransferInput in;
  in.Amt = 5;
  in.SigIndices = {0};

  constexpr std::size_t kItems = 64;
  std::vector<TestTx> txs(kItems);
  std::vector<secp256k1fx::Credential> creds(kItems);
  std::vector<Item> items;
  for (std::size_t i = 0; i < kItems; ++i) {
    txs[i].UnsignedBytes = {'t', static_cast<std::uint8_t>(i)};
    const auto hash = hashing::ComputeHash256Array(txs[i].Bytes());
    // Every tenth is signed by someone else.
    auto sig = (i % 10 == 3 ? *stranger : *key).SignHash(hash);
    ASSERT_TRUE(sig);
    creds[i].Sigs = {*sig};
    items.push_back(Item::Transfer(&txs[i], &in, &creds[i], &utxo));
  }
  const auto v = MustNew(fx, {.threads = 4});
  ASSERT_NE(v, nullptr);
  auto results = v->Verify(items);
  ASSERT_TRUE(results);
  for (std::size_t i = 0; i < kItems; ++i) {
    if (i % 10 == 3) {
      EXPECT_TRUE(errors::Is((*results)[i], secp256k1fx::ErrWrongSig)) << i;
    } else {
      EXPECT_FALSE((*results)[i]) << i << ": " << (*results)[i];
    }
  }
}

}  // namespace
}  // namespace tev::batch
