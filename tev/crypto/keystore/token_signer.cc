/*
 * Drives a PKCS#11 module through a `Session` whose fields record how far the setup has come.
 * `Open` runs `Load`, `FindToken`, `Login` and `FindObject` in that order because each step uses
 * what an earlier one stored or returned: the function list, then the slot, then the session
 * handle. An error at any step destroys the `Session`, which undoes only the steps that were
 * completed. The finished `TokenSigner` owns the `Session`, and `SignHash` reuses its function
 * list, session and key handle. `ParseTokenURI` touches no module; it only builds the
 * `TokenKeyRef` that `Open` takes.
 */
#include "tev/crypto/keystore/token_signer.h"

#include <dlfcn.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <p11-kit/pkcs11.h>
#include <secp256k1.h>

#include "tev/crypto/keystore/locked.h"
#include "tev/crypto/secp256k1/recover.h"
#include "tev/errors/errorf.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/strict.h"

namespace tev::keystore {
namespace {

// DER of the secp256k1 curve's object identifier 1.3.132.0.10.
constexpr std::array<std::uint8_t, 7> kSecp256k1OID = {0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x0a};
// One 0x04 prefix byte, then the 32-byte x and the 32-byte y: 1 + 32 + 32 = 65.
constexpr std::size_t kPointLen = 65;

Error Failed(std::string_view step, CK_RV rv) {
  return errors::Errorf("{}: {} returned 0x{:x}", ErrTokenFailed, step, rv);
}

// PKCS#11 pads labels with blanks and does not end them with a null, so the length must come from
// the caller. For "demo" and 28 blanks the last other character is at 3, and the erase starts at
// 4. For a label of blanks alone the search gives npos, npos + 1 wraps to 0, and the result is
// empty.
std::string Trimmed(const unsigned char* padded, std::size_t len) {
  std::string text(reinterpret_cast<const char*>(padded), len);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace

// The loaded module, its session and the key's handle; undone in reverse.
struct TokenSigner::Session {
  // The initial values mean "not done yet"; the destructor reads them to decide what there is to
  // undo.
  void* library = nullptr;
  CK_FUNCTION_LIST* fn = nullptr;
  // Set only when this object's own `C_Initialize` succeeded. If the module was already
  // initialized, another user in the process depends on it, and finalizing here would end it for
  // them too.
  bool finalize = false;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  // Set only when this object's `C_Login` did the login. Login state is shared by all of a
  // process's sessions with a token, so a login found in place is left in place.
  bool logged_in = false;
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The order matters: logging out needs the open session, closing it needs the initialized
  // module, and `fn` points into the library, so `dlclose` comes last.
  ~Session() {
    if (fn != nullptr) {
      if (logged_in) fn->C_Logout(session);
      if (session != CK_INVALID_HANDLE) fn->C_CloseSession(session);
      if (finalize) fn->C_Finalize(nullptr);
    }
    if (library != nullptr) ::dlclose(library);
  }

  Error Load(const std::string& path) {
    // `RTLD_NOW` makes an unresolved symbol fail here instead of at a later call; `RTLD_LOCAL`
    // keeps the module's symbols from resolving references in libraries loaded afterwards.
    library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      // Read once into a variable, because `dlerror` clears the message as it returns it.
      const char* why = ::dlerror();
      return errors::Errorf("{} {}: {}", ErrTokenModule, json::Excerpt(path),
                            why != nullptr ? why : "unknown reason");
    }
    // dlsym gives functions as object pointers; POSIX makes the cast valid.
    auto get = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
    if (get == nullptr || get(&fn) != CKR_OK || fn == nullptr) {
      // Without a usable list the destructor must make no module call; a null `fn` leaves it only
      // the `dlclose`.
      fn = nullptr;
      return errors::Errorf("{} {}: no PKCS#11 function list", ErrTokenModule, json::Excerpt(path));
    }
    CK_C_INITIALIZE_ARGS args{};
    // Tells the module that it may lock with the operating system's own primitives; no mutex
    // callbacks are supplied.
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = fn->C_Initialize(&args);
    if (rv == CKR_OK) {
      finalize = true;
    } else if (rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
      return Failed("C_Initialize", rv);
    }
    return {};
  }

  Result<CK_SLOT_ID> FindToken(std::string_view label) const {
    CK_ULONG count = 0;
    // With a null list the call only reports how many slots hold a token; the second call fills
    // the buffer. If a token is inserted in between and the buffer is too small, the second call
    // returns an error, which is passed on.
    CK_RV rv = fn->C_GetSlotList(CK_TRUE, nullptr, &count);
    if (rv != CKR_OK) return std::unexpected(Failed("C_GetSlotList", rv));
    std::vector<CK_SLOT_ID> slots(count);
    rv = fn->C_GetSlotList(CK_TRUE, slots.data(), &count);
    if (rv != CKR_OK) return std::unexpected(Failed("C_GetSlotList", rv));
    // The second call may report fewer slots than the first, so the unfilled tail is dropped.
    slots.resize(count);
    for (const CK_SLOT_ID slot : slots) {
      CK_TOKEN_INFO info{};
      // A slot whose token cannot be queried is skipped, so that one bad reader does not hide a
      // good token. The first matching label in the module's order is taken.
      if (fn->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
      if (Trimmed(info.label, sizeof(info.label)) == label) return slot;
    }
    return std::unexpected(errors::Errorf("{}: \"{}\"", ErrTokenNotFound, json::Excerpt(label)));
  }

  Error Login(CK_SLOT_ID slot, std::string_view pin) {
    // Without `CKF_RW_SESSION` the session is read-only, which is enough for finding keys and
    // signing.
    CK_RV rv = fn->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) return Failed("C_OpenSession", rv);
    // The module takes a non-const pointer; it reads the bytes only.
    auto copy = SecretBuffer::New(std::max<std::size_t>(pin.size(), 1));
    // An empty PIN still asks for one byte of storage; the later `Resize` brings the length passed
    // to `C_Login` back to 0.
    if (!copy) return copy.error();
    std::ranges::copy(pin, copy->storage().begin());
    copy->Resize(pin.size());
    rv = fn->C_Login(session, CKU_USER, copy->storage().data(), copy->size());
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
      logged_in = rv == CKR_OK;
      return {};
    }
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE) {
      return Error(ErrWrongPIN);
    }
    if (rv == CKR_PIN_LOCKED) return Error(ErrPINLocked);
    return Failed("C_Login", rv);
  }

