// What every part of the Python module shares: the conversion of library
// errors into Python exceptions, byte strings in and out, and the functions
// that add each part's classes and functions to the module.
//
// Every function here runs with the GIL held unless it says otherwise.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>
#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

#include "tev/errors/error.h"

namespace tev::python {

namespace py = pybind11;

// Raises the Python exception for `err` (an error, not success): the class
// of the library error value it is, or a class derived from the classes of
// all the values it wraps, or `tevfx.Error` when it is none of them. The
// exception's text is the error's text.
[[noreturn]] void Raise(const Error& err);

// The exception `Raise(err)` raises, as a value.
py::object ExceptionOf(const Error& err);

// The file system path of a str, bytes or os.PathLike, as os.fsencode
// gives it; ValueError for a path holding a NUL (which would cut it short).
inline std::string FsPath(const py::object& path) {
  std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  if (bytes.find('\0') != std::string::npos) throw py::value_error("a path holds no NUL character");
  return bytes;
}

// Raises the OSError subclass of `code` (FileNotFoundError for ENOENT, ...)
// naming `path`.
[[noreturn]] inline void RaiseOSError(int code, const std::string& path) {
  const py::object name = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  if (!name) throw py::error_already_set();
  errno = code;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
  throw py::error_already_set();
}

// Raises `err` unless it is success.
inline void Check(const Error& err) {
  if (err) Raise(err);
}

// The value of `result`, or raises its error.
template <class T>
T Take(Result<T> result) {
  if (!result) Raise(result.error());
  return std::move(*result);
}

// The bytes of a Python `bytes` object, borrowed from it: valid while it
// lives. `bytes` cannot change, so the view may be read without the GIL.
inline std::span<const std::uint8_t> View(const py::bytes& bytes) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw py::error_already_set();
  return {reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

// The C++ object of the pybind11 class `T` that `object` is an instance of,
// borrowed from it (valid while it lives); null for None or any other object.
// The class's pybind11 record is looked up once: `py::handle::cast` looks it
// up by the type's name on every call, which on a verification's path costs
// as much as the rest of a cached verification, all of it with the GIL held.
template <class T>
const T* Borrow(py::handle object) {
  static const py::detail::type_info* const info = py::detail::get_type_info(typeid(T));
  py::detail::type_caster_generic caster(info);
  if (!caster.load(object, false)) return nullptr;
  return static_cast<const T*>(caster.value);
}

// A new Python `bytes` object holding `bytes`.
inline py::bytes ToBytes(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each adds its part of the module; called once, in this order, when the
// module is imported.
void BindErrors(py::module_& m);
void BindAddresses(py::module_& m);
void BindKeys(py::module_& m);
void BindRecords(py::module_& m, py::module_& secp256k1fx, py::module_& propertyfx);
void BindVerification(py::module_& m);
void BindKeychain(py::module_& m);
void BindBatch(py::module_& m);
void BindSpendFile(py::module_& m);
void BindKeyFile(py::module_& m);
void BindAgent(py::module_& m);
void BindLines(py::module_& m);

}  // namespace tev::python
