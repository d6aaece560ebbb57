// The extension module tevfx._tevfx, which the package tevfx re-exports:
// the library's keys, addresses, records, verification and keychain for
// Python, with every library error raised as an exception of its own class.
#include "python/src/common.h"
#include "tev/version.h"

PYBIND11_MODULE(_tevfx, m) {
  namespace python = tev::python;
  m.doc() =
      "The tevfx library: keys, addresses, the records of the secp256k1 and property "
      "extensions, verification and spending. Import it as `tevfx`.";
  // The classes belong to the package tevfx, which re-exports them: made
  // while the module is named so, they are tevfx.Address and
  // tevfx.secp256k1fx.TransferOutput (in repr(), help() and signatures), and
  // the record modules are importable as tevfx.secp256k1fx and
  // tevfx.propertyfx.
  const pybind11::object name = m.attr("__name__");
  m.attr("__name__") = "tevfx";
  // Their docstrings are written with their records (records.cc).
  pybind11::module_ secp256k1fx = m.def_submodule("secp256k1fx");
  pybind11::module_ propertyfx = m.def_submodule("propertyfx");
  m.attr("__version__") = TEV_VERSION_STRING;
  python::BindErrors(m);
  python::BindAddresses(m);
  python::BindKeys(m);
  python::BindRecords(m, secp256k1fx, propertyfx);
  python::BindVerification(m);
  python::BindKeychain(m);
  python::BindBatch(m);
  python::BindSpendFile(m);
  python::BindKeyFile(m);
  python::BindAgent(m);
  python::BindLines(m);
  m.attr("__name__") = name;
}
