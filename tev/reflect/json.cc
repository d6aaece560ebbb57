/*
 * Turns a value known only by its address and type descriptor into compact JSON text. Both entry
 * points go through `Run`, which gives each call a fresh `Encoder`, so calls share no mutable
 * state here. The encoder switches on the kind, appends to one output string and recurses through
 * the descriptor's hooks. Records first pass through `CollectMembers` and `ResolveMembers`, which
 * settle which field owns each key. A type with its own form bypasses the switch: its text is
 * validated, then compacted. The first error unwinds the recursion, and the partly written text
 * goes with the encoder.
 */
#include "tev/reflect/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tev/errors/errorf.h"
#include "tev/utils/json/strict.h"

namespace tev::reflect {
namespace {

// References and values of any kind nested deeper than this are taken for a
// cycle; no legitimate record nests anywhere near as deep.
constexpr int kMaxDepth = 1000;

constexpr char kHexDigits[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at the start of `s`. Returns its length, or 0
// when the bytes are not a valid, shortest-form encoding of a scalar value.
std::size_t ValidUtf8Length(std::string_view s, char32_t& rune) {
  // The caller must pass a non-empty view, since the first byte is read unchecked.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    rune = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    rune = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    rune = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    rune = b0 & 0x07;
    min = 0x10000;
  } else {
    // Reached by a stray continuation byte (0x80 to 0xBF) and by lead bytes from 0xF8 up.
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A8 starts as 0x2, becomes 0x80, then 0x2028.
    rune = (rune << 6) | (b & 0x3F);
  }
  // `min` rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and so belongs in one
  // byte. Surrogates and values past 0x10FFFF are no scalar values either. `rune` may already be
  // changed when 0 is returned, so callers must look at the length first.
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return len;
}

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(code >> shift) & 0xF];
}

// Appends the characters of a JSON string body (without the quotes). Quotes,
// backslashes and control characters are escaped; so are <, > and & and the
// line and paragraph separators, so the text can be embedded in HTML and
// script; bytes that are not valid UTF-8 become U+FFFD.
void AppendStringBody(std::string& out, std::string_view s) {
  while (!s.empty()) {
    char32_t rune = 0;
    const std::size_t len = ValidUtf8Length(s, rune);
    if (len == 0) {
      out += "\\ufffd";
      // Skipping a single byte lets decoding resume at the next possible start. E2 80 followed by
      // a quote gives two replacement characters, and the quote is still seen and escaped.
      s.remove_prefix(1);
      continue;
    }
    switch (rune) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        AppendUnicodeEscape(out, static_cast<unsigned>(rune));
        break;
      default:
        if (rune < 0x20) {
          AppendUnicodeEscape(out, static_cast<unsigned>(rune));
        } else {
          out.append(s.substr(0, len));
        }
    }
    s.remove_prefix(len);
  }
}

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  AppendStringBody(out, s);
  out += '"';
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits. The quotes are written here
// because the alphabet needs no JSON escaping; an empty input gives an empty string, not `null`.
void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out += '"';
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One or two bytes are left over and are padded to four characters: the single byte 0x4D gives
  // TQ==, and the bytes 1 and 2 give AQI=.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  out += '"';
}

