// tevfx.Keychain and tevfx.sign: the spending side. A keychain holds private
// keys (the very PrivateKey objects it is given) indexed by their addresses,
// chooses the signers for an output and builds the input that spends it;
// sign() makes the credential for that input.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "python/src/common.h"
#include "python/src/records.h"
#include "tev/utils/timer/mockable/clock.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/keychain.h"
#include "tev/vms/secp256k1fx/output_owners.h"

namespace tev::python {
namespace {

using secp256k1::PrivateKey;
using secp256k1fx::Keychain;
using secp256k1fx::KeyRef;

// Python holds keys as mutable references, the keychain as const ones; no
// key is ever changed after it is made.
std::shared_ptr<PrivateKey> Held(const KeyRef& key) {
  // The cast shares ownership with the keychain's pointer, so the key lives for as long as either
  // the keychain or Python still holds it. No key material is copied.
  return std::const_pointer_cast<PrivateKey>(key);
}

// Keeps the order of `keys`. match() and spend() depend on that, because a key is tied to its
// signature index only by its position.
std::vector<std::shared_ptr<PrivateKey>> HeldAll(const std::vector<KeyRef>& keys) {
  std::vector<std::shared_ptr<PrivateKey>> out;
  out.reserve(keys.size());
  for (const KeyRef& key : keys) out.push_back(Held(key));
  return out;
}

// Tests whether a time is present, not its value, so an explicit 0 stays 0. None reads a clock
// made on the spot, so a time faked with `Extension::set_time` has no effect here.
std::uint64_t TimeOr(std::optional<std::uint64_t> time) {
  return time ? *time : mockable::Clock{}.Unix();
}

}  // namespace

// None of the Keychain methods releases the GIL and no lock is taken here, so an add() cannot
// overlap a match() from another Python thread. Releasing the GIL in one of them would call for a
// lock of its own. Only sign(), which takes no keychain, releases it.
void BindKeychain(py::module_& m) {
  // The time bound is the library's, as for every time argument.
  static const std::string kMatchDoc =
      "(signature indices, keys, whether they reach the threshold) for spending `owners` (an "
      "OutputOwners or any output) at `time` (" +
      TimeRange() + "; None: now). Before the lock time nothing is chosen.";
  static const std::string kSpendDoc =
      "(input, keys): the input that spends `output` (a TransferInput for a "
      "secp256k1fx.TransferOutput, an Input for a secp256k1fx.MintOutput) at `time` (" +
      TimeRange() +
      "; None: now), and the keys that must sign it, in the order of its signature indices. "
      "Raises CantSpend when the held keys cannot spend it then.";
  py::class_<Keychain>(m, "Keychain", py::is_final(), R"(
Private keys indexed by their owner and Ethereum-style addresses. It only
grows: a key whose address is held already is ignored. match() and spend()
choose, once an output's lock time has passed, the first `threshold` owner
positions whose keys it holds.)")
      .def(py::init([](const std::vector<std::shared_ptr<PrivateKey>>& keys) {
             // A vector of mutable pointers does not convert to one of const pointers, so the
             // pointers are copied one by one. The keychain then refers to the caller's own key
             // objects.
             const std::vector<KeyRef> refs(keys.begin(), keys.end());
             return secp256k1fx::NewKeychain(refs);
           }),
           py::arg("keys") = std::vector<std::shared_ptr<PrivateKey>>{},
           "A keychain holding `keys`, added in order.")
      .def(
          "add", [](Keychain& k, std::shared_ptr<PrivateKey> key) { k.Add(std::move(key)); },
          py::arg("key"), "Adds `key` unless a key of its address is held.")
      .def(
          "new", [](Keychain& k) { return Held(Take(k.New())); },
          "Generates a new key, adds it and returns it.")
      .def_property_readonly(
          "keys", [](const Keychain& k) { return HeldAll(k.Keys); },
          "The held keys, in the order they were added.")
      .def_property_readonly(
          "addresses",
          [](const Keychain& k) {
            // Sorting works on a local list, so the keychain is untouched. The result no longer
            // follows `keys`: addresses[0] need not belong to keys[0].
            std::vector<ids::ShortID> out = k.Addrs.List();
            std::ranges::sort(out);
            return out;
          },
          "The held keys' owner addresses, ascending.")
      .def_property_readonly(
          "ethereum_addresses",
          [](const Keychain& k) {
            // Sorted on its own, so the same position here and in `addresses` may belong to
            // different keys.
            std::vector<common::Address> out = k.EthAddrs.List();
            std::ranges::sort(out);
            return out;
          },
          "The held keys' Ethereum-style addresses, ascending.")
      .def(
          "get",
          [](const Keychain& k, const ids::ShortID& address) -> std::shared_ptr<PrivateKey> {
            // A linear scan that compares owner addresses only; an Ethereum-style address is not
            // looked up here.
            for (const KeyRef& key : k.Keys) {
              if (key->Address() == address) return Held(key);
            }
            // A null pointer reaches Python as None, so an address that is not held is an ordinary
            // result and not an exception.
            return nullptr;
          },
          py::arg("address"), "The key held for `address`, or None.")
      .def("__len__", [](const Keychain& k) { return k.Keys.size(); })
      .def(
          "__contains__",
          [](const Keychain& k, const ids::ShortID& address) { return k.Addrs.Contains(address); },
          py::arg("address"))
      .def("__repr__",
           [](const Keychain& k) {
             return "<Keychain of " + std::to_string(k.Keys.size()) + " keys>";
           })
      .def(
          "match",
          [](const Keychain& k, const secp256k1fx::OutputOwners& owners, const py::object& time) {
            // For example, with threshold 2, owners A, B, C and keys held for A and C, the
            // signature indices are 0 and 2 and the keys are A's and C's, in that order.
            const secp256k1fx::MatchResult found = k.Match(owners, TimeOr(TimeFrom(time)));
            // Falling short is reported in the third element and not raised, unlike in spend(), so
            // a caller must test it before using the other two.
            return py::make_tuple(found.sigs, HeldAll(found.keys), found.ok);
          },
          py::arg("owners"), py::arg("time") = py::none(), kMatchDoc.c_str())
      .def(
          "spend",
          [](const Keychain& k, py::handle output, const py::object& time) {
            // The output is passed type-erased, which lets one method serve both output kinds and
            // return the matching input.
            const reflect::Any out = RecordAny(output);
            secp256k1fx::Spent spent = Take(k.Spend(out, TimeOr(TimeFrom(time))));
            // The keys must go to sign() in this order, since signatures pair with the input's
            // signature indices by position.
            return py::make_tuple(RecordObject(spent.input), HeldAll(spent.keys));
          },
          py::arg("output"), py::arg("time") = py::none(), kSpendDoc.c_str());

  m.def(
      "sign",
      [](const py::bytes& tx, const std::vector<std::shared_ptr<PrivateKey>>& keys) {
        // These copies hold a reference to each key, so the keys outlive the unlocked section even
        // if another thread changes the Python list meanwhile.
        const std::vector<KeyRef> refs(keys.begin(), keys.end());
        const BytesTx unsigned_tx(View(tx));
        // A placeholder error, overwritten below. It lets the result be declared outside the scope
        // that gives up the GIL.
        Result<secp256k1fx::Credential> cred = std::unexpected(Error());
        {
          // No Python object may be touched until this scope ends. `unsigned_tx` only borrows the
          // bytes of `tx`, which stay valid because the argument keeps that immutable object
          // alive.
          const py::gil_scoped_release release;
          cred = secp256k1fx::Sign(unsigned_tx, refs);
        }
        // Runs with the GIL held again, as raising a Python exception or building the returned
        // object requires.
        return Take(std::move(cred));
      },
      py::arg("tx"), py::arg("keys"),
      "The secp256k1fx.Credential for an input: one signature over SHA-256(tx) per key, in the "
      "order of `keys` (as spend() returns them). For a property operation, pass its "
      "signatures to propertyfx.Credential.");
}

}  // namespace tev::python