  // The one object of `cls` whose label is `label`.
  Result<CK_OBJECT_HANDLE> FindObject(CK_OBJECT_CLASS cls, std::string_view label) const {
    CK_KEY_TYPE type = CKK_EC;
    // A copy, because `CK_ATTRIBUTE` holds a non-const pointer; it has to live until
    // `C_FindObjectsInit` returns.
    std::string text(label);
    std::array<CK_ATTRIBUTE, 3> find = {{
        {CKA_CLASS, &cls, sizeof(cls)},
        {CKA_KEY_TYPE, &type, sizeof(type)},
        {CKA_LABEL, text.data(), text.size()},
    }};
    CK_RV rv = fn->C_FindObjectsInit(session, find.data(), find.size());
    if (rv != CKR_OK) return std::unexpected(Failed("C_FindObjectsInit", rv));
    // Room for two handles is enough to tell one match from several: with three keys of the same
    // label `count` is 2, and the label is refused as ambiguous.
    std::array<CK_OBJECT_HANDLE, 2> found{};
    CK_ULONG count = 0;
    rv = fn->C_FindObjects(session, found.data(), found.size(), &count);
    // Ends the search before the result is checked, on failure too; a search left active would
    // make the next `C_FindObjectsInit` on this session fail.
    fn->C_FindObjectsFinal(session);
    if (rv != CKR_OK) return std::unexpected(Failed("C_FindObjects", rv));
    if (count != 1) {
      return std::unexpected(errors::Errorf(
          "{}: {} {} keys labelled \"{}\"", ErrTokenKeyNotFound, count == 0 ? "no" : "several",
          cls == CKO_PRIVATE_KEY ? "private" : "public", json::Excerpt(label)));
    }
    return found[0];
  }