// Copies valid JSON text without the whitespace between tokens, escaping
// inside strings what `AppendStringBody` escapes for HTML safety.
void AppendCompact(std::string& out, std::string_view json) {
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      // The escaped character is copied together with its backslash, so that an escaped quote does
      // not end the string and the second of two backslashes does not start a new escape.
      if (c == '\\' && i + 1 < json.size()) {
        out += c;
        out += json[++i];
      } else if (c == '"') {
        out += c;
        in_string = false;
      } else if (c == '<' || c == '>' || c == '&') {
        AppendUnicodeEscape(out, static_cast<unsigned char>(c));
      } else if (json.substr(i, 3) == "\xE2\x80\xA8" || json.substr(i, 3) == "\xE2\x80\xA9") {
        AppendUnicodeEscape(out, json[i + 2] == '\xA8' ? 0x2028 : 0x2029);
        // The loop's own increment skips the third byte of the separator.
        i += 2;
      } else {
        out += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
}

template <class T>
void AppendInteger(std::string& out, const void* v) {
  T value;
  std::memcpy(&value, v, sizeof(T));
  // The longest 64-bit decimal, -9223372036854775808, has 20 characters, so the conversion cannot
  // run out of room and its error code needs no check.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, res.ptr);
}

// The key of an integer-keyed map entry, or of a text-keyed one.
Result<std::string> MapKey(const Type& key_type, const void* key) {
  std::string out;
  switch (key_type.kind) {
    case Kind::kString:
      return std::string(*static_cast<const std::string*>(key));
    case Kind::kInt:
      AppendInteger<long long>(out, key);
      break;
    case Kind::kInt8:
      AppendInteger<std::int8_t>(out, key);
      break;
    case Kind::kInt16:
      AppendInteger<std::int16_t>(out, key);
      break;
    case Kind::kInt32:
      AppendInteger<std::int32_t>(out, key);
      break;
    case Kind::kInt64:
      AppendInteger<std::int64_t>(out, key);
      break;
    case Kind::kUint:
      AppendInteger<unsigned long long>(out, key);
      break;
    case Kind::kUint8:
      AppendInteger<std::uint8_t>(out, key);
      break;
    case Kind::kUint16:
      AppendInteger<std::uint16_t>(out, key);
      break;
    case Kind::kUint32:
      AppendInteger<std::uint32_t>(out, key);
      break;
    case Kind::kUint64:
      AppendInteger<std::uint64_t>(out, key);
      break;
    default:
      // The error carries no text: `EncodeMap` only looks at whether there is a key and names the
      // map's type in its own message.
      return std::unexpected(Error());
  }
  return out;
}

// One member of a record's object, found while walking its fields.
struct Member {
  // A view into the descriptor's name or tag text, not a copy.
  std::string_view key;
  // 0 for the record being written, one more for each embedded record the member was lifted out
  // of.
  int depth;
  // True only when the tag supplies a non-empty name; this breaks ties at equal depth.
  bool tagged;
  const Field* field;
  const void* address;
};

// The key under which a field is written: its `json` tag's name, or the
// field's own name. `nullopt` for `json:"-"`.
std::optional<std::string_view> KeyOf(const Field& field, bool& tagged) {
  const std::optional<std::string_view> tag = field.Tag("json");
  tagged = false;
  if (!tag.has_value()) return field.name;
  if (*tag == "-") return std::nullopt;
  // Text after the comma has no effect here. "id,x" gives the key id, ",x" falls back to the
  // field's own name and counts as untagged, and "-," gives the key "-", because only a bare "-"
  // leaves the field out.
  const std::string_view name = tag->substr(0, tag->find(','));
  if (name.empty()) return field.name;
  tagged = true;
  return name;
}

// Gathers candidates without settling clashes, so `out` may hold a key several times;
// `ResolveMembers` must run before anything is written. An embedded record is walked by its fields
// even when its type has a JSON form of its own, while one with a tagged name is kept as an
// ordinary member.
void CollectMembers(const Type& type, const void* record, int depth, std::vector<Member>& out) {
  for (const Field& field : type.fields) {
    bool tagged = false;
    const std::optional<std::string_view> key = KeyOf(field, tagged);
    if (!key.has_value()) continue;
    if (field.embedded && !tagged) {
      // Markers hold no data and are never written; an embedded record moves
      // its own members up into this object.
      if (field.type->kind == Kind::kInterface) continue;
      if (field.type->kind == Kind::kStruct) {
        CollectMembers(*field.type, field.address(record), depth + 1, out);
        continue;
      }
    }
    // Tested only after the embedded case, so the members of an embedded record are lifted whether
    // or not the embedding itself is exported.
    if (!field.exported) continue;
    out.push_back(Member{*key, depth, tagged, &field, field.address(record)});
  }
}

// Keeps, for every key, the one member that owns it: the shallowest, and
// among equally shallow ones the only tagged one. A key that no single member
// owns is left out. The result is in ascending key order. Members that tie
// on key, depth and tagging are all dropped, so their relative order is moot.
std::vector<Member> ResolveMembers(std::vector<Member> members) {
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.depth != b.depth) return a.depth < b.depth;
    return a.tagged && !b.tagged;
  });
  std::vector<Member> kept;
  for (std::size_t i = 0; i < members.size();) {
    std::size_t j = i + 1;
    while (j < members.size() && members[j].key == members[i].key) ++j;
    // After the sort the best candidate of each key comes first, so comparing it with its
    // neighbour is enough; the first test also keeps `i + 1` in range. With depths 0 and 1 the
    // first wins. With depths 1, 1 and 2 and equal tagging at depth 1 nobody wins: the deeper
    // member does not take over, because the whole run of the key is skipped.
    const bool dominant = j == i + 1 || members[i + 1].depth > members[i].depth ||
                          (members[i].tagged && !members[i + 1].tagged);
    if (dominant) kept.push_back(members[i]);
    i = j;
  }
  return kept;
}

