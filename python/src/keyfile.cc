// tevfx.KeyFile: key files (format tevfx-key-file, docs/key-file.md), a
// private key sealed under a passphrase (Argon2id, XChaCha20-Poly1305), and
// the plain "PrivateKey-..." files written before.
//
// The derivation takes a good part of a second with the default parameters,
// so sealing and unlocking release the GIL. A passphrase given as a Python
// str or bytes cannot be wiped by the module: it lives as long as Python
// keeps the object.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/src/common.h"
#include "tev/app/key_load.h"
#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/storage.h"
#include "tev/crypto/secp256k1/private_key.h"

namespace tev::python {
namespace {

using keystore::KDFParams;
using keystore::KeyFile;

// A key file as read from Python: the file, and where it came from (for the
// check of who else may read it before it is unlocked).
struct PyKeyFile {
  KeyFile file;
  std::optional<std::string> path;
  std::string exposure;
  bool another_owner = false;
};

// The bytes of a passphrase given as str (UTF-8) or bytes, borrowed.
std::string_view PassphraseOf(const py::object& passphrase) {
  if (py::isinstance<py::bytes>(passphrase)) {
    const auto bytes = View(passphrase);
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  if (py::isinstance<py::str>(passphrase)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(passphrase.ptr(), &size);
    if (utf8 == nullptr) {
      PyErr_Clear();
      throw py::value_error("a str passphrase must be encodable as UTF-8 (no lone surrogates)");
    }
    return {utf8, static_cast<std::size_t>(size)};
  }
  throw py::type_error("a passphrase is a str or bytes");
}

std::string SealOf(const secp256k1::PrivateKey& key, const py::object& passphrase,
                   std::uint32_t iterations, std::uint32_t memory_kib) {
  // Must come before the GIL is released, since the type checks and the cast call into Python.
  const std::string_view secret = PassphraseOf(passphrase);
  Result<std::string> sealed = std::unexpected(Error());
  {
    // The derivation runs without the GIL. `secret` still points into the passphrase object, which
    // the caller's argument keeps alive until the function returns.
    const py::gil_scoped_release release;
    sealed =
        keystore::Seal(key, secret, KDFParams{.iterations = iterations, .memory_kib = memory_kib});
  }
  // Parameters out of bounds surface here, as an exception raised with the GIL held again.
  return Take(std::move(sealed));
}

// The errno a failed read or creation of `path` met, found again with a
// stat of the path; 0 when the path is there to stat (the file itself was
// refused).
int PathErrno(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

}  // namespace

void BindKeyFile(py::module_& m) {
  // The limits the documentation names are the key store's own.
  static const std::string kReadDoc =
      "The key file at `path` (a regular file of at most " +
      std::to_string(keystore::kMaxKeyFileBytes) +
      " bytes), either form. Who else may read it is checked when it is unlocked.";
  static const std::string kSealDoc =
      "The content of a new sealed key file for `key` under `passphrase` (str as UTF-8, or "
      "bytes), with a fresh salt and nonce; Argon2id with `iterations` passes over "
      "`memory_kib` KiB (" +
      std::to_string(keystore::kMinParams.iterations) + ".." +
      std::to_string(keystore::kMaxParams.iterations) + ", " +
      std::to_string(keystore::kMinParams.memory_kib) + ".." +
      std::to_string(keystore::kMaxParams.memory_kib) +
      "; else KeyFileParamsOutOfBounds). Releases the GIL.";
  py::class_<PyKeyFile>(m, "KeyFile", py::is_final(), R"(
A key file read into memory: its public key and address in the clear, and
the private key sealed under a passphrase (or, for a plain file, the key
itself). unlock() gives the PrivateKey.)")
      .def_static(
          "read",
          [](const py::object& path) {
            const std::string where = FsPath(path);
            auto read = keystore::ReadKeyFile(where);
            if (!read) {
              if (const int code = PathErrno(where)) RaiseOSError(code, where);
              Raise(read.error());
            }
            keystore::StoredKeyFile stored = std::move(*read);
            return PyKeyFile{.file = std::move(stored.file),
                             .path = where,
                             .exposure = std::move(stored.exposure),
                             .another_owner = stored.another_owner};
          },
          py::arg("path"), kReadDoc.c_str())
      .def_static(
          "parse",
          [](std::string_view content) {
            return PyKeyFile{.file = Take(KeyFile::Parse(content)),
                             .path = {},
                             .exposure = {},
                             .another_owner = false};
          },
          py::arg("content"), "The key file of `content` (the text of a file), either form.")
      .def_property_readonly(
          "encrypted", [](const PyKeyFile& k) { return k.file.Encrypted(); },
          "True for a sealed file, False for a plain \"PrivateKey-...\" one.")
      .def_property_readonly(
          "public_key", [](const PyKeyFile& k) { return k.file.PublicKey(); },
          "The public key, stored in the clear.")
      .def_property_readonly(
          "address", [](const PyKeyFile& k) { return k.file.Address(); }, "Its address.")
      .def_property_readonly(
          "iterations", [](const PyKeyFile& k) { return k.file.Params().iterations; },
          "Argon2id's passes over memory (0 for a plain file).")
      .def_property_readonly(
          "memory_kib", [](const PyKeyFile& k) { return k.file.Params().memory_kib; },
          "Argon2id's memory in KiB (0 for a plain file).")
      .def_property_readonly(
          "exposure", [](const PyKeyFile& k) { return k.exposure; },
          "Why others may use the file read from disk (\"is readable by others (mode 0644)\"), "
          "or empty.")
      .def(
          "unlock",
          [](const PyKeyFile& k, const py::object& passphrase) {
            if (k.path) {
              const keystore::StoredKeyFile stored{.file = k.file,
                                                   .exposure = k.exposure,
                                                   .another_owner = k.another_owner,
                                                   .links = 1};
              Check(keystore::RequirePrivate(*k.path, stored));
            }
            const std::string_view secret =
                k.file.Encrypted() ? PassphraseOf(passphrase) : std::string_view();
            Result<app::LockedKey> key = std::unexpected(Error());
            {
              const py::gil_scoped_release release;
              key = app::UnlockKey(k.file, secret);
            }
            // The Python key refers into the locked memory, which is wiped and
            // released when the last reference goes.
            auto locked = std::make_shared<app::LockedKey>(Take(std::move(key)));
            secp256k1::PrivateKey* const held = &**locked;
            return std::shared_ptr<secp256k1::PrivateKey>(std::move(locked), held);
          },
          py::arg("passphrase") = py::bytes(),
          "The private key: derived from `passphrase` (str as UTF-8, or bytes) and opened for a "
          "sealed file (else KeyFileWrongPassphrase), the key itself for a plain one; either way "
          "held in locked memory, which is wiped when the key is freed. A file read from disk "
          "that others may use raises InsecureKeyFile. Releases the GIL.")
      .def("__repr__", [](const PyKeyFile& k) {
        return std::string("<KeyFile ") + (k.file.Encrypted() ? "sealed" : "plain") + " of " +
               k.file.Address().String() + ">";
      });

  m.def("seal_key", &SealOf, py::arg("key"), py::arg("passphrase"), py::kw_only(),
        py::arg("iterations") = keystore::kInteractiveParams.iterations,
        py::arg("memory_kib") = keystore::kInteractiveParams.memory_kib, kSealDoc.c_str());
  m.def(
      "create_key_file",
      [](const py::object& path, const secp256k1::PrivateKey& key, const py::object& passphrase,
         std::uint32_t iterations, std::uint32_t memory_kib) {
        const std::string where = FsPath(path);
        // Never over an existing entry: said before anything is derived.
        if (PathErrno(where) == 0) RaiseOSError(EEXIST, where);
        const std::string content = SealOf(key, passphrase, iterations, memory_kib);
        if (Error err = keystore::CreateKeyFile(where, content)) {
          if (const int code = PathErrno(where)) RaiseOSError(code, where);
          Raise(err);
        }
      },
      py::arg("path"), py::arg("key"), py::arg("passphrase"), py::kw_only(),
      py::arg("iterations") = keystore::kInteractiveParams.iterations,
      py::arg("memory_kib") = keystore::kInteractiveParams.memory_kib,
      "Writes seal_key(key, passphrase, ...) to a new file at `path`, mode 0600, never over an "
      "existing one.");
}

}  // namespace tev::python
