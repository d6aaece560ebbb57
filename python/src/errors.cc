// Library errors as Python exceptions: one class per error value that the
// module's functions can return, all derived from `tevfx.Error`.
//
// An error wraps the values it was made from; its exception is an instance
// of every one of their classes (through a class derived from them all, made
// once per combination), so `except tevfx.AddressBech32` and
// `except tevfx.Bech32BadChecksum` both catch a chain-prefixed address whose
// bech32 checksum is wrong, as `errors::Is` finds both values.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "python/src/common.h"
#include "tev/codec/errors.h"
#include "tev/common/address.h"
#include "tev/common/hexutil/errors.h"
#include "tev/crypto/agent/client.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/crypto/keystore/key_file.h"
#include "tev/crypto/keystore/storage.h"
#include "tev/crypto/secp256k1/binding.h"
#include "tev/crypto/secp256k1/private_key.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/spendfile/spend_file.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/address/bech32.h"
#include "tev/utils/json/strict.h"
#include "tev/utils/wrappers/packer.h"
#include "tev/vms/batch/verifier.h"
#include "tev/vms/propertyfx/fx.h"
#include "tev/vms/secp256k1fx/errors.h"
#include "tev/vms/secp256k1fx/fx.h"
#include "tev/vms/secp256k1fx/json_reading.h"
#include "tev/vms/secp256k1fx/keychain.h"

