// tevfx.Extension: a feature extension bound to a host whose clock the
// caller sets (or leaves on the system time), and its verifications.
//
// A verification converts its arguments with the GIL held, then releases it
// while the extension checks the records and recovers the signers, so Python
// threads verify in parallel. The records are immutable and the transaction
// is a `bytes` object, so nothing they refer to can change meanwhile.
//
// Whatever a call does with the GIL held delays every other thread that has
// finished its own verification and waits to take the GIL back; on a busy
// machine a waiting thread also loses its core. `verify_transfer`, the call a
// host makes over and over from many threads, is therefore called by the
// interpreter directly (the vector call protocol) instead of through
// pybind11's general dispatcher, which builds argument lists on the heap and
// looks argument types up by name: with the GIL it only borrows its four
// arguments in place.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/stl.h>

#include "python/src/common.h"
#include "python/src/records.h"

namespace tev::python {

std::optional<std::uint64_t> TimeFrom(const py::object& time) {
  if (time.is_none()) return std::nullopt;
  if (!py::isinstance<py::int_>(time) || py::isinstance<py::bool_>(time)) {
    throw py::type_error("a time is an int of seconds since 1970-01-01 UTC, or None");
  }
  const auto value = time.cast<py::int_>();
  if (value < py::int_(0) || value > py::int_(app::kMaxTime)) {
    throw py::value_error("a time is 0 to " + std::to_string(app::kMaxTime) + " seconds");
  }
  return value.cast<std::uint64_t>();
}

std::string TimeRange() { return "Unix seconds, 0 to " + std::to_string(app::kMaxTime); }

FxName FxFrom(std::string_view name) {
  if (const std::optional<FxName> fx = spendfile::ParseFx(name)) return *fx;
  throw py::value_error("the extension is " + FxChoices());
}

std::string FxChoices() {
  std::string out;
  for (std::size_t i = 0; i < spendfile::kFxNames.size(); ++i) {
    if (i != 0) out += i + 1 == spendfile::kFxNames.size() ? " or " : ", ";
    out += "\"" + std::string(spendfile::kFxNames[i]) + "\"";
  }
  return out;
}

namespace {

// The transaction as a host passes it: null for None.
std::optional<BytesTx> TxFrom(py::handle tx) {
  if (tx.is_none()) return std::nullopt;
  if (!py::isinstance<py::bytes>(tx)) throw py::type_error("a transaction is its unsigned bytes");
  return BytesTx(View(py::reinterpret_borrow<py::bytes>(tx)));
}

// verify_transfer's parameters, in order.
constexpr std::array<std::string_view, 4> kTransferParameters = {"tx", "input", "credential",
                                                                 "utxo"};

// The arguments of a vector call, by parameter: positional ones first, then
// those named in `kwnames` (the names of the last arguments). Raises
// TypeError for too many, unknown, repeated or missing arguments.
template <std::size_t N>
std::array<py::handle, N> Arguments(std::string_view function,
                                    const std::array<std::string_view, N>& parameters,
                                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const std::string name(function);
  std::array<py::handle, N> out{};
  const auto positional = static_cast<std::size_t>(nargs);
  if (positional > N) {
    throw py::type_error(name + "() takes " + std::to_string(N) + " arguments (" +
                         std::to_string(positional) + " given)");
  }
  const std::span<PyObject* const> given(args, positional);
  for (std::size_t i = 0; i < positional; ++i) out[i] = given[i];
  if (kwnames != nullptr) {
    const auto named = static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    const std::span<PyObject* const> values(args + nargs, named);
    for (std::size_t k = 0; k < named; ++k) {
      Py_ssize_t size = 0;
      const char* text =
          PyUnicode_AsUTF8AndSize(PyTuple_GET_ITEM(kwnames, static_cast<Py_ssize_t>(k)), &size);
      if (text == nullptr) throw py::error_already_set();
      const std::string_view keyword(text, static_cast<std::size_t>(size));
      const auto* const at = std::ranges::find(parameters, keyword);
      if (at == parameters.end()) {
        throw py::type_error(name + "() got an unexpected keyword argument '" +
                             std::string(keyword) + "'");
      }
      py::handle& slot = out[static_cast<std::size_t>(at - parameters.begin())];
      if (slot) {
        throw py::type_error(name + "() got multiple values for argument '" + std::string(keyword) +
                             "'");
      }
      slot = values[k];
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!out[i]) {
      throw py::type_error(name + "() missing argument '" + std::string(parameters[i]) + "'");
    }
  }
  return out;
}

// Extension.verify_transfer(tx, input, credential, utxo), as the interpreter
// calls a method of the vector call protocol. Every failure leaves a Python
// exception set and returns null; nothing throws out of it.
PyObject* VerifyTransferCall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) noexcept {
  try {
    const Extension* const ext = Borrow<Extension>(self);
    if (ext == nullptr) throw py::type_error("verify_transfer() needs an Extension");
    const auto arg = Arguments("verify_transfer", kTransferParameters, args, nargs, kwnames);
    const std::optional<BytesTx> unsigned_tx = TxFrom(arg[0]);
    const reflect::Any in = RecordAny(arg[1]);
    const reflect::Any cred = RecordAny(arg[2]);
    const reflect::Any out = RecordAny(arg[3]);
    Error err;
    {
      const py::gil_scoped_release release;
      err = ext->VerifyTransfer(unsigned_tx ? &*unsigned_tx : nullptr, in, cred, out);
    }
    Check(err);
    return Py_NewRef(Py_None);
  } catch (...) {
    py::detail::translate_exception(std::current_exception());
    return nullptr;
  }
}

// Extension.verify_transfers(items): each (tx, input, credential, utxo) of
// `items` verified in order on the calling thread, the GIL released once for
// all of them; one result per item, None or the exception (not raised) that
// verify_transfer would raise.
py::list VerifyTransfers(const Extension& ext, const py::sequence& items) {
  const std::size_t count = items.size();
  // Strong references to every argument, so that nothing a verification reads
  // goes away while the GIL is released, whatever other threads do to `items`.
  std::vector<py::object> held;
  held.reserve(4 * count);
  std::vector<std::optional<BytesTx>> txs;
  txs.reserve(count);
  std::vector<std::array<reflect::Any, 3>> records;
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const py::object entry = items[i];
    if (!py::isinstance<py::sequence>(entry) || py::isinstance<py::str>(entry) ||
        py::len(entry) != 4) {
      throw py::type_error("an item is (tx, input, credential, utxo)");
    }
    const auto item = py::reinterpret_borrow<py::sequence>(entry);
    for (std::size_t k = 0; k < 4; ++k) held.push_back(item[k]);
    const std::span<const py::object> arg(held.data() + 4 * i, 4);
    txs.push_back(TxFrom(arg[0]));
    records.push_back({RecordAny(arg[1]), RecordAny(arg[2]), RecordAny(arg[3])});
  }
  std::vector<Error> results(count);
  {
    const py::gil_scoped_release release;
    for (std::size_t i = 0; i < count; ++i) {
      const std::array<reflect::Any, 3>& r = records[i];
      results[i] = ext.VerifyTransfer(txs[i] ? &*txs[i] : nullptr, r[0], r[1], r[2]);
    }
  }
  py::list out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = results[i] ? ExceptionOf(results[i]) : py::none();
  }
  return out;
}