  // An attribute's bytes (at most `max` of them).
  Result<std::vector<std::uint8_t>> Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                              std::size_t max) const {
    // A null value pointer asks for the length only. The length is checked against `max` before
    // anything is allocated, so the module cannot dictate the size of the buffer.
    CK_ATTRIBUTE attr{type, nullptr, 0};
    CK_RV rv = fn->C_GetAttributeValue(session, object, &attr, 1);
    if (rv != CKR_OK) return std::unexpected(Failed("C_GetAttributeValue", rv));
    if (attr.ulValueLen == CK_UNAVAILABLE_INFORMATION || attr.ulValueLen > max) {
      return std::unexpected(errors::Errorf("{}: attribute 0x{:x} of {} bytes", ErrTokenFailed,
                                            type, attr.ulValueLen));
    }
    std::vector<std::uint8_t> value(attr.ulValueLen);
    attr.pValue = value.data();
    // `ulValueLen` still holds the length from the first call and now serves as the buffer's
    // capacity; the call overwrites it with the bytes written.
    rv = fn->C_GetAttributeValue(session, object, &attr, 1);
    if (rv != CKR_OK) return std::unexpected(Failed("C_GetAttributeValue", rv));
    value.resize(attr.ulValueLen);
    return value;
  }
};

namespace {

// The public key of a CKA_EC_POINT: the uncompressed point, wrapped in a
// DER OCTET STRING as the standard asks (some modules give it bare).
Result<secp256k1::PublicKey> PointKey(std::span<const std::uint8_t> point) {
  // 0x04 is both the OCTET STRING tag and the uncompressed-point prefix, so the first byte alone
  // cannot tell the two forms apart; the size does. Wrapped, the value is 67 bytes, beginning 0x04
  // 0x41 0x04; bare, it is 65.
  if (point.size() == kPointLen + 2 && point[0] == 0x04 && point[1] == kPointLen) {
    point = point.subspan(2);
  }
  if (point.size() != kPointLen || point[0] != 0x04) {
    return std::unexpected(
        errors::Errorf("{}: CKA_EC_POINT is not an uncompressed point", ErrTokenKeyNotSecp256k1));
  }
  auto key = secp256k1::PublicKey::FromUncompressed(point.first<kPointLen>());
  if (!key) {
    return std::unexpected(
        errors::Errorf("{}: CKA_EC_POINT: {}", ErrTokenKeyNotSecp256k1, key.error()));
  }
  return key;
}

}  // namespace

Result<std::unique_ptr<TokenSigner>> TokenSigner::Open(const TokenKeyRef& ref,
                                                       std::string_view pin) {
  auto s = std::make_unique<Session>();
  if (Error err = s->Load(ref.module)) return std::unexpected(err);
  auto slot = s->FindToken(ref.token_label);
  if (!slot) return std::unexpected(slot.error());
  // Login comes before the key search because a token shows its private objects only to a
  // logged-in user.
  if (Error err = s->Login(*slot, pin)) return std::unexpected(err);
  auto key = s->FindObject(CKO_PRIVATE_KEY, ref.key_label);
  if (!key) return std::unexpected(key.error());
  auto pub = s->FindObject(CKO_PUBLIC_KEY, ref.key_label);
  if (!pub) return std::unexpected(pub.error());
  // Both halves are checked, since the shared label alone does not prove that they are on the same
  // curve.
  for (const CK_OBJECT_HANDLE object : {*key, *pub}) {
    auto params = s->Attribute(object, CKA_EC_PARAMS, 64);
    if (!params) return std::unexpected(params.error());
    if (!std::ranges::equal(*params, kSecp256k1OID)) {
      return std::unexpected(errors::Errorf("{}: \"{}\" is on another curve",
                                            ErrTokenKeyNotSecp256k1, json::Excerpt(ref.key_label)));
    }
  }
  // The bound of 130 bytes leaves ample room for the 67-byte wrapped form; `PointKey` judges the
  // exact size.
  auto point = s->Attribute(*pub, CKA_EC_POINT, 2 * kPointLen);
  if (!point) return std::unexpected(point.error());
  auto public_key = PointKey(*point);
  if (!public_key) return std::unexpected(public_key.error());
  s->key = *key;
  // Plain `new`, because the constructor is private and `std::make_unique` could not call it.
  return std::unique_ptr<TokenSigner>(new TokenSigner(std::move(s), *public_key));
}

