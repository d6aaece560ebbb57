// Fuzzes `keystore::ParseTokenURI`.
//
// Oracles: a refusal is `ErrBadTokenURI`; an accepted URI starts with the
// scheme and names no PIN attribute; and the reference it gives, written
// again as a URI with every byte of its three values percent-escaped (a
// writer made here, not the library's), reads back to the same reference.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/keystore/token_signer.h"
#include "tev/errors/error.h"

namespace {

namespace keystore = tev::keystore;
using tev::errors::Is;
using tev::fuzz::Require;

std::string Escaped(std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    out += '%';
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tev::fuzz::AsText(std::span(data, size));
  auto ref = keystore::ParseTokenURI(text);
  if (!ref) {
    Require(Is(ref.error(), keystore::ErrBadTokenURI), "token URI: an unexpected refusal",
            ref.error());
    return 0;
  }
  Require(text.starts_with("pkcs11:"), "token URI: accepted without the scheme");
  // The attribute names, split here: none may be a PIN's. A name runs from
  // a separator to the next "="; text after a separator that reaches no "="
  // without another separator first is part of a value, not a name.
  for (const char sep : {';', '&', '?'}) {
    for (std::size_t at = text.find(sep); at != std::string_view::npos;
         at = text.find(sep, at + 1)) {
      const std::size_t eq = text.find('=', at + 1);
      if (eq == std::string_view::npos) continue;
      const std::string_view name = text.substr(at + 1, eq - at - 1);
      if (name.find_first_of(";&?") != std::string_view::npos) continue;
      Require(name != "pin-value" && name != "pin-source",
              "token URI: a URI naming a PIN was accepted");
    }
  }
  const std::string again = "pkcs11:object=" + Escaped(ref->key_label) +
                            ";token=" + Escaped(ref->token_label) +
                            "?module-path=" + Escaped(ref->module);
  auto back = keystore::ParseTokenURI(again);
  Require(back.has_value() && *back == *ref, "token URI: the escaped form reads differently");
  return 0;
}