constexpr const char* kVerifyTransferDoc =
    "verify_transfer(self: tevfx.Extension, tx: Optional[bytes], input: object, credential: "
    "object, utxo: object) -> None\n\n"
    "Verifies that `input` with `credential` may spend `utxo` in the transaction whose "
    "unsigned bytes are `tx`; raises the first check that fails (WrongSignature, "
    "MismatchedAmounts, Timelocked, ...). The property extension refuses every transfer "
    "(PropertyCantTransfer). Releases the GIL.";

// The method's definition, which the interpreter refers to for as long as the
// class lives.
PyMethodDef verify_transfer_def = {
    "verify_transfer",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&VerifyTransferCall)),
    METH_FASTCALL | METH_KEYWORDS, kVerifyTransferDoc};

}  // namespace

void BindVerification(py::module_& m) {
  // The names and the time bound are the library's, quoted when the module
  // is made.
  static const std::string kClassDoc =
      "\nA feature extension bound to a host of its own: \"" +
      std::string(spendfile::FxText(FxName::kSecp256k1)) +
      "\" (transfers and mints of fungible outputs) or \"" +
      std::string(spendfile::FxText(FxName::kProperty)) +
      "\" (mints and burns of property).\n\n"
      "The host's clock reads the system time unless `time` is set (an int of " +
      TimeRange() +
      "; None returns it to the system time). Until the extension is bootstrapped, signatures "
      "are not checked. Verifications raise the library's error and return None when the "
      "spend is authorised; they release the GIL, so threads verify in parallel on one "
      "Extension.";
  static const std::string kInitDoc =
      "The extension `fx` (" + FxChoices() +
      ") initialised against a new host, bootstrapped unless bootstrapped=False, its clock at "
      "`time` (" +
      TimeRange() + "; None: the system time).";
  static const std::string kFxDoc = FxChoices() + ".";
  static const std::string kTimeDoc =
      "The host clock's time (" + TimeRange() + "), or None when it reads the system time.";
  py::class_<Extension>(m, "Extension", py::is_final(), kClassDoc.c_str())
      .def(py::init([](std::string_view fx, const py::object& time, bool bootstrapped) {
             std::unique_ptr<Extension> ext = Take(Extension::Open(FxFrom(fx)));
             ext->set_time(TimeFrom(time));
             if (bootstrapped) Check(ext->Bootstrap());
             return ext;
           }),
           py::arg("fx") = std::string(spendfile::kFxNames[0]), py::kw_only(),
           py::arg("time") = py::none(), py::arg("bootstrapped") = true, kInitDoc.c_str())
      .def_property_readonly(
          "fx", [](const Extension& e) { return std::string(spendfile::FxText(e.name())); },
          kFxDoc.c_str())
      .def_property(
          "time", [](const Extension& e) { return e.time(); },
          [](Extension& e, const py::object& time) {
            const std::optional<std::uint64_t> seconds = TimeFrom(time);
            const py::gil_scoped_release release;  // waits for running verifications
            e.set_time(seconds);
          },
          kTimeDoc.c_str())
      .def_property_readonly("bootstrapped", &Extension::bootstrapped,
                             "Whether signatures are checked.")
      .def(
          "bootstrap",
          [](Extension& e) {
            Error err;
            {
              const py::gil_scoped_release release;
              err = e.Bootstrap();
            }
            Check(err);
          },
          "Tells the extension the host has bootstrapped: signatures are checked from now on.")
      .def("verify_transfers", &VerifyTransfers, py::arg("items"),
           "Verifies each item (tx, input, credential, utxo) in order on this thread, the GIL "
           "released once for all of them, and returns one result per item: None when it "
           "verifies, else the exception (not raised) that verify_transfer would raise. Where "
           "many threads verify, each releasing and taking back the GIL once per batch rather "
           "than once per transfer waits less for it.")
      .def(
          "verify_operation",
          [](const Extension& e, const py::object& tx, py::handle operation, py::handle credential,
             const py::sequence& utxos) {
            const std::optional<BytesTx> unsigned_tx = TxFrom(tx);
            const reflect::Any op = RecordAny(operation);
            const reflect::Any cred = RecordAny(credential);
            // Strong references to the outputs until the verification is done: a
            // sequence may make its items afresh on each access, and another
            // thread may change it while the GIL is released.
            const std::size_t count = utxos.size();
            std::vector<py::object> held;
            held.reserve(count);
            std::vector<reflect::Any> outs;
            outs.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
              outs.push_back(RecordAny(held.emplace_back(utxos[i])));
            }
            Error err;
            {
              const py::gil_scoped_release release;
              err = e.VerifyOperation(unsigned_tx ? &*unsigned_tx : nullptr, op, cred, outs);
            }
            Check(err);
          },
          py::arg("tx"), py::arg("operation"), py::arg("credential"), py::arg("utxos"),
          "Verifies an operation (a secp256k1 MintOperation; a property MintOperation or "
          "BurnOperation) with `credential` over the outputs it consumes, `utxos`; raises the "
          "first check that fails. Releases the GIL.");
  // verify_transfer, the vector-call method, beside the class's pybind11 methods.
  const py::object cls = m.attr("Extension");
  PyObject* const method =
      PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &verify_transfer_def);
  if (method == nullptr) throw py::error_already_set();
  py::setattr(cls, "verify_transfer", py::reinterpret_steal<py::object>(method));
}

}  // namespace tev::python