namespace tev::python {
namespace {

// One row of the table that drives this module's exceptions. A row holds only addresses and
// literals, so the table can be constexpr and exist before Python does; BindErrors later turns
// each row into a class and records it in ClassOf, where Collect finds it when an error is
// converted.
struct ErrorClass {
  // The address, not the text, identifies the value: it becomes the key in ClassOf that
  // Error::Identity is looked up by. Two values with equal names in different namespaces, such as
  // codec::ErrUnknownVersion and keystore::ErrUnknownVersion, thus stay apart.
  const errors::Sentinel* value;
  // Must be unique in the table, since it becomes a module attribute and a later row with the same
  // name would replace the earlier one's attribute. That is why common::ErrAddressLength is
  // `EthereumAddressLength` beside address::ErrAddressLength's `AddressLength`.
  const char* name;          // the Python class, in module tevfx
  const char* library_name;  // the library's value, for the class's documentation
};

// The error values the module's functions return. A class is named after its
// value without "Err": hexutil's values take the prefix "Hex", the
// Ethereum-style address's "Ethereum", the property extension's "Property"
// (their plain names belong to the secp256k1 extension's values), the spend
// files' "Spend", the key files' "KeyFile" (`ErrMalformedKeyFile` is
// `KeyFileMalformed`, `ErrInsecureKeyFile` `KeyFileInsecure`), and
// `ErrWrongSig` is `WrongSignature`.
constexpr ErrorClass kErrorClasses[] = {
    // Reading records (codec manager and byte unpacker).
    {&codec::ErrMaxSizeExceeded, "MaxSizeExceeded", "codec::ErrMaxSizeExceeded"},
    {&codec::ErrCantUnpackVersion, "CantUnpackVersion", "codec::ErrCantUnpackVersion"},
    {&codec::ErrUnknownVersion, "UnknownVersion", "codec::ErrUnknownVersion"},
    {&codec::ErrUnknownTypeID, "UnknownTypeID", "codec::ErrUnknownTypeID"},
    {&codec::ErrExtraSpace, "ExtraSpace", "codec::ErrExtraSpace"},
    {&wrappers::ErrInsufficientLength, "InsufficientLength", "wrappers::ErrInsufficientLength"},
    // CB58 text and identifiers.
    {&cb58::ErrBase58Decoding, "Base58Decoding", "cb58::ErrBase58Decoding"},
    {&cb58::ErrMissingChecksum, "MissingChecksum", "cb58::ErrMissingChecksum"},
    {&cb58::ErrBadChecksum, "BadChecksum", "cb58::ErrBadChecksum"},
    {&hashing::ErrInvalidHashLen, "InvalidHashLen", "hashing::ErrInvalidHashLen"},
    // Keys, signatures, recovery.
    {&secp256k1::errInvalidPrivateKeyLength, "InvalidPrivateKeyLength",
     "secp256k1::errInvalidPrivateKeyLength"},
    {&secp256k1::ErrInvalidMsgLen, "InvalidMsgLen", "secp256k1::ErrInvalidMsgLen"},
    {&secp256k1::errInvalidSigLen, "InvalidSigLen", "secp256k1::errInvalidSigLen"},
    {&secp256k1::ErrInvalidRecoveryID, "InvalidRecoveryID", "secp256k1::ErrInvalidRecoveryID"},
    {&secp256k1::ErrRecoverFailed, "RecoverFailed", "secp256k1::ErrRecoverFailed"},
    // Chain-prefixed and bech32 addresses.
    {&address::ErrNoChainAlias, "NoChainAlias", "address::ErrNoChainAlias"},
    {&address::ErrEmptyChainAlias, "EmptyChainAlias", "address::ErrEmptyChainAlias"},
    {&address::ErrChainAliasSeparator, "ChainAliasSeparator", "address::ErrChainAliasSeparator"},
    {&address::ErrAddressBech32, "AddressBech32", "address::ErrAddressBech32"},
    {&address::ErrAddressLength, "AddressLength", "address::ErrAddressLength"},
    {&address::ErrBech32TooLong, "Bech32TooLong", "address::ErrBech32TooLong"},
    {&address::ErrBech32InvalidChar, "Bech32InvalidChar", "address::ErrBech32InvalidChar"},
    {&address::ErrBech32MixedCase, "Bech32MixedCase", "address::ErrBech32MixedCase"},
    {&address::ErrBech32NoSeparator, "Bech32NoSeparator", "address::ErrBech32NoSeparator"},
    {&address::ErrBech32EmptyHRP, "Bech32EmptyHRP", "address::ErrBech32EmptyHRP"},
    {&address::ErrBech32ShortChecksum, "Bech32ShortChecksum", "address::ErrBech32ShortChecksum"},
    {&address::ErrBech32InvalidDataChar, "Bech32InvalidDataChar",
     "address::ErrBech32InvalidDataChar"},
    {&address::ErrBech32BadChecksum, "Bech32BadChecksum", "address::ErrBech32BadChecksum"},
    {&address::ErrBech32ExcessPadding, "Bech32ExcessPadding", "address::ErrBech32ExcessPadding"},
    {&address::ErrBech32NonZeroPadding, "Bech32NonZeroPadding", "address::ErrBech32NonZeroPadding"},
    // Ethereum-style addresses and the hexutil forms.
    {&common::ErrAddressLength, "EthereumAddressLength", "common::ErrAddressLength"},
    {&common::ErrAddressChecksum, "EthereumAddressChecksum", "common::ErrAddressChecksum"},
    {&hexutil::ErrEmptyString, "HexEmptyString", "hexutil::ErrEmptyString"},
    {&hexutil::ErrMissingPrefix, "HexMissingPrefix", "hexutil::ErrMissingPrefix"},
    {&hexutil::ErrSyntax, "HexSyntax", "hexutil::ErrSyntax"},
    {&hexutil::ErrUpperCase, "HexUpperCase", "hexutil::ErrUpperCase"},
    {&hexutil::ErrOddLength, "HexOddLength", "hexutil::ErrOddLength"},
    {&hexutil::ErrEmptyNumber, "HexEmptyNumber", "hexutil::ErrEmptyNumber"},
    {&hexutil::ErrLeadingZero, "HexLeadingZero", "hexutil::ErrLeadingZero"},
    {&hexutil::ErrUint64Range, "HexUint64Range", "hexutil::ErrUint64Range"},
    {&hexutil::ErrBig256Range, "HexBig256Range", "hexutil::ErrBig256Range"},
    {&hexutil::ErrNegative, "HexNegative", "hexutil::ErrNegative"},
    {&hexutil::ErrWrongLength, "HexWrongLength", "hexutil::ErrWrongLength"},
    // Reading records' JSON forms.
    {&json::ErrMalformedJSON, "MalformedJSON", "json::ErrMalformedJSON"},
    {&json::ErrTooDeep, "TooDeep", "json::ErrTooDeep"},
    {&secp256k1fx::ErrJSONMissingKey, "JSONMissingKey", "secp256k1fx::ErrJSONMissingKey"},
    {&secp256k1fx::ErrJSONUnknownKey, "JSONUnknownKey", "secp256k1fx::ErrJSONUnknownKey"},
    {&secp256k1fx::ErrJSONDuplicateKey, "JSONDuplicateKey", "secp256k1fx::ErrJSONDuplicateKey"},
    {&secp256k1fx::ErrJSONWrongType, "JSONWrongType", "secp256k1fx::ErrJSONWrongType"},
    {&secp256k1fx::ErrJSONBadNumber, "JSONBadNumber", "secp256k1fx::ErrJSONBadNumber"},
    {&secp256k1fx::ErrJSONNumberRange, "JSONNumberRange", "secp256k1fx::ErrJSONNumberRange"},
    {&secp256k1fx::ErrJSONBadAddress, "JSONBadAddress", "secp256k1fx::ErrJSONBadAddress"},
    {&secp256k1fx::ErrJSONBadSignature, "JSONBadSignature", "secp256k1fx::ErrJSONBadSignature"},
    {&secp256k1fx::ErrJSONUnknownKind, "JSONUnknownKind", "secp256k1fx::ErrJSONUnknownKind"},
    // Records' own checks.
    {&secp256k1fx::ErrNoValueInput, "NoValueInput", "secp256k1fx::ErrNoValueInput"},
    {&secp256k1fx::ErrInputIndicesNotSortedUnique, "InputIndicesNotSortedUnique",
     "secp256k1fx::ErrInputIndicesNotSortedUnique"},
    {&secp256k1fx::ErrNoValueOutput, "NoValueOutput", "secp256k1fx::ErrNoValueOutput"},
    {&secp256k1fx::ErrOutputUnspendable, "OutputUnspendable", "secp256k1fx::ErrOutputUnspendable"},
    {&secp256k1fx::ErrOutputUnoptimized, "OutputUnoptimized", "secp256k1fx::ErrOutputUnoptimized"},
    {&secp256k1fx::ErrAddrsNotSortedUnique, "AddrsNotSortedUnique",
     "secp256k1fx::ErrAddrsNotSortedUnique"},
    // Verification by the secp256k1 extension.
    {&secp256k1fx::ErrWrongTxType, "WrongTxType", "secp256k1fx::ErrWrongTxType"},
    {&secp256k1fx::ErrWrongOpType, "WrongOpType", "secp256k1fx::ErrWrongOpType"},
    {&secp256k1fx::ErrWrongUTXOType, "WrongUTXOType", "secp256k1fx::ErrWrongUTXOType"},
    {&secp256k1fx::ErrWrongInputType, "WrongInputType", "secp256k1fx::ErrWrongInputType"},
    {&secp256k1fx::ErrWrongCredentialType, "WrongCredentialType",
     "secp256k1fx::ErrWrongCredentialType"},
    {&secp256k1fx::ErrMismatchedAmounts, "MismatchedAmounts", "secp256k1fx::ErrMismatchedAmounts"},
    {&secp256k1fx::ErrWrongNumberOfUTXOs, "WrongNumberOfUTXOs",
     "secp256k1fx::ErrWrongNumberOfUTXOs"},
    {&secp256k1fx::ErrWrongMintCreated, "WrongMintCreated", "secp256k1fx::ErrWrongMintCreated"},
    {&secp256k1fx::ErrTimelocked, "Timelocked", "secp256k1fx::ErrTimelocked"},
    {&secp256k1fx::ErrTooManySigners, "TooManySigners", "secp256k1fx::ErrTooManySigners"},
    {&secp256k1fx::ErrTooFewSigners, "TooFewSigners", "secp256k1fx::ErrTooFewSigners"},
    {&secp256k1fx::ErrInputOutputIndexOutOfBounds, "InputOutputIndexOutOfBounds",
     "secp256k1fx::ErrInputOutputIndexOutOfBounds"},
    {&secp256k1fx::ErrInputCredentialSignersMismatch, "InputCredentialSignersMismatch",
     "secp256k1fx::ErrInputCredentialSignersMismatch"},
    {&secp256k1fx::ErrWrongSig, "WrongSignature", "secp256k1fx::ErrWrongSig"},
    // Verification by the property extension.
    {&propertyfx::errWrongTxType, "PropertyWrongTxType", "propertyfx::errWrongTxType"},
    {&propertyfx::errWrongUTXOType, "PropertyWrongUTXOType", "propertyfx::errWrongUTXOType"},
    {&propertyfx::errWrongOperationType, "PropertyWrongOperationType",
     "propertyfx::errWrongOperationType"},
    {&propertyfx::errWrongCredentialType, "PropertyWrongCredentialType",
     "propertyfx::errWrongCredentialType"},
    {&propertyfx::errWrongNumberOfUTXOs, "PropertyWrongNumberOfUTXOs",
     "propertyfx::errWrongNumberOfUTXOs"},
    {&propertyfx::errWrongMintOutput, "PropertyWrongMintOutput", "propertyfx::errWrongMintOutput"},
    {&propertyfx::errCantTransfer, "PropertyCantTransfer", "propertyfx::errCantTransfer"},
    // The batch verifier.
    {&batch::ErrCancelled, "Cancelled", "batch::ErrCancelled"},
    {&batch::ErrThreadCount, "ThreadCount", "batch::ErrThreadCount"},
    // Key files.
    {&keystore::ErrWrongPassphrase, "KeyFileWrongPassphrase", "keystore::ErrWrongPassphrase"},
    {&keystore::ErrUnknownVersion, "KeyFileUnknownVersion", "keystore::ErrUnknownVersion"},
    {&keystore::ErrMalformedKeyFile, "KeyFileMalformed", "keystore::ErrMalformedKeyFile"},
    {&keystore::ErrParamsOutOfBounds, "KeyFileParamsOutOfBounds", "keystore::ErrParamsOutOfBounds"},
    {&keystore::ErrKeyFileTooLarge, "KeyFileTooLarge", "keystore::ErrKeyFileTooLarge"},
    {&keystore::ErrEmptyPassphrase, "KeyFileEmptyPassphrase", "keystore::ErrEmptyPassphrase"},
    {&keystore::ErrNoKey, "KeyFileNoKey", "keystore::ErrNoKey"},
    {&keystore::ErrInsecureKeyFile, "KeyFileInsecure", "keystore::ErrInsecureKeyFile"},
    // Spend files.
    {&spendfile::ErrUnknownFormat, "SpendUnknownFormat", "spendfile::ErrUnknownFormat"},
    {&spendfile::ErrUnknownFx, "SpendUnknownFx", "spendfile::ErrUnknownFx"},
    {&spendfile::ErrBadTransaction, "SpendBadTransaction", "spendfile::ErrBadTransaction"},
    {&spendfile::ErrTxHashMismatch, "SpendTxHashMismatch", "spendfile::ErrTxHashMismatch"},
    {&spendfile::ErrNoItems, "SpendNoItems", "spendfile::ErrNoItems"},
    {&spendfile::ErrItemKinds, "SpendItemKinds", "spendfile::ErrItemKinds"},
    {&spendfile::ErrNeedsOperation, "SpendNeedsOperation", "spendfile::ErrNeedsOperation"},
    {&spendfile::ErrAmountMismatch, "SpendAmountMismatch", "spendfile::ErrAmountMismatch"},
    {&spendfile::ErrThresholdMismatch, "SpendThresholdMismatch", "spendfile::ErrThresholdMismatch"},
    {&spendfile::ErrIndexOutOfRange, "SpendIndexOutOfRange", "spendfile::ErrIndexOutOfRange"},
    {&spendfile::ErrSignersMismatch, "SpendSignersMismatch", "spendfile::ErrSignersMismatch"},
    {&spendfile::ErrNotChosenSigner, "SpendNotChosenSigner", "spendfile::ErrNotChosenSigner"},
    {&spendfile::ErrSignatureMismatch, "SpendSignatureMismatch", "spendfile::ErrSignatureMismatch"},
    {&spendfile::ErrTooFewSigners, "SpendTooFewSigners", "spendfile::ErrTooFewSigners"},
    {&spendfile::ErrNotASigner, "SpendNotASigner", "spendfile::ErrNotASigner"},
    {&spendfile::ErrConflict, "SpendConflict", "spendfile::ErrConflict"},
    {&spendfile::ErrIncomplete, "SpendIncomplete", "spendfile::ErrIncomplete"},
    {&spendfile::ErrSignerNotOwner, "SpendSignerNotOwner", "spendfile::ErrSignerNotOwner"},
    {&spendfile::ErrTooManySigners, "SpendTooManySigners", "spendfile::ErrTooManySigners"},
    // The signing agent (its other failures are plain tevfx.Error).
    {&agent::ErrAgentUnreachable, "AgentUnreachable", "agent::ErrAgentUnreachable"},
    {&agent::ErrNoSuchKey, "AgentNoSuchKey", "agent::ErrNoSuchKey"},
    {&agent::ErrLifetimeOutOfBounds, "AgentLifetimeOutOfBounds", "agent::ErrLifetimeOutOfBounds"},
    {&agent::ErrNoConfirmation, "AgentNoConfirmation", "agent::ErrNoConfirmation"},
    // Spending with a keychain.
    {&secp256k1fx::errCantSpend, "CantSpend", "secp256k1fx::errCantSpend"},
};

// Made when the module is imported and kept for the life of the process,
// like the module's classes.
PyObject* base_class = nullptr;
// Maps the address of a library error value to its Python class. BindErrors fills it and Collect
// reads it; there is no lock of its own, so both rely on the GIL. Each class pointer is an owned
// reference that is not given back.
std::unordered_map<const void*, PyObject*>& ClassOf() {
  // Allocated on the heap and left there, so no destructor runs on it at process exit, when the
  // interpreter may already be gone.
  static auto* classes = new std::unordered_map<const void*, PyObject*>();
  return *classes;
}
// Cache of the classes made by CombinedClass, keyed by their bases in order. Order is part of the
// key: [A, B] and [B, A] give two classes, with different names and method resolution orders.
// Comparing keys by pointer works because the base classes are kept alive for the whole process.
std::map<std::vector<PyObject*>, PyObject*>& Combined() {
  static auto* combined = new std::map<std::vector<PyObject*>, PyObject*>();
  return *combined;
}

// The classes of the error values in `err`'s tree, outermost first.
void Collect(const Error& err, std::vector<PyObject*>& out) {
  // A value with no row in the table adds no class of its own, but its causes are still visited
  // below, so a plain wrapper does not hide a known error inside it.
  const auto found = ClassOf().find(err.Identity());
  // The same value can be reached through several causes. It is kept once, at its first position,
  // because Python refuses a class that lists the same base twice.
  if (found != ClassOf().end() && std::ranges::find(out, found->second) == out.end()) {
    out.push_back(found->second);
  }
  // Depth first, each error before its causes. An AddressBech32 error whose cause is
  // Bech32BadChecksum gives [AddressBech32, Bech32BadChecksum], and this order later becomes the
  // order of bases.
  for (const Error& cause : err.Causes()) Collect(cause, out);
}

// A class derived from all of `classes` (at least two), made on first use.
PyObject* CombinedClass(const std::vector<PyObject*>& classes) {
  auto& combined = Combined();
  // Returning the cached class keeps the type the same for equal combinations, and stops a program
  // that meets the same error repeatedly from creating a new class each time.
  if (const auto found = combined.find(classes); found != combined.end()) return found->second;
  std::string name;
  py::tuple bases(classes.size());
  // Builds the name and the tuple of bases side by side, so both follow the order of `classes`:
  // AddressBech32 and Bech32BadChecksum give "AddressBech32+Bech32BadChecksum". The name is for
  // display only; the class is not added to the module.
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i != 0) name += '+';
    name += py::handle(classes[i]).attr("__name__").cast<std::string>();
    // Borrowing takes a new reference for the tuple, leaving the one held by ClassOf untouched.
    bases[i] = py::reinterpret_borrow<py::object>(classes[i]);
  }
  py::dict members;
  // Without this entry Python would take the module name from whatever code happens to be running
  // when the class is made.
  members["__module__"] = "tevfx";
  members["__doc__"] = "An error that is each of: " + name + ".";
  // Equivalent to `type(name, bases, members)` in Python. The bases are siblings, each derived
  // directly from tevfx.Error, so a consistent resolution order exists for whatever order they
  // come in. If the call fails, pybind11 throws the Python error and nothing is cached.
  py::object made = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))(
      name, bases, members);
  // Gives up ownership without dropping the reference, so the class outlives this function and the
  // cache can hold a bare pointer to it.
  PyObject* cls = made.release().ptr();
  combined.emplace(classes, cls);
  return cls;
}

