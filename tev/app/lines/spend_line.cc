#include "tev/app/lines/spend_line.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "tev/app/record_bytes.h"
#include "tev/app/text_escape.h"
#include "tev/crypto/hashing/hashing.h"
#include "tev/errors/errorf.h"
#include "tev/spendfile/twin.h"
#include "tev/utils/formatting/hex.h"
#include "tev/utils/json/object.h"
#include "tev/utils/json/strict.h"

namespace tev::lines {
namespace {

// A key of a form: its name and, once read, its raw value.
struct Field {
  explicit constexpr Field(std::string_view n) : name(n) {}
  std::string_view name;
  std::string_view value;
};

// The most keys a form of a line has.
constexpr std::size_t kMaxFields = 5;

// `members` into `fields`: each exactly once, no other.
Error AssignMembers(std::span<const json::Member> members, std::span<Field> fields,
                    std::string_view what) {
  std::array<std::string_view, kMaxFields> names;
  for (std::size_t i = 0; i < fields.size(); ++i) names.at(i) = fields[i].name;
  const json::MemberFinding found =
      json::CheckMembers(members, std::span(names).first(fields.size()));
  switch (found.fault) {
    case json::MemberFault::kNone:
    case json::MemberFault::kNotObject:
      break;
    case json::MemberFault::kUnknown:
      return errors::New(fmt::format("{}: unknown key \"{}\"", what, app::ForPeople(found.name)));
    case json::MemberFault::kDuplicate:
      return errors::New(fmt::format("{}: key \"{}\" given twice", what, found.name));
    case json::MemberFault::kMissing:
      return errors::New(fmt::format("{}: missing key \"{}\"", what, found.name));
  }
  for (const json::Member& m : members) {
    for (Field& f : fields) {
      if (m.name.size() == f.name.size() + 2 && m.name.substr(1, f.name.size()) == f.name) {
        f.value = m.value;
      }
    }
  }
  return {};
}

// The members of the JSON object `object` (validated) into `fields`.
Error ReadMembers(std::string_view object, std::span<Field> fields, std::string_view what) {
  if (!object.starts_with('{')) return errors::New(fmt::format("{} is not a JSON object", what));
  return AssignMembers(json::ObjectMembers(object), fields, what);
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The common line, read without the general JSON reader: one object whose
// values are all strings of printable ASCII without escapes. Fills `members`
// (names and values quotes included) and returns true only for such a line;
// anything else (other values, escapes, other bytes, malformed text) is left
// to the general reader, which accepts or refuses it.
bool ReadFlatObject(std::string_view text, std::vector<json::Member>& members) {
  members.clear();
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  // A string at `i`: its text, quotes included, or empty when it is not a
  // plain one.
  const auto string = [&]() -> std::string_view {
    if (i >= text.size() || text[i] != '"') return {};
    const std::size_t start = i++;
    while (i < text.size() && text[i] != '"') {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c >= 0x7f || c == '\\') return {};
      ++i;
    }
    if (i >= text.size()) return {};
    ++i;
    return text.substr(start, i - start);
  };
  blanks();
  if (i >= text.size() || text[i] != '{') return false;
  ++i;
  blanks();
  if (i < text.size() && text[i] == '}') return false;  // empty: the general reader says why
  for (;;) {
    blanks();
    const std::string_view name = string();
    if (name.empty()) return false;
    blanks();
    if (i >= text.size() || text[i] != ':') return false;
    ++i;
    blanks();
    const std::string_view value = string();
    if (value.empty()) return false;
    members.push_back({name, value});
    blanks();
    if (i >= text.size()) return false;
    const char c = text[i++];
    if (c == '}') break;
    if (c != ',') return false;
  }
  blanks();
  return i == text.size();
}

// Hex digits, "0x" first or not, into `out`, through the library's decoder.
// A line's result names the member: an odd count is told before a character
// that is not a digit, as result lines always have.
Error DecodeHex(std::string_view text, std::vector<std::uint8_t>& out, std::string_view key) {
  if (text.starts_with("0x")) text.remove_prefix(2);
  if (text.size() % 2 != 0) return errors::New(fmt::format("{}: odd number of hex digits", key));
  if (formatting::HexDecodeInto(text, out)) {
    return errors::New(fmt::format("{}: not a hex digit", key));
  }
  return {};
}

// The content of a JSON string that has no escapes (hex and names need none).
Result<std::string_view> PlainString(std::string_view raw, std::string_view key) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"' ||
      raw.find('\\') != std::string_view::npos) {
    return std::unexpected(errors::New(fmt::format("{} is not a string of hex digits", key)));
  }
  return raw.substr(1, raw.size() - 2);
}

Error HexField(std::string_view raw, std::string_view key, std::vector<std::uint8_t>& out) {
  auto text = PlainString(raw, key);
  if (!text) return text.error();
  return DecodeHex(*text, out, key);
}

Result<reflect::Any> RecordField(const app::Extension& ext, std::string_view raw,
                                 std::string_view key, std::vector<std::uint8_t>& scratch) {
  if (Error err = HexField(raw, key, scratch)) return std::unexpected(err);
  auto value = app::DecodeAny(ext.manager(), scratch);
  if (!value) return std::unexpected(errors::Errorf("{}: {}", key, value.error()));
  return value;
}