// Holds the output and the nesting depth of one encoding. After an error both are left as they
// were at the failure, so an encoder must not be used again.
class Encoder {
 public:
  // `use_own_form` covers this one value only. The recursive calls leave it at its default, so
  // nested values still use their own forms when the outermost does not.
  Error Encode(const Type& type, const void* v, bool use_own_form = true) {
    if (use_own_form && type.marshal_json != nullptr) return EncodeOwnForm(type, v);
    switch (type.kind) {
      case Kind::kBool:
        out_ += *static_cast<const bool*>(v) ? "true" : "false";
        return {};
      case Kind::kInt:
        AppendInteger<long long>(out_, v);
        return {};
      case Kind::kInt8:
        AppendInteger<std::int8_t>(out_, v);
        return {};
      case Kind::kInt16:
        AppendInteger<std::int16_t>(out_, v);
        return {};
      case Kind::kInt32:
        AppendInteger<std::int32_t>(out_, v);
        return {};
      case Kind::kInt64:
        AppendInteger<std::int64_t>(out_, v);
        return {};
      case Kind::kUint:
        AppendInteger<unsigned long long>(out_, v);
        return {};
      case Kind::kUint8:
        AppendInteger<std::uint8_t>(out_, v);
        return {};
      case Kind::kUint16:
        AppendInteger<std::uint16_t>(out_, v);
        return {};
      case Kind::kUint32:
        AppendInteger<std::uint32_t>(out_, v);
        return {};
      case Kind::kUint64:
        AppendInteger<std::uint64_t>(out_, v);
        return {};
      case Kind::kFloat32:
        return EncodeFloat(*static_cast<const float*>(v));
      case Kind::kFloat64:
        return EncodeFloat(*static_cast<const double*>(v));
      case Kind::kString:
        AppendString(out_, *static_cast<const std::string*>(v));
        return {};
      case Kind::kArray:
        // Fixed-size byte arrays come here too and are written as numbers, not base64: the bytes 1
        // and 2 give [1,2] as an array but "AQI=" as a slice.
        return EncodeElements(type, v, type.len);
      case Kind::kSlice:
        if (type.elem->kind == Kind::kUint8 && type.elem->marshal_json == nullptr &&
            type.bytes != nullptr) {
          AppendBase64(out_, type.bytes(v));
          return {};
        }
        return EncodeElements(type, v, type.length(v));
      case Kind::kMap:
        return EncodeMap(type, v);
      case Kind::kPointer: {
        const void* target = type.deref(v);
        if (target == nullptr) {
          out_ += "null";
          return {};
        }
        return Nested(type, *type.elem, target);
      }
      case Kind::kInterface: {
        const Type* held = type.held_type(v);
        if (held == nullptr) {
          out_ += "null";
          return {};
        }
        return Nested(type, *held, type.held_value(v));
      }
      case Kind::kStruct:
        return EncodeStruct(type, v);
    }
    // Every enumerator returns above, so a kind added to the enum without a case here ends up at
    // this error.
    return errors::Errorf("{}: {}", ErrJSONUnsupportedType, type.name);
  }

  // Moves the text out, so it is to be called once, after `Encode` has succeeded.
  std::string Take() { return std::move(out_); }

 private:
  // Follows a pointer or interface, the steps that can lead back to a value already being written.
  // Elements, map values and fields call `Encode` directly and add no depth. The 1000th level is
  // still written and the 1001st fails, naming the reference type `via`.
  Error Nested(const Type& via, const Type& type, const void* v) {
    if (++depth_ > kMaxDepth) {
      return errors::Errorf("{}: encountered a cycle via {}", ErrJSONUnsupportedValue, via.name);
    }
    Error err = Encode(type, v);
    // Undone on the way back so that siblings do not add up: a list of 2000 pointers to plain
    // numbers never gets past depth 1.
    --depth_;
    return err;
  }

