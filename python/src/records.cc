// The record classes of tevfx.secp256k1fx and tevfx.propertyfx.
//
// Each class mirrors the library's record: the embedded record is the base
// class (a TransferOutput is an OutputOwners), fields are read-only
// properties set by keyword when the record is made, and every class has
// to_bytes()/from_bytes() (the codec manager's form, version 0, with or
// without the 4-byte type ID of the extension's fresh codec), to_json(),
// verify() (the record's own checks), equality and a repr() that makes the
// record again. Equality and repr() are not written per record: both walk
// the fields the record declares (`Describe()`), equality through the
// library's `reflect::Equal`, so a field the library adds counts in both.
#include "python/src/records.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "tev/reflect/equal.h"
#include "tev/reflect/json.h"
#include "tev/reflect/type.h"
#include "tev/vms/propertyfx/any_json.h"
#include "tev/vms/propertyfx/burn_operation.h"
#include "tev/vms/propertyfx/credential.h"
#include "tev/vms/propertyfx/mint_operation.h"
#include "tev/vms/propertyfx/mint_output.h"
#include "tev/vms/propertyfx/owned_output.h"
#include "tev/vms/secp256k1fx/any_json.h"
#include "tev/vms/secp256k1fx/credential.h"
#include "tev/vms/secp256k1fx/input.h"
#include "tev/vms/secp256k1fx/mint_operation.h"
#include "tev/vms/secp256k1fx/mint_output.h"
#include "tev/vms/secp256k1fx/output_owners.h"
#include "tev/vms/secp256k1fx/transfer_input.h"
#include "tev/vms/secp256k1fx/transfer_output.h"

