// Keys: secp256k1 private keys (new, from and to text, signing) and public
// keys (their addresses in every form), and recovery of the signer.
//
// A `PrivateKey` never shows its secret unless asked: repr() names its
// address, and only `to_text()` writes the secret (a Python string, which
// cannot be wiped: keep it out of logs). Recovery releases the GIL.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "python/src/common.h"
#include "tev/crypto/secp256k1/eth_address.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/public_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/utils/formatting/encoding.h"
#include "tev/utils/wipe.h"

namespace tev::python {
namespace {

using secp256k1::PrivateKey;
using secp256k1::PublicKey;

// Parses into a fresh key that is handed out only after both checks pass, so a failed parse never
// reaches Python as a half-made object.
std::shared_ptr<PrivateKey> KeyFromText(std::string_view text) {
  auto key = std::make_shared<PrivateKey>();
  Check(key->UnmarshalText(text));
  // The text "null" parses without an error but leaves the key with no scalar. Without this test
  // Python would receive a PrivateKey that has no secret.
  if (!key->HasScalar()) throw py::value_error("\"null\" is not a private key");
  return key;
}

// The common ending of sign() and sign_hash(). Call it only with the GIL held, because it either
// raises or builds a Python bytes object.
py::bytes Signature(const Result<std::array<std::uint8_t, 65>>& sig) {
  if (!sig) Raise(sig.error());
  return ToBytes(*sig);
}

}  // namespace

// PublicKey is registered before the functions that return it, which lets pybind11 put its Python
// name in their generated signatures.
void BindKeys(py::module_& m) {
  py::class_<PublicKey>(m, "PublicKey", py::is_final(), R"(
A secp256k1 public key. bytes() is its 33-byte compressed form, str() the CB58
text of it. Immutable.)")
      .def(
          "__bytes__", [](const PublicKey& k) { return ToBytes(k.Bytes()); },
          "The 33-byte compressed form.")
      .def(
          "to_bytes", [](const PublicKey& k) { return ToBytes(k.Bytes()); },
          "The 33-byte compressed form.")
      .def("__str__", &PublicKey::String, "The CB58 text of the compressed form.")
      .def("__repr__",
           [](const PublicKey& k) {
             // If the encoding fails, the text is PublicKey('') and no exception is raised, so
             // printing a key while debugging does not add an error of its own.
             return "PublicKey('" + formatting::Encode(formatting::HexNC, k.Bytes()).value_or("") +
                    "')";
           })
      .def_property_readonly("address", &PublicKey::Address,
                             "The owner address (Address): what OutputOwners lists.")
      .def_property_readonly(
          "ethereum_address", [](const PublicKey& k) { return secp256k1::PubkeyToAddress(k); },
          "The Ethereum-style address (EthereumAddress).")
      .def("__eq__", [](const PublicKey& a, const PublicKey& b) { return a == b; })
      .def("__hash__", [](const PublicKey& k) {
        // Hashes the same compressed bytes that bytes() returns, so equal keys get equal hashes
        // and work in sets and as dict keys. Keep this in step with __eq__: a class that defines
        // only __eq__ is unhashable in Python.
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(k.Bytes().data()), k.Bytes().size()));
      });

  // The shared_ptr holder is needed by the other bindings: a Keychain shares ownership of the same
  // key objects, and KeyFile.unlock() returns a pointer whose control block owns the locked memory
  // behind the key. A different holder type would break both.
  py::class_<PrivateKey, std::shared_ptr<PrivateKey>>(m, "PrivateKey", py::is_final(), R"(
A secp256k1 private key. Made by PrivateKey.new(), from_text() or
from_bytes(); immutable. repr() shows the address, never the secret; only
to_text() writes it. Signatures are deterministic (RFC 6979) with a low s.)")
      .def_static(
          "new", [] { return std::make_shared<PrivateKey>(Take(secp256k1::NewPrivateKey())); },
          "A new key from the operating system's secure random source.")
      .def_static("from_text", &KeyFromText, py::arg("text"),
                  "The key of its text \"PrivateKey-\" + CB58 (as to_text() writes it).")
      .def_static(
          "from_bytes",
          [](const py::bytes& secret) {
            // The scalar is checked by the library, and Take raises its error, so a key object is
            // made only from accepted bytes.
            return std::make_shared<PrivateKey>(Take(secp256k1::ToPrivateKey(View(secret))));
          },
          py::arg("secret"), "The key of its 32-byte big-endian scalar.")
      .def(
          "to_text",
          [](const PrivateKey& k) {
            // The Python string is the caller's; the library's copy is wiped.
            std::string text = k.String();
            // This copies the characters, so it has to come before the wipe; the other way round,
            // Python would get the wiped text.
            py::str out(text.data(), text.size());
            utils::WipeString(text);
            return out;
          },
          "The secret as text: \"PrivateKey-\" + CB58. Handle it as the secret it is.")
      .def_property_readonly("public_key", &PrivateKey::PublicKey, "The public key.")
      .def_property_readonly("address", &PrivateKey::Address,
                             "The owner address of the public key.")
      .def(
          "sign",
          [](const PrivateKey& k, const py::bytes& message) {
            // Borrowed, not copied. The view stays valid without the GIL because `message` is
            // immutable and held by the call.
            const auto bytes = View(message);
            Result<std::array<std::uint8_t, 65>> sig = std::unexpected(Error());
            {
              // Other Python threads can run while the signature is computed. The scope ends
              // before Signature(), which needs the GIL.
              const py::gil_scoped_release release;
              sig = k.Sign(bytes);
            }
            return Signature(sig);
          },
          py::arg("message"),
          "A 65-byte recoverable signature [r, s, recovery id] over SHA-256(message): what "
          "verification expects for a transaction's unsigned bytes.")
      .def(
          "sign_hash",
          [](const PrivateKey& k, const py::bytes& hash) {
            // The bytes are signed as given, with no hashing, so sign(m) and sign_hash(SHA-256(m))
            // give the same signature. The length is not tested here: a 31-byte hash comes back
            // from SignHash as an error, which Signature() then raises.
            const auto bytes = View(hash);
            Result<std::array<std::uint8_t, 65>> sig = std::unexpected(Error());
            {
              const py::gil_scoped_release release;
              sig = k.SignHash(bytes);
            }
            return Signature(sig);
          },
          py::arg("hash"),
          "A 65-byte recoverable signature over a 32-byte hash (else InvalidMsgLen).")
      .def("__repr__", [](const PrivateKey& k) {
        // Built from the address alone, so a key that ends up in a log or traceback does not
        // reveal its secret.
        return "PrivateKey(address='" + k.Address().String() + "')";
      });

  m.def(
      "recover",
      [](const py::bytes& hash, const py::bytes& signature) {
        const auto h = View(hash);
        const auto s = View(signature);
        // The recovered key arrives as a shared pointer to const, so it must not be handed to
        // Python as an object of its own.
        Result<std::shared_ptr<const PublicKey>> key = std::unexpected(Error());
        {
          const py::gil_scoped_release release;
          key = secp256k1::RecoverPublicKeyFromHash(h, s);
        }
        // Errors are raised only here, after the GIL is held again, and before the pointer is
        // read.
        if (!key) Raise(key.error());
        // Copies the key, so the Python object is independent of the shared one.
        return PublicKey(**key);
      },
      py::arg("hash"), py::arg("signature"),
      "The public key that made the 65-byte `signature` over the 32-byte `hash`, through the "
      "process-wide recovery cache. Raises InvalidSigLen, InvalidMsgLen, InvalidRecoveryID or "
      "RecoverFailed. Releases the GIL.");
}

}  // namespace tev::python