  Error EncodeOwnForm(const Type& type, const void* v) {
    Result<std::string> text = type.marshal_json(v);
    if (!text.has_value()) {
      return errors::Errorf("{} for type {}: {}", ErrJSONMarshaler, type.name, text.error());
    }
    // A true result means the text was refused. This has to come before `AppendCompact`, which
    // checks nothing: it would turn the malformed text "1 2" into the valid number 12.
    if (json::Validate(*text)) {
      return errors::Errorf("{} for type {}: output is not valid JSON", ErrJSONMarshaler,
                            type.name);
    }
    AppendCompact(out_, *text);
    return {};
  }

  // A template so that a float is formatted as a float: 0.1f gives 0.1, where widening it to
  // double first would give 0.10000000149011612. JSON has no notation for NaN or infinities, so
  // they are errors.
  template <class F>
  Error EncodeFloat(F value) {
    if (std::isnan(value)) return errors::Errorf("{}: NaN", ErrJSONUnsupportedValue);
    if (std::isinf(value)) {
      return errors::Errorf("{}: {}Inf", ErrJSONUnsupportedValue, value > 0 ? "+" : "-");
    }
    out_ += fmt::format("{}", value);
    return {};
  }

  // `n` is passed in because an array's length comes from its type and a slice's from the value.
  Error EncodeElements(const Type& type, const void* v, std::size_t n) {
    out_ += '[';
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) out_ += ',';
      if (Error err = Encode(*type.elem, type.element(v, i))) return err;
    }
    out_ += ']';
    return {};
  }

  // Collects all entries before writing, since a hash map's iteration order is arbitrary. Keys
  // sort as text, so the integer key 10 comes before 9. The entries hold addresses of values
  // inside the map, which must therefore not change until the writing is done.
  Error EncodeMap(const Type& type, const void* v) {
    struct Entry {
      std::string key;
      const void* value;
    };
    struct Collector {
      const Type* key_type;
      std::vector<Entry> entries;
      bool unsupported = false;
    } collector{type.key, {}};
    // The visitor is a plain function pointer, so the lambda captures nothing and reaches its
    // state through `ctx`. It cannot stop the walk either; it sets a flag that is checked
    // afterwards.
    type.for_each(v, &collector, [](void* ctx, const void* key, const void* value) {
      auto& c = *static_cast<Collector*>(ctx);
      Result<std::string> k = MapKey(*c.key_type, key);
      if (!k.has_value()) {
        c.unsupported = true;
        return;
      }
      c.entries.push_back(Entry{std::move(*k), value});
    });
    if (collector.unsupported) return errors::Errorf("{}: {}", ErrJSONUnsupportedType, type.name);
    std::sort(collector.entries.begin(), collector.entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });
    out_ += '{';
    bool first = true;
    for (const Entry& entry : collector.entries) {
      if (!first) out_ += ',';
      first = false;
      AppendString(out_, entry.key);
      out_ += ':';
      if (Error err = Encode(*type.elem, entry.value)) return err;
    }
    out_ += '}';
    return {};
  }

  // Key clashes are settled before the first member is written, so the commas depend only on
  // members that are kept. A record without any gives {}.
  Error EncodeStruct(const Type& type, const void* v) {
    std::vector<Member> members;
    CollectMembers(type, v, 0, members);
    out_ += '{';
    bool first = true;
    for (const Member& member : ResolveMembers(std::move(members))) {
      if (!first) out_ += ',';
      first = false;
      AppendString(out_, member.key);
      out_ += ':';
      if (Error err = Encode(*member.field->type, member.address)) return err;
    }
    out_ += '}';
    return {};
  }

  std::string out_;
  int depth_ = 0;
};

Result<std::string> Run(const Type& type, const void* value, bool use_own_form) {
  Encoder encoder;
  if (Error err = encoder.Encode(type, value, use_own_form)) return std::unexpected(err);
  return encoder.Take();
}

}  // namespace

Result<std::string> MarshalJSON(const Type& type, const void* value) {
  return Run(type, value, /*use_own_form=*/true);
}

// Fields, elements and targets that have their own form still use it; only the outermost hook is
// passed over.
Result<std::string> MarshalJSONByFields(const Type& type, const void* value) {
  return Run(type, value, /*use_own_form=*/false);
}

}  // namespace tev::reflect