namespace tev::python {
namespace {

using Signature = std::array<std::uint8_t, 65>;

// A record class of the module: its Python type, its library type as a
// reference (what a value of any kind holds), and the conversions both ways.
struct Kind {
  PyTypeObject* type;
  const char* name;
  FxName fx;
  // The ID the extension's codec writes before a record of the kind held in
  // a value of any kind; none for a kind it does not register.
  std::optional<std::uint32_t> type_id;
  // The descriptor of T*, not of T, because a value of any kind holds a pointer to its record.
  // RecordObject compares it with the type of the value.
  const reflect::Type* any_type;
  // An instance of AnyOf, called after the exact Python type has matched.
  reflect::Any (*to_any)(py::handle object);
  // An instance of ObjectOf, called after the value's type has matched; it returns a new Python
  // object.
  py::object (*to_object)(const reflect::Any& value);
};

// Filled by Record() while the module is set up, one entry per class, and searched linearly by
// RecordAny and RecordObject. The vector is allocated once and not freed, so no destructor runs on
// it at process exit while Python may still use the module.
std::vector<Kind>& Kinds() {
  static auto* kinds = new std::vector<Kind>();
  return *kinds;
}

// ---- Field values between Python and the records.

std::vector<Signature> SignaturesFrom(const std::vector<py::bytes>& list) {
  // Turns Python bytes into fixed arrays, keeping their order, which matters because signatures
  // are matched to signature indices by position. An empty list gives an empty vector.
  std::vector<Signature> sigs;
  sigs.reserve(list.size());
  for (const py::bytes& item : list) {
    const auto bytes = View(item);
    // Must come before the copy: the target array has exactly 65 places, so 66 bytes would write
    // past its end and 64 would leave a trailing zero that looks like part of the signature.
    if (bytes.size() != Signature{}.size()) throw py::value_error("a signature has 65 bytes");
    Signature& sig = sigs.emplace_back();
    std::ranges::copy(bytes, sig.begin());
  }
  return sigs;
}

// Returns a new tuple of bytes on each read. A list would let Python code change its items and
// wrongly suggest that the record had changed with them.
py::tuple SignaturesOf(const std::vector<Signature>& sigs) {
  py::tuple out(sigs.size());
  for (std::size_t i = 0; i < sigs.size(); ++i) out[i] = ToBytes(sigs[i]);
  return out;
}

// Each item is passed to py::cast as an lvalue, which pybind11 copies for bound classes, so the
// items stay valid after the record is gone. An empty vector gives an empty tuple.
template <class T>
py::tuple TupleOf(const std::vector<T>& values) {
  py::tuple out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = py::cast(values[i]);
  return out;
}

// ---- Values as Python sees them, from the library's declarations.

// A class of the module whose objects hold a C++ value of a declared type:
// each record class, and Address for ids::ShortID.
struct ValueClass {
  const reflect::Type* type;
  py::object (*object)(const void* value);
};

std::vector<ValueClass>& ValueClasses() {
  static auto* classes = new std::vector<ValueClass>();
  return *classes;
}

template <class T>
py::object CopyOf(const void* value) {
  return py::cast(*static_cast<const T*>(value));
}

// The keyword a record class takes a declared field by: its JSON name in
// snake case ("signatureIndices" is signature_indices), or for a field
// without one its own name so ("SigIndices" is sig_indices).
std::string Keyword(const reflect::Field& field) {
  const std::string_view name = field.Tag("json").value_or(field.name);
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i != 0 && !(name[i - 1] >= 'A' && name[i - 1] <= 'Z')) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Calls `visit(keyword, field, address)` for each field a record of `type`
// at `record` shows in Python, in declaration order: the exported fields,
// those of an embedded record in its place (a TransferOutput shows its
// amount, then its owners' fields). Markers hold nothing and show nothing.
template <class Visit>
void ForEachShownField(const reflect::Type& type, const void* record, const Visit& visit) {
  for (const reflect::Field& field : type.fields) {
    if (!field.exported) continue;
    const void* at = field.address(record);
    if (field.embedded) {
      if (field.type->kind == reflect::Kind::kStruct) ForEachShownField(*field.type, at, visit);
      continue;
    }
    visit(Keyword(field), *field.type, at);
  }
}

template <class T>
py::object Scalar(const void* value) {
  T out{};
  std::memcpy(&out, value, sizeof out);
  return py::cast(out);
}

// The Python value of the value of `type` at `value`: an object of the
// module's class for the type where it has one, else by kind (numbers,
// bytes for byte strings and byte arrays, lists, dicts, None for a null
// reference or a value holding nothing, a dict of the shown fields for a
// record the module has no class for).
py::object PythonValue(const reflect::Type& type, const void* value) {
  using reflect::Kind;
  for (const ValueClass& c : ValueClasses()) {
    if (c.type == &type) return c.object(value);
  }
  switch (type.kind) {
    case Kind::kBool:
      return Scalar<bool>(value);
    case Kind::kInt8:
      return Scalar<std::int8_t>(value);
    case Kind::kInt16:
      return Scalar<std::int16_t>(value);
    case Kind::kInt32:
      return Scalar<std::int32_t>(value);
    case Kind::kInt64:
      return Scalar<std::int64_t>(value);
    case Kind::kInt:
      return type.size == sizeof(long) ? Scalar<long>(value) : Scalar<long long>(value);
    case Kind::kUint8:
      return Scalar<std::uint8_t>(value);
    case Kind::kUint16:
      return Scalar<std::uint16_t>(value);
    case Kind::kUint32:
      return Scalar<std::uint32_t>(value);
    case Kind::kUint64:
      return Scalar<std::uint64_t>(value);
    case Kind::kUint:
      return type.size == sizeof(unsigned long) ? Scalar<unsigned long>(value)
                                                : Scalar<unsigned long long>(value);
    case Kind::kFloat32:
      return Scalar<float>(value);
    case Kind::kFloat64:
      return Scalar<double>(value);
    case Kind::kString: {
      const auto bytes = type.bytes(value);
      auto text = py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(bytes.data()),
                               static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
      if (!text) throw py::error_already_set();
      return text;
    }
    case Kind::kArray:
    case Kind::kSlice: {
      if (type.bytes != nullptr) return ToBytes(type.bytes(value));
      const std::size_t n = type.kind == Kind::kArray ? type.len : type.length(value);
      py::list out(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = PythonValue(*type.elem, type.element(value, i));
      return out;
    }
    case Kind::kMap: {
      py::dict out;
      struct Entries {
        const reflect::Type* type;
        py::dict* out;
      } entries{&type, &out};
      type.for_each(value, &entries, [](void* ctx, const void* key, const void* entry) {
        const auto& e = *static_cast<Entries*>(ctx);
        (*e.out)[PythonValue(*e.type->key, key)] = PythonValue(*e.type->elem, entry);
      });
      return out;
    }
    case Kind::kPointer: {
      const void* target = type.deref(value);
      return target == nullptr ? py::none() : PythonValue(*type.elem, target);
    }
    case Kind::kInterface: {
      const reflect::Type* held = type.held_type(value);
      return held == nullptr ? py::none() : PythonValue(*held, type.held_value(value));
    }
    case Kind::kStruct: {
      py::dict out;
      ForEachShownField(type, value,
                        [&](const std::string& keyword, const reflect::Type& t, const void* at) {
                          out[py::str(keyword)] = PythonValue(t, at);
                        });
      return out;
    }
  }
  return py::none();
}

// "Name(keyword=value, ...)" of a record: its class's name and each field
// it shows, as the class's constructor takes it, so that the text makes the
// record again.
std::string RecordRepr(py::handle self, const reflect::Type& type, const void* record) {
  std::string out = std::string(py::str(py::type::handle_of(self).attr("__name__"))) + "(";
  bool first = true;
  ForEachShownField(type, record,
                    [&](const std::string& keyword, const reflect::Type& t, const void* at) {
                      if (!first) out += ", ";
                      first = false;
                      out += keyword + "=" + py::repr(PythonValue(t, at)).cast<std::string>();
                    });
  return out + ")";
}

// ---- What every record class has.

template <class T>
reflect::Any AnyOf(py::handle object) {
  // Borrow gives a pointer to the record inside the Python object, and the value is built from
  // that pointer. Keep the Python object alive for as long as the value is in use.
  const T* record = Borrow<T>(object);
  if (record == nullptr) throw py::type_error("not a " + std::string(T::kTypeName));
  return reflect::Any(record);
}

template <class T>
py::object ObjectOf(const reflect::Any& value) {
  // There are two ways to fail: no result when the value holds another type, and a null pointer
  // when the type fits but there is no record. Both must be excluded before the double dereference
  // below.
  const std::optional<const T*> record = value.As<T>();
  if (!record || *record == nullptr) throw py::type_error("not a record of this kind");
  // Casting a const lvalue copies the record, so the Python object does not depend on the value.
  // The decode functions rely on this, since their value is gone when they return.
  return py::cast(**record);
}

// The record a value of any kind holds, as a `T`; raises ValueError for
// another kind.
template <class T>
T HeldAs(const reflect::Any& value, const char* form) {
  // Returns a copy because callers pass a value that ends with their own call. The `form` text
  // only completes the error message, naming what was read: "JSON envelope" or "bytes".
  const std::optional<const T*> record = value.As<T>();
  if (!record || *record == nullptr) {
    throw py::value_error(std::string("the ") + form + " holds a " +
                          std::string(secp256k1fx::RecordKindName(value)) + ", not a " +
                          std::string(T::kTypeName));
  }
  return **record;
}

// The extension has to be given by the caller, since kind names such as MintOutput and Credential
// occur in both and the result must be of the right class.
Result<reflect::Any> DecodeJSON(std::string_view text, FxName fx) {
  return fx == FxName::kProperty ? propertyfx::UnmarshalAnyJSON(text)
                                 : secp256k1fx::UnmarshalAnyJSON(text);
}

template <class T>
std::string ToJSONOf(const T& record, bool envelope) {
  // The envelope form goes through a value of any kind, which knows the kind to name; the plain
  // form holds just the record's fields. The same envelope writer is used for the records of both
  // extensions.
  return Take(envelope ? secp256k1fx::MarshalAnyJSON(reflect::Any(&record))
                       : reflect::MarshalJSON(record));
}

template <class T>
T FromJSONOf(std::string_view text, bool envelope, FxName fx) {
  // With an envelope the text decides which kind is decoded, and HeldAs then refuses one that is
  // not T. Without it the text names no kind, so it is simply read as T.
  if (envelope) return HeldAs<T>(Take(DecodeJSON(text, fx)), "JSON envelope");
  T record;
  // Raises before the return, so a record filled halfway by bad input does not reach Python.
  Check(record.UnmarshalJSON(text));
  return record;
}

template <class T>
py::bytes ToBytesOf(const T& record, bool type_id, FxName fx) {
  // The extension matters for the type ID: each codec numbers its own kinds, and the same number
  // stands for different records in the two.
  const codec::Manager& manager = RecordCodec(fx).manager();
  // Held in a value of any kind, the record is written after its type ID.
  const std::vector<std::uint8_t> bytes =
      Take(type_id ? manager.Marshal(kCodecVersion, reflect::Any::Of(reflect::Any(&record)))
                   : manager.Marshal(kCodecVersion, reflect::Any(&record)));
  // For the same record the two forms differ by the 4-byte type ID that follows the 2-byte
  // version; the field bytes are the same, so type_id=True gives 4 bytes more.
  return ToBytes(bytes);
}

template <class T>
T FromBytesOf(const py::bytes& data, bool type_id, FxName fx) {
  const codec::Manager& manager = RecordCodec(fx).manager();
  // Without a type ID nothing in the bytes tells the kind, so the class the method is called on
  // decides how they are read. Bytes of another kind with the same layout are not noticed here.
  if (!type_id) {
    T record;
    // Take is called for its exception on failure; the value it returns on success is not needed.
    static_cast<void>(Take(manager.Unmarshal(View(data), &record)));
    return record;
  }
  // Decoding into an empty value makes the codec read the type ID and create the record it names.
  // HeldAs then checks that this is the class the caller asked for.
  reflect::Any value;
  static_cast<void>(Take(manager.Unmarshal(View(data), &value)));
  return HeldAs<T>(value, "bytes");
}

// The type ID the extension's codec gives records of `T`, as the codec
// writes it before a zero record held in a value of any kind; none when the
// codec does not register the kind.
template <class T>
std::optional<std::uint32_t> TypeIDOf(FxName fx) {
  const T zero{};
  const auto bytes =
      RecordCodec(fx).manager().Marshal(kCodecVersion, reflect::Any::Of(reflect::Any(&zero)));
  if (!bytes || bytes->size() < 6) return std::nullopt;
  const std::span<const std::uint8_t> id = std::span(*bytes).subspan(2, 4);
  return std::uint32_t{id[0]} << 24 | std::uint32_t{id[1]} << 16 | std::uint32_t{id[2]} << 8 |
         std::uint32_t{id[3]};
}

// A record class: its docstring is `summary`, the type ID the codec gives
// the kind (where it has one), then `fields`.
template <class T, class... Bases>
py::class_<T, Bases...> Record(py::module_& scope, const char* name, std::string_view summary,
                               std::string_view fields, FxName fx) {
  const std::optional<std::uint32_t> type_id = TypeIDOf<T>(fx);
  const std::string doc = std::string(summary) +
                          (type_id ? ", type ID " + std::to_string(*type_id) : std::string()) +
                          "." + std::string(fields);
  auto cls = [&] {
    if constexpr (sizeof...(Bases) == 0) {
      return py::class_<T, Bases...>(scope, name, doc.c_str());
    } else {
      return py::class_<T, Bases...>(scope, name, doc.c_str(), py::is_final());
    }
  }();
  const std::string type_id_doc =
      type_id ? "With type_id, the 4-byte type ID of the record's kind follows the version, as "
                "in a value of any kind."
              : "This record has no type ID of its own (type_id=True raises).";
  cls.def(
         "to_bytes", [fx](const T& r, bool type_id) { return ToBytesOf(r, type_id, fx); },
         py::kw_only(), py::arg("type_id") = false,
         ("The codec manager's form: the 2-byte version 0, then the fields. " + type_id_doc)
             .c_str())
      .def_static(
          "from_bytes",
          [fx](const py::bytes& data, bool type_id) { return FromBytesOf<T>(data, type_id, fx); },
          py::arg("data"), py::kw_only(), py::arg("type_id") = false,
          "The record of bytes to_bytes() writes (with the same type_id); short, malformed or "
          "trailing input raises the codec's error (InsufficientLength, ExtraSpace, ...).")
      .def(
          "to_json", [](const T& r, bool envelope) { return ToJSONOf(r, envelope); }, py::kw_only(),
          py::arg("envelope") = false,
          "The record's JSON form (compact, keys sorted); with envelope, inside "
          "{\"type\": \"<kind>\", \"value\": ...}, as `tevfx decode --json` prints it.")
      .def_static(
          "from_json",
          [fx](std::string_view text, bool envelope) { return FromJSONOf<T>(text, envelope, fx); },
          py::arg("text"), py::kw_only(), py::arg("envelope") = false,
          "The record of a JSON text to_json() writes (with the same envelope), read strictly: "
          "every key exactly once, numbers in their one decimal form (JSONMissingKey, "
          "JSONBadNumber, MalformedJSON, ...).")
      .def(
          "verify", [](const T& r) { Check(r.Verify()); },
          "The record's own checks; raises the first that fails.")
      .def(
          "__eq__",
          [](py::handle self, py::handle other) -> py::object {
            // Records of different kinds are never equal, even of one shape.
            if (Py_TYPE(self.ptr()) != Py_TYPE(other.ptr())) {
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            // Every declared field counts, by the library's equality.
            return py::bool_(reflect::Equal(self.cast<const T&>(), other.cast<const T&>()));
          },
          py::is_operator())
      .def("__repr__", [](py::handle self) {
        return RecordRepr(self, reflect::TypeOf<T>(), &self.cast<const T&>());
      });
  ValueClasses().push_back(ValueClass{.type = &reflect::TypeOf<T>(), .object = &CopyOf<T>});
  Kinds().push_back(Kind{.type = reinterpret_cast<PyTypeObject*>(cls.ptr()),
                         .name = name,
                         .fx = fx,
                         .type_id = type_id,
                         .any_type = &reflect::TypeOf<T*>(),
                         .to_any = &AnyOf<T>,
                         .to_object = &ObjectOf<T>});
  return cls;
}

// Stores the values as given, without sorting or checking them: a threshold of 2 with no addresses
// can be built, and the record's checks run when verify() is called. The result is a full T, so
// derived outputs can use it and then set their further fields.
template <class T>
T OwnersOf(std::uint64_t locktime, std::uint32_t threshold, std::vector<ids::ShortID> addresses) {
  T out;
  out.Locktime = locktime;
  out.Threshold = threshold;
  out.Addrs = std::move(addresses);
  return out;
}

// Begins with an empty line so that it can be appended to a one-line summary and start a new
// paragraph.
constexpr const char* kOwnersFields = R"(

locktime (int): the Unix time from which the output may be spent.
threshold (int): how many owners must sign.
addresses (tuple of Address): the owners, in ascending order.)";

template <class T, class... Bases>
void OwnersRecord(py::module_& scope, const char* name, std::string_view summary, FxName fx) {
  Record<T, Bases...>(scope, name, summary, kOwnersFields, fx)
      .def(py::init(&OwnersOf<T>), py::kw_only(), py::arg("locktime") = 0, py::arg("threshold") = 0,
           py::arg("addresses") = std::vector<ids::ShortID>{});
}

// The kinds of the extension the codec registers, by type ID (the record
// classes must be bound first).
std::vector<const Kind*> Registered(FxName fx) {
  std::vector<const Kind*> kinds;
  for (const Kind& kind : Kinds()) {
    if (kind.fx == fx && kind.type_id) kinds.push_back(&kind);
  }
  std::ranges::sort(kinds, {}, [](const Kind* k) { return *k->type_id; });
  return kinds;
}

// The record module's docstring: its extension and the type IDs it numbers.
std::string ModuleDoc(FxName fx) {
  const std::vector<const Kind*> kinds = Registered(fx);
  std::string doc = "The records of the " + std::string(spendfile::FxText(fx)) + " extension";
  if (!kinds.empty()) {
    doc += " (type IDs " + std::to_string(*kinds.front()->type_id) + " to " +
           std::to_string(*kinds.back()->type_id) + " as registered)";
  }
  return doc + ".";
}

// decode()'s docstring: each kind of the extension by its type ID, as the
// codec numbers them.
std::string DecodeDoc(FxName fx) {
  const std::vector<const Kind*> kinds = Registered(fx);
  std::string doc = "The record of bytes that carry a type ID (to_bytes(type_id=True)): ";
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i != 0) doc += ", ";
    doc += std::string(kinds[i]->name) + " " + std::to_string(*kinds[i]->type_id);
  }
  return doc + ".";
}

}  // namespace