Result<const app::Extension*> FxField(std::string_view raw, const LineExtensions& extensions) {
  auto name = PlainString(raw, "\"fx\"");
  if (name) {
    if (*name == "secp256k1") return extensions.secp256k1;
    if (*name == "property") return extensions.property;
  }
  return std::unexpected(errors::New("\"fx\" is neither \"secp256k1\" nor \"property\""));
}

}  // namespace

void SpendLine::Reset(std::string_view text) {
  text_ = text;
  malformed_ = false;
  read_ = false;
  read_error_ = {};
  ext_ = nullptr;
  tx_.clear();
  items_.clear();
}

void SpendLine::Read(const LineExtensions& extensions) {
  read_error_ = ReadRecords(extensions);
  read_ = true;
}

Error SpendLine::Check(const LineExtensions& extensions) {
  if (!read_) Read(extensions);
  if (read_error_) {
    malformed_ = true;
    return read_error_;
  }
  for (std::size_t j = 0; j < items_.size(); ++j) {
    const Records& r = items_[j];
    if (Error err = ext_->Verify(*this, r.in, r.cred, r.utxo)) {
      return items_.size() == 1 ? err : errors::Errorf("items[{}]: {}", j, err);
    }
  }
  return {};
}

Error SpendLine::ReadRecords(const LineExtensions& extensions) {
  if (ReadFlatObject(text_, members_)) return ReadPlain(members_, extensions);
  const std::string_view object = json::Trim(text_);
  if (Error err = json::Validate(object)) return err;
  if (!object.starts_with('{')) return errors::New("the line is not a JSON object");
  // The finalised form is the one with "ok".
  for (const json::Member& m : json::ObjectMembers(object)) {
    if (m.name == "\"ok\"") return ReadFinalized(object, extensions);
  }
  members_ = json::ObjectMembers(object);
  return ReadPlain(members_, extensions);
}

Error SpendLine::ReadPlain(std::span<const json::Member> members,
                           const LineExtensions& extensions) {
  std::array<Field, 5> fields = {Field("fx"), Field("tx"), Field("input"), Field("credential"),
                                 Field("utxo")};
  if (Error err = AssignMembers(members, fields, "the line")) return err;
  auto ext = FxField(fields[0].value, extensions);
  if (!ext) return ext.error();
  ext_ = *ext;
  if (Error err = HexField(fields[1].value, "\"tx\"", tx_)) return err;
  auto in = RecordField(*ext_, fields[2].value, "\"input\"", scratch_);
  if (!in) return in.error();
  auto cred = RecordField(*ext_, fields[3].value, "\"credential\"", scratch_);
  if (!cred) return cred.error();
  auto utxo = RecordField(*ext_, fields[4].value, "\"utxo\"", scratch_);
  if (!utxo) return utxo.error();
  items_.push_back({*std::move(in), *std::move(cred), *std::move(utxo)});
  return {};
}

Error SpendLine::ReadFinalized(std::string_view object, const LineExtensions& extensions) {
  std::array<Field, 5> fields = {Field("fx"), Field("items"), Field("ok"), Field("tx"),
                                 Field("txHash")};
  if (Error err = ReadMembers(object, fields, "the line")) return err;
  if (fields[2].value != "true") return errors::New("\"ok\" is not true: not a finalised spend");
  auto ext = FxField(fields[0].value, extensions);
  if (!ext) return ext.error();
  ext_ = *ext;
  if (Error err = HexField(fields[3].value, "\"tx\"", tx_)) return err;
  if (Error err = HexField(fields[4].value, "\"txHash\"", scratch_)) return err;
  const hashing::Hash256 want = hashing::ComputeHash256Array(tx_);
  if (!std::ranges::equal(scratch_, want))
    return errors::New("\"txHash\" is not SHA-256 of \"tx\"");

  if (!fields[1].value.starts_with('[')) return errors::New("\"items\" is not a JSON array");
  const std::vector<std::string_view> items = json::ArrayItems(fields[1].value);
  if (items.empty()) return errors::New("\"items\" is empty");
  for (std::size_t j = 0; j < items.size(); ++j) {
    const std::string what = fmt::format("items[{}]", j);
    std::array<Field, 3> parts = {Field("credential"), Field("input"), Field("utxo")};
    if (Error err = ReadMembers(items[j], parts, what)) return err;
    std::array<reflect::Any, 3> records;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string part = fmt::format("{}.{}", what, parts[p].name);
      std::array<Field, 2> forms = {Field("hex"), Field("json")};
      if (Error err = ReadMembers(parts[p].value, forms, part)) return err;
      // The envelope is the readable twin of the bytes; the bytes are what
      // is verified, and the twin must describe the same record.
      if (!forms[1].value.starts_with('{')) {
        return errors::New(fmt::format("{}.json is not a JSON object", part));
      }
      auto record = RecordField(*ext_, forms[0].value, part + ".hex", scratch_);
      if (!record) return record.error();
      // A reader that takes the amounts from the readable twin must find
      // those of the bytes.
      if (Error err = spendfile::CheckTwin(ext_->name(), *record, forms[1].value, part + ".json")) {
        return err;
      }
      records[p] = *std::move(record);
    }
    items_.push_back({records[1], records[0], records[2]});
  }
  return {};
}

}  // namespace tev::lines
