// Addresses in every text form, and the hexutil forms of byte strings and
// numbers.
//
// `tevfx.Address` is the 20-byte owner address of outputs (CB58 text,
// bech32 and chain-prefixed bech32 forms); `tevfx.EthereumAddress` the
// Ethereum-style address (EIP-55 text). Both are immutable, hashable and
// ordered by their bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <cryptopp/integer.h>
#include <pybind11/stl.h>

#include "python/src/common.h"
#include "tev/common/address.h"
#include "tev/common/hexutil/hexutil.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/ids/short_id.h"
#include "tev/utils/formatting/address/address.h"
#include "tev/utils/formatting/address/bech32.h"

namespace tev::python {
namespace {

// The Python type picks the reading: bytes are taken as the raw address, a str as CB58 text. No
// length is checked here; ToShortID judges it and Take raises its error. A bytearray or an int
// matches neither branch and ends in the TypeError.
ids::ShortID AddressFrom(const py::object& value) {
  if (py::isinstance<py::bytes>(value)) return Take(ids::ToShortID(View(value)));
  if (py::isinstance<py::str>(value)) {
    return Take(ids::ShortFromString(value.cast<std::string_view>()));
  }
  throw py::type_error("an Address is made from its 20 bytes or its CB58 text");
}

common::Address EthereumAddressFrom(const py::object& value) {
  if (py::isinstance<py::bytes>(value)) {
    const auto bytes = View(value);
    // The copy below writes as many bytes as the source holds, so the length must be settled
    // first: 21 bytes would run past the end of the address, and 19 would leave its last byte
    // unset by the input.
    if (bytes.size() != common::AddressLength) {
      throw py::value_error("an EthereumAddress has 20 bytes");
    }
    common::Address address;
    std::ranges::copy(bytes, address.begin());
    return address;
  }
  if (py::isinstance<py::str>(value)) {
    return Take(common::ParseAddress(value.cast<std::string_view>()));
  }
  throw py::type_error("an EthereumAddress is made from its 20 bytes or its text");
}

// Hashes the bytes in place through a string view, whose explicit length keeps zero bytes from
// ending it early. Equal addresses have equal bytes and so equal hashes, as Python requires of
// keys that compare equal.
std::size_t HashOf(std::span<const std::uint8_t> bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A Python int of at most 256 bits (or negative) as a big integer.
CryptoPP::Integer IntegerFrom(const py::int_& value) {
  // The sign is set aside because int.to_bytes refuses negative numbers by default. For -300 the
  // magnitude 300 has 9 bits, so it takes 2 bytes, 01 2c, and the last line puts the minus back. A
  // negative value thus reaches hexutil::EncodeBig as such and is refused there.
  const bool negative = value < py::int_(0);
  // PyNumber_Absolute returns a new reference, which is stolen so that it is released once;
  // borrowing it would leak. On failure it returns null with the Python error already set, and the
  // next line passes that error on.
  const auto magnitude = py::reinterpret_steal<py::int_>(PyNumber_Absolute(value.ptr()));
  if (!magnitude) throw py::error_already_set();
  const auto bits = magnitude.attr("bit_length")().cast<std::size_t>();
  // Rounds up to whole bytes: 255 has 8 bits and takes 1 byte, 256 has 9 and takes 2. Zero has no
  // bits and gives an empty string, which reads back as 0.
  const std::size_t size = (bits + 7) / 8;
  const py::bytes bytes = magnitude.attr("to_bytes")(size, "big");
  const auto view = View(bytes);
  // UNSIGNED keeps a high first bit from being read as a sign: the single byte ff must give 255,
  // not -1.
  CryptoPP::Integer integer(view.data(), view.size(), CryptoPP::Integer::UNSIGNED);
  return negative ? -integer : integer;
}

// The way back from IntegerFrom, for non-negative values only, since the unsigned encoding carries
// no sign. Going through bytes keeps values beyond 64 bits whole.
py::int_ IntFrom(const CryptoPP::Integer& integer) {
  // The smallest size is 1 even for zero, so 0 becomes one zero byte, and 256 becomes 01 00.
  // Python reads both as big-endian, matching the order Encode writes.
  std::vector<std::uint8_t> bytes(integer.MinEncodedSize(CryptoPP::Integer::UNSIGNED));
  integer.Encode(bytes.data(), bytes.size(), CryptoPP::Integer::UNSIGNED);
  return py::module_::import("builtins")
      .attr("int")
      .attr("from_bytes")(ToBytes(bytes), "big")
      .cast<py::int_>();
}

}  // namespace

// Classes are registered before the functions that return them, so that pybind11 can write their
// Python names into the generated signatures.
void BindAddresses(py::module_& m) {
  // No setter is bound and the class is final, so an address used as a dictionary key cannot
  // change its hash. Binding __eq__ without __hash__ would make pybind11 mark the class
  // unhashable, so the two belong together.
  py::class_<ids::ShortID>(m, "Address", py::is_final(), R"(
An owner address: 20 bytes, the RIPEMD-160 of the SHA-256 of a compressed
public key. str() is its CB58 text; bytes() its 20 bytes. Immutable, hashable
and ordered by its bytes (owner lists are sorted in this order).)")
      .def(py::init(&AddressFrom), py::arg("value"),
           "The address of 20 bytes, or of its CB58 text (as str() writes it).")
      .def("__str__", &ids::ShortID::String, "The CB58 text.")
      .def("__repr__", [](const ids::ShortID& a) { return "Address('" + a.String() + "')"; })
      .def(
          "__bytes__", [](const ids::ShortID& a) { return ToBytes(a); }, "The 20 bytes.")
      .def(
          "to_bytes", [](const ids::ShortID& a) { return ToBytes(a); }, "The 20 bytes.")
      .def(
          "to_bech32",
          [](const ids::ShortID& a, std::string_view hrp) {
            return Take(address::FormatBech32(hrp, a));
          },
          py::arg("hrp") = "tev",
          "The bech32 text under the human-readable part `hrp` (lowercased).")
      .def(
          "to_chain_address",
          [](const ids::ShortID& a, std::string_view chain_alias, std::string_view hrp) {
            // The alias has no default because an empty one is refused.
            return Take(address::Format(chain_alias, hrp, a));
          },
          py::arg("chain_alias"), py::arg("hrp") = "tev",
          "\"<chain_alias>-<bech32>\"; raises EmptyChainAlias or ChainAliasSeparator for an "
          "alias that would not read back.")
      .def("__eq__", [](const ids::ShortID& a, const ids::ShortID& b) { return a == b; })
      .def("__lt__", [](const ids::ShortID& a, const ids::ShortID& b) { return a < b; })
      .def("__le__", [](const ids::ShortID& a, const ids::ShortID& b) { return a <= b; })
      .def("__gt__", [](const ids::ShortID& a, const ids::ShortID& b) { return a > b; })
      .def("__ge__", [](const ids::ShortID& a, const ids::ShortID& b) { return a >= b; })
      .def("__hash__", [](const ids::ShortID& a) { return HashOf(a); });

  // No constructor is bound, so Python code gets these objects from the parse functions below. The
  // getters return by value, which gives Python its own copies. With __eq__ but no __hash__,
  // objects of this class cannot be dictionary keys.
  py::class_<address::ChainAddress>(m, "ChainAddress", py::is_final(), R"(
What an address text names: the chain alias and human-readable part (both
empty for a bare CB58 text) and the address.)")
      .def_property_readonly(
          "chain_alias", [](const address::ChainAddress& c) { return c.chain_alias; },
          "The chain alias before \"-\" (empty for CB58 text).")
      .def_property_readonly(
          "hrp", [](const address::ChainAddress& c) { return c.hrp; },
          "The bech32 human-readable part, lower case (empty for CB58 text).")
      .def_property_readonly(
          "address", [](const address::ChainAddress& c) { return c.addr; }, "The address.")
      .def("__eq__",
           [](const address::ChainAddress& a, const address::ChainAddress& b) { return a == b; })
      .def("__repr__", [](const address::ChainAddress& c) {
        // The alias and human-readable part go through Python's own repr, which quotes and escapes
        // them. The address needs none of that, as the CB58 alphabet has no quotes or backslashes.
        return "ChainAddress(chain_alias=" + py::repr(py::str(c.chain_alias)).cast<std::string>() +
               ", hrp=" + py::repr(py::str(c.hrp)).cast<std::string>() + ", address=Address('" +
               c.addr.String() + "'))";
      });

  m.def(
      "parse_chain_address", [](std::string_view text) { return Take(address::Parse(text)); },
      py::arg("text"),
      "Reads \"<chain alias>-<bech32>\". Raises NoChainAlias, EmptyChainAlias, AddressBech32 "
      "(together with the bech32 error) or AddressLength.");
  // The "-" can decide between the forms because it is not in the CB58 alphabet.
  m.def(
      "parse_formatted_address",
      [](std::string_view text) { return Take(address::ParseFormatted(text)); }, py::arg("text"),
      "Reads a chain-prefixed address when the text holds a \"-\", otherwise a CB58 address.");
  m.def(
      "parse_bech32_address",
      [](std::string_view text) {
        auto parsed = address::ParseBech32(text);
        // Both errors go into the one raised, so a caller can match the general kind or the
        // precise bech32 cause. Raise must not return, since parsed is dereferenced next.
        if (!parsed) Raise(errors::Errorf("{}: {}", address::ErrAddressBech32, parsed.error()));
        // Valid bech32 can carry data of other lengths, so the 20 bytes are checked separately and
        // reported under their own error.
        auto addr = ids::ToShortID(parsed->data);
        if (!addr) Raise(errors::Errorf("{}: {}", address::ErrAddressLength, addr.error()));
        return std::pair(std::move(parsed->hrp), *addr);
      },
      py::arg("text"),
      "Reads a bare bech32 address: (human-readable part, Address). Raises AddressBech32 "
      "(together with the bech32 error) or AddressLength.");

  // Sorting needs only __lt__, and Python answers a > b by trying b < a.
  py::class_<common::Address>(m, "EthereumAddress", py::is_final(), R"(
An Ethereum-style address: 20 bytes. str() is "0x" and the EIP-55 checksummed
digits; to_text() the lower-case form. Immutable, hashable and ordered by its
bytes.)")
      .def(py::init(&EthereumAddressFrom), py::arg("value"),
           "The address of 20 bytes, or of its text: \"0x\" and 40 digits, all lower case, all "
           "upper case or exactly the EIP-55 form (else EthereumAddressChecksum).")
      .def("__str__", &common::Address::Hex, "\"0x\" and the EIP-55 checksummed digits.")
      .def("__repr__",
           [](const common::Address& a) { return "EthereumAddress('" + a.Hex() + "')"; })
      .def("to_text", &common::Address::MarshalText, "\"0x\" and the lower-case digits.")
      .def(
          "__bytes__", [](const common::Address& a) { return ToBytes(a); }, "The 20 bytes.")
      .def(
          "to_bytes", [](const common::Address& a) { return ToBytes(a); }, "The 20 bytes.")
      .def("__eq__", [](const common::Address& a, const common::Address& b) { return a == b; })
      .def("__lt__", [](const common::Address& a, const common::Address& b) { return a < b; })
      .def("__hash__", [](const common::Address& a) { return HashOf(a); });
  m.def(
      "parse_ethereum_address",
      [](std::string_view text) { return Take(common::ParseAddress(text)); }, py::arg("text"),
      "Reads \"0x\" and 40 hexadecimal digits. Raises HexMissingPrefix, EthereumAddressLength, "
      "HexSyntax or EthereumAddressChecksum.");

  // The parameter is py::bytes, so a str raises TypeError instead of being encoded as its
  // characters.
  m.def(
      "hex_encode", [](const py::bytes& data) { return hexutil::Encode(View(data)); },
      py::arg("data"), "\"0x\" and two lower-case digits per byte (\"0x\" for no bytes).");
  m.def(
      "hex_decode",
      [](std::string_view text) {
        const std::vector<std::uint8_t> bytes = Take(hexutil::Decode(text));
        // Returned as it is, the vector would reach Python as a list of ints, through the
        // converters of pybind11/stl.h.
        return ToBytes(bytes);
      },
      py::arg("text"), "The bytes of a text hex_encode writes; nothing else is accepted.");
  m.def(
      "hex_decode_fixed",
      [](std::string_view text, std::size_t length) {
        // The buffer's size tells DecodeFixed how many bytes to expect. Check raises on failure,
        // before a partly filled buffer could be returned. A negative length is already refused
        // when pybind11 converts it to size_t.
        std::vector<std::uint8_t> bytes(length);
        Check(hexutil::DecodeFixed(text, bytes));
        return ToBytes(bytes);
      },
      py::arg("text"), py::arg("length"),
      "hex_decode of a text that must hold exactly `length` bytes (else HexWrongLength).");
  // Bound directly, with no Take, as encoding has no failure to report. An int below 0 or above 64
  // bits is refused by pybind11 with a TypeError.
  m.def("hex_encode_uint64", &hexutil::EncodeUint64, py::arg("value"),
        "\"0x\" and the lower-case digits of a 64-bit value without leading zeros (\"0x0\").");
  m.def(
      "hex_decode_uint64", [](std::string_view text) { return Take(hexutil::DecodeUint64(text)); },
      py::arg("text"), "The value of a text hex_encode_uint64 writes (else HexUint64Range, ...).");
  // Takes py::int_ rather than a C++ integer so that values beyond 64 bits arrive whole. For
  // example, 300 passes through the bytes 01 2c and comes out as "0x12c".
  m.def(
      "hex_encode_big",
      [](const py::int_& value) { return Take(hexutil::EncodeBig(IntegerFrom(value))); },
      py::arg("value"),
      "The quantity form of a non-negative integer of at most 256 bits (else HexNegative or "
      "HexBig256Range).");
  // For example, "0x100" is decoded to 256, encoded as the bytes 01 00 and rebuilt as a Python
  // int.
  m.def(
      "hex_decode_big",
      [](std::string_view text) { return IntFrom(Take(hexutil::DecodeBig(text))); },
      py::arg("text"), "The value of a text hex_encode_big writes (else HexBig256Range, ...).");
  m.def(
      "sha256",
      [](const py::bytes& data) { return ToBytes(hashing::ComputeHash256Array(View(data))); },
      py::arg("data"), "The SHA-256 digest of `data`: the hash a transaction's signatures sign.");
}

}  // namespace tev::python