// Both codecs are opened on the first call, whichever is asked for. If opening fails, Take raises,
// the static stays uninitialised, and the next call tries again. The returned reference stays
// valid until the process ends, so callers may keep it.
const Extension& RecordCodec(FxName name) {
  // Never destroyed: records may be read and written until the process ends.
  static const Extension* secp256k1 = Take(Extension::Open(FxName::kSecp256k1)).release();
  static const Extension* property = Take(Extension::Open(FxName::kProperty)).release();
  return name == FxName::kProperty ? *property : *secp256k1;
}

reflect::Any RecordAny(py::handle object) {
  // None stands for no record and becomes an empty value, not an error.
  if (object.is_none()) return {};
  PyTypeObject* type = Py_TYPE(object.ptr());
  // Compares exact types instead of using isinstance. A TransferOutput is also an OutputOwners,
  // whose entry comes first, so a looser test would pick the base and lose the amount. A Python
  // subclass of a record class matches no entry and is refused.
  for (const Kind& kind : Kinds()) {
    if (kind.type == type) return kind.to_any(object);
  }
  throw py::type_error(std::string("not a record of tevfx: ") +
                       std::string(py::str(py::type::handle_of(object).attr("__name__"))));
}

// The reverse of RecordAny: the type of the held pointer selects the Python class. The record is
// copied, so the value may be discarded afterwards.
py::object RecordObject(const reflect::Any& value) {
  for (const Kind& kind : Kinds()) {
    if (kind.any_type == value.type()) return kind.to_object(value);
  }
  throw py::type_error("not a record of tevfx");
}