// The class of `err`'s exception and its text.
std::pair<PyObject*, py::object> ExceptionParts(const Error& err) {
  // Three outcomes follow from the count: no known value gives tevfx.Error itself, one gives that
  // value's class directly, and two or more give a combined class. In each case `except
  // tevfx.Error` catches the result.
  std::vector<PyObject*> classes;
  Collect(err, classes);
  PyObject* cls = base_class;
  if (classes.size() == 1) cls = classes.front();
  if (classes.size() > 1) cls = CombinedClass(classes);
  const std::string_view text = err.Text();
  // With "replace", bytes that are not valid UTF-8 become U+FFFD. Error text that quotes malformed
  // input therefore still produces the intended exception, not a UnicodeDecodeError in its place.
  auto message = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  // Decoding can still fail, for instance when memory runs out; the Python error already set is
  // then passed on.
  if (!message) throw py::error_already_set();
  // The class pointer is borrowed, kept alive by the tables above, while the message is an owned
  // reference that the caller releases.
  return {cls, std::move(message)};
}

}  // namespace

// Calls the class with the text as its one argument and returns the instance, leaving Python's
// error indicator alone. This lets the batch verifier put exceptions into a list as ordinary
// values. `err` must be an error, which the caller checks first.
py::object ExceptionOf(const Error& err) {
  auto [cls, message] = ExceptionParts(err);
  return py::handle(cls)(message);
}