TokenSigner::TokenSigner(std::unique_ptr<Session> session, const secp256k1::PublicKey& public_key)
    : session_(std::move(session)), public_key_(public_key) {}

// Defined here, where `Session` is complete; in the header `unique_ptr` could not delete it.
TokenSigner::~TokenSigner() = default;

Result<std::array<std::uint8_t, 65>> TokenSigner::SignHash(std::span<const std::uint8_t, 32> hash) {
  // `CKM_ECDSA` signs the input as it is and does no hashing, so the caller's 32 bytes are the
  // digest itself. `C_Sign` ends the operation, hence a fresh `C_SignInit` for each signature.
  CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
  CK_RV rv = session_->fn->C_SignInit(session_->session, &mechanism, session_->key);
  if (rv != CKR_OK) return std::unexpected(Failed("C_SignInit", rv));
  std::array<std::uint8_t, 64> rs{};
  // In and out: the capacity going in, the bytes written coming back.
  CK_ULONG len = rs.size();
  std::array<std::uint8_t, 32> data{};
  std::ranges::copy(hash, data.begin());
  rv = session_->fn->C_Sign(session_->session, data.data(), data.size(), rs.data(), &len);
  if (rv != CKR_OK) return std::unexpected(Failed("C_Sign", rv));
  if (len != rs.size()) {
    return std::unexpected(errors::Errorf("{}: a signature of {} bytes", ErrTokenFailed, len));
  }
  // Low s: the signature verification accepts, whichever half the token gave.
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ecdsa_signature_parse_compact(secp256k1_context_static, &sig, rs.data()) == 0) {
    return std::unexpected(errors::Errorf("{}: r or s out of range", ErrTokenFailed));
  }
  // Replaces a high s by the order minus s, which flips the parity bit of the recovery id: a
  // signature with id 0 then needs id 1. The search below must therefore run on the normalised
  // bytes.
  secp256k1_ecdsa_signature_normalize(secp256k1_context_static, &sig, &sig);
  std::array<std::uint8_t, 65> out{};
  secp256k1_ecdsa_signature_serialize_compact(secp256k1_context_static, out.data(), &sig);
  // The recovery id is the one under which the token's own key comes back.
  for (std::uint8_t v = 0; v < 4; ++v) {
    out[64] = v;
    auto recovered = secp256k1::RecoverPublicKeyFromHash(hash, out);
    if (recovered && **recovered == public_key_) return out;
  }
  // Reached when none of the four ids gives `public_key_`, for instance when the private and
  // public objects share a label but are not a pair. No signature is returned then.
  return std::unexpected(
      errors::Errorf("{}: the signature is not by the token's public key", ErrTokenFailed));
}