void BindRecords(py::module_& m, py::module_& secp, py::module_& property) {
  static_cast<void>(m);
  // Addresses in records are tevfx.Address objects (bound before the records).
  ValueClasses().push_back(
      ValueClass{.type = &reflect::TypeOf<ids::ShortID>(), .object = &CopyOf<ids::ShortID>});
  using secp256k1fx::Input;
  using secp256k1fx::OutputOwners;
  const FxName s = FxName::kSecp256k1;
  const FxName p = FxName::kProperty;
  static const std::string kCostDoc =
      "The cost of the input's signatures: " + std::to_string(secp256k1fx::CostPerSignature) +
      " per index.";
  // Each module's extension by the name every face reads and writes.
  secp.attr("FX") = py::str(std::string(spendfile::FxText(s)));
  property.attr("FX") = py::str(std::string(spendfile::FxText(p)));

  // secp256k1fx: the owners and the records made of them.
  Record<OutputOwners>(secp, "OutputOwners", "Who may spend an output", kOwnersFields, s)
      .def(py::init(&OwnersOf<OutputOwners>), py::kw_only(), py::arg("locktime") = 0,
           py::arg("threshold") = 0, py::arg("addresses") = std::vector<ids::ShortID>{})
      .def_property_readonly(
          "locktime", [](const OutputOwners& o) { return o.Locktime; }, "The lock time.")
      .def_property_readonly(
          "threshold", [](const OutputOwners& o) { return o.Threshold; }, "The threshold.")
      .def_property_readonly(
          "addresses", [](const OutputOwners& o) { return TupleOf(o.Addrs); },
          "The owners' addresses.");

  Record<secp256k1fx::TransferOutput, OutputOwners>(
      secp, "TransferOutput", "An output carrying an amount",
      std::string("\n\namount (int): the amount.") + kOwnersFields, s)
      .def(py::init([](std::uint64_t amount, std::uint64_t locktime, std::uint32_t threshold,
                       std::vector<ids::ShortID> addresses) {
             auto out =
                 OwnersOf<secp256k1fx::TransferOutput>(locktime, threshold, std::move(addresses));
             out.Amt = amount;
             return out;
           }),
           py::kw_only(), py::arg("amount") = 0, py::arg("locktime") = 0, py::arg("threshold") = 0,
           py::arg("addresses") = std::vector<ids::ShortID>{})
      .def_property_readonly(
          "amount", [](const secp256k1fx::TransferOutput& o) { return o.Amt; }, "The amount.");

  OwnersRecord<secp256k1fx::MintOutput, OutputOwners>(secp, "MintOutput",
                                                      "An output carrying the right to mint", s);

  Record<Input>(secp, "Input", "The owner positions whose signatures a credential brings",
                "\n\nsignature_indices (tuple of int): strictly ascending positions.", s)
      .def(py::init([](std::vector<std::uint32_t> indices) {
             Input in;
             in.SigIndices = std::move(indices);
             return in;
           }),
           py::kw_only(), py::arg("signature_indices") = std::vector<std::uint32_t>{})
      .def_property_readonly(
          "signature_indices", [](const Input& in) { return TupleOf(in.SigIndices); },
          "The signature indices.")
      .def("cost", [](const Input& in) { return Take(in.Cost()); }, kCostDoc.c_str());

  Record<secp256k1fx::TransferInput, Input>(
      secp, "TransferInput", "An input spending an amount",
      "\n\namount (int): the amount.\n"
      "signature_indices (tuple of int): strictly ascending owner positions.",
      s)
      .def(py::init([](std::uint64_t amount, std::vector<std::uint32_t> indices) {
             secp256k1fx::TransferInput in;
             in.Amt = amount;
             in.SigIndices = std::move(indices);
             return in;
           }),
           py::kw_only(), py::arg("amount") = 0,
           py::arg("signature_indices") = std::vector<std::uint32_t>{})
      .def_property_readonly(
          "amount", [](const secp256k1fx::TransferInput& in) { return in.Amt; }, "The amount.");

  Record<secp256k1fx::MintOperation>(
      secp, "MintOperation",
      "Spends a MintOutput and produces a new MintOutput and a TransferOutput",
      "\n\nmint_input (Input), mint_output (MintOutput), transfer_output (TransferOutput).", s)
      .def(py::init([](Input mint_input, secp256k1fx::MintOutput mint_output,
                       secp256k1fx::TransferOutput transfer_output) {
             return secp256k1fx::MintOperation{.MintInput = std::move(mint_input),
                                               .MintOutput = std::move(mint_output),
                                               .TransferOutput = std::move(transfer_output)};
           }),
           py::kw_only(), py::arg("mint_input") = Input{},
           py::arg("mint_output") = secp256k1fx::MintOutput{},
           py::arg("transfer_output") = secp256k1fx::TransferOutput{})
      .def_property_readonly(
          "mint_input", [](const secp256k1fx::MintOperation& op) { return op.MintInput; },
          "The input spending the consumed mint output.")
      .def_property_readonly(
          "mint_output", [](const secp256k1fx::MintOperation& op) { return op.MintOutput; },
          "The produced mint output.")
      .def_property_readonly(
          "transfer_output", [](const secp256k1fx::MintOperation& op) { return op.TransferOutput; },
          "The produced transfer output.");

  Record<secp256k1fx::Credential>(
      secp, "Credential", "The signatures proving an input's claims",
      "\n\nsignatures (tuple of bytes): 65-byte recoverable signatures, in the order of the "
      "input's signature indices.",
      s)
      .def(py::init([](const std::vector<py::bytes>& signatures) {
             secp256k1fx::Credential cred;
             cred.Sigs = SignaturesFrom(signatures);
             return cred;
           }),
           py::kw_only(), py::arg("signatures") = std::vector<py::bytes>{})
      .def_property_readonly(
          "signatures", [](const secp256k1fx::Credential& c) { return SignaturesOf(c.Sigs); },
          "The signatures.");

  secp.def(
      "decode_json",
      [](std::string_view text) {
        return RecordObject(Take(DecodeJSON(text, FxName::kSecp256k1)));
      },
      py::arg("text"),
      "The record of a JSON envelope (to_json(envelope=True)) naming one of: TransferInput, "
      "MintOutput, TransferOutput, MintOperation, Credential, Input, OutputOwners.");
  secp.def(
      "decode",
      [](const py::bytes& data) {
        reflect::Any value;
        static_cast<void>(
            Take(RecordCodec(FxName::kSecp256k1).manager().Unmarshal(View(data), &value)));
        return RecordObject(value);
      },
      py::arg("data"), DecodeDoc(s).c_str());

  // propertyfx: distinct kinds with the same owners.
  OwnersRecord<propertyfx::MintOutput, OutputOwners>(
      property, "MintOutput", "A property output carrying the right to mint", p);
  OwnersRecord<propertyfx::OwnedOutput, OutputOwners>(
      property, "OwnedOutput", "A property output carrying ownership of the property", p);
  Record<propertyfx::MintOperation>(
      property, "MintOperation",
      "Spends a property MintOutput and produces a new one and an OwnedOutput",
      "\n\nmint_input (secp256k1fx.Input), mint_output (MintOutput), owned_output "
      "(OwnedOutput).",
      p)
      .def(py::init([](Input mint_input, propertyfx::MintOutput mint_output,
                       propertyfx::OwnedOutput owned_output) {
             return propertyfx::MintOperation{.MintInput = std::move(mint_input),
                                              .MintOutput = std::move(mint_output),
                                              .OwnedOutput = std::move(owned_output)};
           }),
           py::kw_only(), py::arg("mint_input") = Input{},
           py::arg("mint_output") = propertyfx::MintOutput{},
           py::arg("owned_output") = propertyfx::OwnedOutput{})
      .def_property_readonly(
          "mint_input", [](const propertyfx::MintOperation& op) { return op.MintInput; },
          "The input spending the consumed mint output.")
      .def_property_readonly(
          "mint_output", [](const propertyfx::MintOperation& op) { return op.MintOutput; },
          "The produced mint output.")
      .def_property_readonly(
          "owned_output", [](const propertyfx::MintOperation& op) { return op.OwnedOutput; },
          "The produced owned output.");
  Record<propertyfx::BurnOperation, Input>(
      property, "BurnOperation", "Destroys an OwnedOutput",
      "\n\nsignature_indices (tuple of int): strictly ascending owner positions.", p)
      .def(py::init([](std::vector<std::uint32_t> indices) {
             propertyfx::BurnOperation op;
             op.SigIndices = std::move(indices);
             return op;
           }),
           py::kw_only(), py::arg("signature_indices") = std::vector<std::uint32_t>{});
  Record<propertyfx::Credential, secp256k1fx::Credential>(
      property, "Credential", "The signatures authorising a property operation",
      "\n\nsignatures (tuple of bytes): 65-byte recoverable signatures.", p)
      .def(py::init([](const std::vector<py::bytes>& signatures) {
             propertyfx::Credential cred;
             cred.Sigs = SignaturesFrom(signatures);
             return cred;
           }),
           py::kw_only(), py::arg("signatures") = std::vector<py::bytes>{});

  property.def(
      "decode_json",
      [](std::string_view text) { return RecordObject(Take(DecodeJSON(text, FxName::kProperty))); },
      py::arg("text"),
      "The record of a JSON envelope (to_json(envelope=True)) naming one of: MintOutput, "
      "OwnedOutput, MintOperation, BurnOperation, Credential.");
  property.def(
      "decode",
      [](const py::bytes& data) {
        reflect::Any value;
        static_cast<void>(
            Take(RecordCodec(FxName::kProperty).manager().Unmarshal(View(data), &value)));
        return RecordObject(value);
      },
      py::arg("data"), DecodeDoc(p).c_str());

  secp.doc() = ModuleDoc(s);
  property.doc() = ModuleDoc(p);
}

}  // namespace tev::python
