#include "tev/vms/batch/verifier.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "tev/vms/batch/tsan_handoff.h"

#if defined(TEV_BATCH_TSAN)
// Reports whose innermost frame is in oneTBB's headers (tsan_handoff.h).
// The runtime finds the function by its dynamic symbol, so it keeps default
// visibility where the library's own symbols are hidden.
extern "C" __attribute__((visibility("default"))) const char*
__tsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "race_top:/oneapi/tbb/\n"
         "race:tbb::detail::d1::fold_tree\n"
         "race:tbb::detail::d1::tree_node::tree_node\n"
         "called_from_lib:libtbb.so\n";
}
#endif

namespace tev::batch {

// The threads: a oneTBB arena of the verifier's size. Above the machine's
// count the runtime's process-wide worker limit is raised for the verifier's
// life, since the arena alone gets no more workers than the machine has
// cores.
struct Verifier::Pool {
  explicit Pool(int threads) {
    if (threads > oneapi::tbb::info::default_concurrency()) {
      limit.emplace(oneapi::tbb::global_control::max_allowed_parallelism,
                    static_cast<std::size_t>(threads));
    }
    arena.initialize(threads);
  }

  std::optional<oneapi::tbb::global_control> limit;
  oneapi::tbb::task_arena arena;
};

namespace {

Error VerifyOne(const secp256k1fx::Extension* fx, const Item& item) {
  if (item.kind == Kind::kCall) return item.call.function(item.call.object);
  if (fx == nullptr) return ErrNoExtension;
  if (item.kind == Kind::kOperation)
    return fx->VerifyOperation(item.tx, item.in, item.cred, item.utxos);
  return fx->VerifyTransfer(item.tx, item.in, item.cred, item.utxo);
}

// One batch: the threads take the next item from `next`, in item order.
class Run {
 public:
  Run(const secp256k1fx::Extension* fx, std::span<const Item> items, std::span<Error> results,
      bool stop)
      : fx_(fx), items_(items), results_(results), stop_(stop), first_failure_(items.size()) {}

  void Work() {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < items_.size();
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      // Items are taken in ascending order, so every later one is after the
      // failure too.
      if (stop_ && i > first_failure_.load(std::memory_order_relaxed)) return;
      results_[i] = VerifyOne(fx_, items_[i]);
      if (results_[i] && stop_) LowerFirstFailure(i);
    }
  }

  // After the threads are done: the items after the first failure are
  // cancelled, whether or not a thread had verified them.
  void Finish() {
    if (!stop_) return;
    const std::size_t first = first_failure_.load(std::memory_order_relaxed);
    for (std::size_t i = first + 1; i < items_.size(); ++i) results_[i] = ErrCancelled;
  }

 private:
  void LowerFirstFailure(std::size_t i) {
    std::size_t seen = first_failure_.load(std::memory_order_relaxed);
    while (i < seen && !first_failure_.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  }

  const secp256k1fx::Extension* fx_;
  const std::span<const Item> items_;
  const std::span<Error> results_;
  const bool stop_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> first_failure_;
};

}  // namespace

Verifier::Verifier(const secp256k1fx::Extension* fx, Options options, utils::Unique<Pool> pool)
    : fx_(fx), options_(options), pool_(std::move(pool)) {}

Verifier::~Verifier() = default;

Result<utils::Unique<Verifier>> Verifier::New(const secp256k1fx::Extension& fx, Options options) {
  return Make(&fx, options);
}

Result<utils::Unique<Verifier>> Verifier::New(Options options) { return Make(nullptr, options); }

Result<utils::Unique<Verifier>> Verifier::Make(const secp256k1fx::Extension* fx, Options options) {
  if (options.threads < 0 || options.threads > kMaxThreads)
    return std::unexpected(Error(ErrThreadCount));
  try {
    if (options.threads == 0) options.threads = oneapi::tbb::info::default_concurrency();
    options.threads = std::clamp(options.threads, 1, kMaxThreads);
    auto pool = utils::Unique<Pool>::Make(options.threads);
    return utils::Unique<Verifier>(
        std::unique_ptr<Verifier>(new Verifier(fx, options, std::move(pool))));
  } catch (const std::exception& e) {
    return std::unexpected(
        errors::New(std::string("cannot start the verifier's threads: ") + e.what()));
  }
}

int Verifier::threads() const { return options_.threads; }

const Options& Verifier::options() const { return options_; }

Error Verifier::Verify(std::span<const Item> items, std::span<Error> results) const {
  if (results.size() != items.size()) return ErrResultCount;
  Run run(fx_, items, results, options_.stop_at_first_failure);
  const std::size_t tasks = std::min(static_cast<std::size_t>(options_.threads), items.size());
  try {
    if (tasks <= 1) {
      run.Work();
    } else {
      // Each task takes items until none is left. The arena runs `batch` on
      // this thread, or, when its slots are taken by other batches, on one
      // of its own. Both functions are made before the hand-over. The
      // batch's tasks are isolated: a thread that waits for this batch's
      // last items takes no task of another batch meanwhile, since that task
      // would run until the other batch's items are all taken and hold this
      // call's return back that long. Batches that overlap keep the threads
      // busy instead: the other batch's tasks go to the threads that are
      // done here.
      const auto task = [&run](std::size_t) {
        tsan::Acquire();
        run.Work();
        tsan::Release();
      };
      const auto batch = [&task, tasks] {
        tsan::Acquire();
        oneapi::tbb::this_task_arena::isolate([&task, tasks] {
          oneapi::tbb::parallel_for(std::size_t{0}, tasks, task, oneapi::tbb::simple_partitioner());
        });
        tsan::Release();
      };
      tsan::Release();
      pool_->arena.execute(batch);
      tsan::Acquire();
    }
  } catch (const std::exception& e) {
    return errors::New(std::string("batch verification stopped: ") + e.what());
  }
  run.Finish();
  return {};
}

Result<std::vector<Error>> Verifier::Verify(std::span<const Item> items) const {
  std::vector<Error> results;
  try {
    results.resize(items.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(errors::New("batch verification: out of memory for the results"));
  }
  if (Error err = Verify(items, results)) return std::unexpected(err);
  return results;
}

std::size_t FirstFailure(std::span<const Error> results) {
  const auto it = std::ranges::find_if(results, [](const Error& err) { return bool(err); });
  return static_cast<std::size_t>(it - results.begin());
}

}  // namespace tev::batch