Result<TokenKeyRef> ParseTokenURI(std::string_view uri) {
  constexpr std::string_view kScheme = "pkcs11:";
  const auto bad = [&](std::string_view why) {
    return std::unexpected(errors::Errorf("{}: {}", ErrBadTokenURI, why));
  };
  if (!uri.starts_with(kScheme)) return bad("it does not start with \"pkcs11:\"");
  uri.remove_prefix(kScheme.size());
  const std::size_t q = uri.find('?');
  // Without a "?" `q` is npos, `substr` takes the whole rest as the path, and the query is empty.
  // Only the first "?" splits, so a later one stays in the query.
  const std::string_view path = uri.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? "" : uri.substr(q + 1);
  // Percent escapes read; anything else as written.
  const auto decode = [](std::string_view text) -> Result<std::string> {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') {
        out += text[i];
        continue;
      }
      // Two digits in either case after the "%".
      std::uint8_t byte = 0;
      // For a "%" at the very end `i + 1` equals the size, which `substr` accepts, giving an empty
      // string.
      if (!formatting::DecodeHex(text.substr(i + 1, 2), formatting::kBareHex, {&byte, 1}).ok()) {
        return std::unexpected(errors::Errorf("{}: a bad percent escape", ErrBadTokenURI));
      }
      out += static_cast<char>(byte);
      // Skips the two digits, and the loop's own step skips the "%": in "%41b" `i` goes from 0 to
      // 2 to 3, and the result is "Ab".
      i += 2;
    }
    return out;
  };
  TokenKeyRef ref;
  bool have_token = false;
  bool have_object = false;
  bool have_module = false;
  const auto each = [&](std::string_view list, char sep, bool in_query) -> Error {
    while (!list.empty()) {
      const std::size_t end = list.find(sep);
      const std::string_view item = list.substr(0, end);
      // One trailing separator is accepted, as it leaves an empty list; an empty item in the
      // middle, as in "token=L;;object=K", has no "=" and is refused.
      list = end == std::string_view::npos ? "" : list.substr(end + 1);
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        return errors::Errorf("{}: \"{}\" is not NAME=VALUE", ErrBadTokenURI, json::Excerpt(item));
      }
      const std::string_view name = item.substr(0, eq);
      // A value is written with the URI's own characters only: letters,
      // digits, "-._~", a few reserved ones that cannot end it here, and
      // percent escapes for everything else. A separator or "=" in a value
      // is refused rather than read as part of it, so that no attribute
      // (a PIN's above all) can hide inside another one's value.
      const std::string_view allowed = in_query ? ":[]/?|+" : ":[]@!$'()*+,=";
      for (const char c : item.substr(eq + 1)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '%';
        if (!plain && allowed.find(c) == std::string_view::npos) {
          return errors::Errorf("{}: the value of \"{}\" holds a character that must be escaped",
                                ErrBadTokenURI, json::Excerpt(name));
        }
      }
      // Decoded only after the split and the character check, so an escaped separator such as
      // "%3B" becomes a ";" in the value and cannot start a new attribute.
      auto value = decode(item.substr(eq + 1));
      if (!value) return value.error();
      if (name == "pin-value" || name == "pin-source") {
        return errors::Errorf("{}: a PIN is never taken from a URI (give a PIN file)",
                              ErrBadTokenURI);
      }
      bool* seen = nullptr;
      std::string* field = nullptr;
      if (!in_query && name == "token") {
        seen = &have_token;
        field = &ref.token_label;
      } else if (!in_query && name == "object") {
        seen = &have_object;
        field = &ref.key_label;
      } else if (in_query && name == "module-path") {
        seen = &have_module;
        field = &ref.module;
      } else if (!in_query && name == "type" && (*value == "private" || *value == "public")) {
        // Accepted but not stored: `Open` looks up both the private and the public object whatever
        // the type says.
        continue;
      } else {
        return errors::Errorf("{}: unknown attribute \"{}\"", ErrBadTokenURI, json::Excerpt(name));
      }
      // The flags, not the fields, record what was given, so "token=;token=L" is refused as a
      // repeat although the first value is empty.
      if (*seen) {
        return errors::Errorf("{}: \"{}\" given twice", ErrBadTokenURI, json::Excerpt(name));
      }
      *seen = true;
      *field = std::move(*value);
    }
    return {};
  };
  if (Error err = each(path, ';', false)) return std::unexpected(err);
  if (Error err = each(query, '&', true)) return std::unexpected(err);
  if (!have_token) return bad("\"token\" missing");
  if (!have_object) return bad("\"object\" missing");
  if (!have_module) return bad("\"module-path\" missing");
  return ref;
}

}  // namespace tev::keystore
