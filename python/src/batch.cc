// tevfx.BatchVerifier: many spends verified at once by the library's batch
// verifier on its pool of threads, the GIL released for the whole batch.
#include <memory>
#include <optional>
#include <vector>

#include "python/src/common.h"
#include "python/src/records.h"
#include "tev/vms/batch/verifier.h"

namespace tev::python {
namespace {

const Extension& ExtensionOf(const py::object& extension) {
  if (!py::isinstance<Extension>(extension)) {
    throw py::type_error("a BatchVerifier verifies with a tevfx.Extension");
  }
  return extension.cast<const Extension&>();
}

class BatchVerifier {
 public:
  BatchVerifier(py::object extension, int threads, bool stop_at_first_failure)
      : owner_(std::move(extension)), extension_(ExtensionOf(owner_)) {
    verifier_ = Take(batch::Verifier::New(
        extension_.fx(),
        batch::Options{.threads = threads, .stop_at_first_failure = stop_at_first_failure}));
  }

  int threads() const { return verifier_->threads(); }
  const py::object& extension() const { return owner_; }

  py::list Verify(const py::sequence& items) const {
    const std::size_t count = items.size();
    // Strong references to every object an item reads (the sequence may make
    // its items afresh on each access, and other threads may change it while
    // the GIL is released), kept until the batch is done: at most six an
    // item, reserved so that references into it stay valid.
    std::vector<py::object> held;
    held.reserve(6 * count);
    // Reserved, so that the items' pointers into them stay valid.
    std::vector<std::optional<BytesTx>> txs;
    txs.reserve(count);
    std::vector<std::vector<reflect::Any>> consumed;
    consumed.reserve(count);
    std::vector<batch::Item> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const py::object entry = held.emplace_back(items[i]);
      if (!py::isinstance<py::sequence>(entry) || py::isinstance<py::str>(entry) ||
          py::len(entry) != 4) {
        throw py::type_error(
            "an item is (tx, input, credential, utxo) or (tx, operation, credential, [utxos])");
      }
      const auto item = py::reinterpret_borrow<py::sequence>(entry);
      const py::object& tx = held.emplace_back(item[0]);
      if (!tx.is_none() && !py::isinstance<py::bytes>(tx)) {
        throw py::type_error("a transaction is its unsigned bytes");
      }
      const std::optional<BytesTx>& unsigned_tx =
          txs.emplace_back(tx.is_none() ? std::nullopt : std::optional<BytesTx>(View(tx)));
      const secp256k1fx::UnsignedTx* tx_ptr = unsigned_tx ? &*unsigned_tx : nullptr;
      const reflect::Any spend = RecordAny(held.emplace_back(item[1]));
      const reflect::Any cred = RecordAny(held.emplace_back(item[2]));
      const py::object& last = held.emplace_back(item[3]);
      if (py::isinstance<py::list>(last) || py::isinstance<py::tuple>(last)) {
        // A tuple holds its members; a list is copied, since it may change.
        const py::object& utxos = held.emplace_back(py::tuple(last));
        std::vector<reflect::Any>& outs = consumed.emplace_back();
        for (py::handle utxo : utxos) outs.push_back(RecordAny(utxo));
        list.push_back(batch::Item::Operation(tx_ptr, spend, cred, outs));
      } else {
        list.push_back(batch::Item::Transfer(tx_ptr, spend, cred, RecordAny(last)));
      }
    }
    std::vector<Error> results(count);
    Error err;
    {
      const py::gil_scoped_release release;
      const auto lock = extension_.ReadLock();
      err = verifier_->Verify(list, results);
    }
    Check(err);
    py::list out(count);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] = results[i] ? ExceptionOf(results[i]) : py::none();
    }
    return out;
  }

 private:
  py::object owner_;  // keeps the Extension alive while the verifier uses it
  const Extension& extension_;
  std::unique_ptr<batch::Verifier> verifier_;
};

}  // namespace

void BindBatch(py::module_& m) {
  py::class_<BatchVerifier>(m, "BatchVerifier", py::is_final(), R"(
Verifies many spends at once on a pool of threads (kept for the verifier's
life) over one Extension, with the GIL released for the whole batch.)")
      .def(py::init<py::object, int, bool>(), py::arg("extension"), py::kw_only(),
           py::arg("threads") = 0, py::arg("stop_at_first_failure") = false,
           "A verifier over `extension` with `threads` threads (0: the machine's cores; else "
           "ThreadCount). With stop_at_first_failure, items after the lowest failing one are not "
           "verified and get Cancelled.")
      .def_property_readonly("threads", &BatchVerifier::threads, "The threads that verify.")
      .def_property_readonly("extension", &BatchVerifier::extension, "The extension.")
      .def("verify", &BatchVerifier::Verify, py::arg("items"),
           "One result per item, in item order: None when it verifies, else the exception (not "
           "raised) that Extension.verify_transfer or verify_operation would raise. An item is "
           "(tx, input, credential, utxo) for a transfer or (tx, operation, credential, [utxos]) "
           "for an operation. Releases the GIL.");
}

}  // namespace tev::python
