// tevfx.Extension: a feature extension bound to a host whose clock the
// caller sets (or leaves on the system time), and its verifications.
//
// A verification converts its arguments with the GIL held, then releases it
// while the extension checks the records and recovers the signers, so Python
// threads verify in parallel. The records are immutable and the transaction
// is a `bytes` object, so nothing they refer to can change meanwhile.
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/stl.h>

#include "python/src/common.h"
#include "python/src/host.h"
#include "python/src/records.h"

namespace tev::python {
namespace {

// The latest time the host clock can be set to, in seconds.
constexpr std::uint64_t kMaxTime =
    static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::time_point::max().time_since_epoch())
                                   .count());

std::optional<std::uint64_t> TimeFrom(const py::object& time) {
  if (time.is_none()) return std::nullopt;
  if (!py::isinstance<py::int_>(time) || py::isinstance<py::bool_>(time)) {
    throw py::type_error("a time is an int of seconds since 1970-01-01 UTC, or None");
  }
  const auto value = time.cast<py::int_>();
  if (value < py::int_(0) || value > py::int_(kMaxTime)) {
    throw py::value_error("a time is 0 to " + std::to_string(kMaxTime) + " seconds");
  }
  return value.cast<std::uint64_t>();
}

FxName FxFrom(std::string_view name) {
  if (name == "secp256k1") return FxName::kSecp256k1;
  if (name == "property") return FxName::kProperty;
  throw py::value_error("the extension is \"secp256k1\" or \"property\"");
}

// The transaction as a host passes it: null for None.
std::optional<BytesTx> TxFrom(const py::object& tx) {
  if (tx.is_none()) return std::nullopt;
  if (!py::isinstance<py::bytes>(tx)) throw py::type_error("a transaction is its unsigned bytes");
  return BytesTx(View(tx));
}

}  // namespace

void BindVerification(py::module_& m) {
  py::class_<Extension>(m, "Extension", py::is_final(), R"(
A feature extension bound to a host of its own: "secp256k1" (transfers and
mints of fungible outputs) or "property" (mints and burns of property).

The host's clock reads the system time unless `time` is set (an int of Unix
seconds; None returns it to the system time). Until the extension is
bootstrapped, signatures are not checked. Verifications raise the library's
error and return None when the spend is authorised; they release the GIL,
so threads verify in parallel on one Extension.)")
      .def(py::init([](std::string_view fx, const py::object& time, bool bootstrapped) {
             std::unique_ptr<Extension> ext = Take(Extension::Open(FxFrom(fx)));
             ext->set_time(TimeFrom(time));
             if (bootstrapped) Check(ext->Bootstrap());
             return ext;
           }),
           py::arg("fx") = "secp256k1", py::kw_only(), py::arg("time") = py::none(),
           py::arg("bootstrapped") = true,
           "The extension `fx` initialised against a new host, bootstrapped unless "
           "bootstrapped=False, its clock at `time` (None: the system time).")
      .def_property_readonly(
          "fx",
          [](const Extension& e) {
            return e.name() == FxName::kProperty ? "property" : "secp256k1";
          },
          "\"secp256k1\" or \"property\".")
      .def_property(
          "time", [](const Extension& e) { return e.time(); },
          [](Extension& e, const py::object& time) {
            const std::optional<std::uint64_t> seconds = TimeFrom(time);
            const py::gil_scoped_release release;  // waits for running verifications
            e.set_time(seconds);
          },
          "The host clock's time in Unix seconds, or None when it reads the system time.")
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
      .def(
          "verify_transfer",
          [](const Extension& e, const py::object& tx, py::handle input, py::handle credential,
             py::handle utxo) {
            const std::optional<BytesTx> unsigned_tx = TxFrom(tx);
            const reflect::Any in = RecordAny(input);
            const reflect::Any cred = RecordAny(credential);
            const reflect::Any out = RecordAny(utxo);
            Error err;
            {
              const py::gil_scoped_release release;
              err = e.VerifyTransfer(unsigned_tx ? &*unsigned_tx : nullptr, in, cred, out);
            }
            Check(err);
          },
          py::arg("tx"), py::arg("input"), py::arg("credential"), py::arg("utxo"),
          "Verifies that `input` with `credential` may spend `utxo` in the transaction whose "
          "unsigned bytes are `tx`; raises the first check that fails (WrongSignature, "
          "MismatchedAmounts, Timelocked, ...). The property extension refuses every transfer "
          "(PropertyCantTransfer). Releases the GIL.")
      .def(
          "verify_operation",
          [](const Extension& e, const py::object& tx, py::handle operation, py::handle credential,
             const py::sequence& utxos) {
            const std::optional<BytesTx> unsigned_tx = TxFrom(tx);
            const reflect::Any op = RecordAny(operation);
            const reflect::Any cred = RecordAny(credential);
            std::vector<reflect::Any> outs;
            outs.reserve(utxos.size());
            for (py::handle utxo : utxos) outs.push_back(RecordAny(utxo));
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
}

}  // namespace tev::python