void Raise(const Error& err) {
  auto [cls, message] = ExceptionParts(err);
  // Takes its own references to the class and the message, so both locals may be destroyed while
  // the C++ exception unwinds.
  PyErr_SetObject(cls, message.ptr());
  // The constructor moves the pending Python error into the C++ exception, and pybind11 restores
  // it when the call returns to Python. Both steps need the GIL, which is why callers leave their
  // GIL-free blocks before calling Check or Take.
  throw py::error_already_set();
}

// Has to run before any other function here converts an error, since until then base_class is null
// and ClassOf is empty. A failure at any step throws, which makes the import fail.
void BindErrors(py::module_& m) {
  // Made before the loop because each class there takes it as its base. The new reference stays in
  // the global; the module attribute set below holds another of its own.
  base_class = PyErr_NewExceptionWithDoc(
      "tevfx.Error",
      "The base of every error the library reports. Its text (str(error)) is the library's "
      "text, for people; match errors by class, never by text.",
      PyExc_Exception, nullptr);
  if (base_class == nullptr) throw py::error_already_set();
  m.attr("Error") = py::handle(base_class);
  for (const ErrorClass& entry : kErrorClasses) {
    // Python splits this at the last dot: "tevfx.Timelocked" gives a class `Timelocked` whose
    // module is `tevfx`.
    const std::string qualified = std::string("tevfx.") + entry.name;
    // The library's own text goes into the class documentation, so help() shows which value and
    // message the class stands for.
    const std::string doc = std::string("The library's ") + entry.library_name + ": \"" +
                            std::string(entry.value->Text()) + "\".";
    // Python copies the name and the documentation, so the two local strings may go at the end of
    // each pass.
    PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc.c_str(), base_class, nullptr);
    if (cls == nullptr) throw py::error_already_set();
    // The key must be the same address that Error::Identity reports for this value, or Collect
    // would miss it and the error would surface as plain tevfx.Error. emplace keeps an existing
    // entry, so a value listed twice would be raised under its first name only.
    ClassOf().emplace(static_cast<const void*>(entry.value), cls);
    m.attr(entry.name) = py::handle(cls);
  }
}

}  // namespace tev::python
