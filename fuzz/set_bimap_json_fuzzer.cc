// Fuzzes `Set` and `BiMap`: their JSON readers, and sequences of changes.
//
// The input drives a sequence of calls on two sets (of texts and of
// addresses) and two maps (from IDs to small numbers and to texts), with
// model containers beside them. Oracles: each `UnmarshalJSON` succeeds
// exactly when a plain reference reading of the text does, and then holds
// what that reading holds, while a failure leaves the container as it was;
// `Put`, `DeleteKey` and `DeleteValue` report the pairs they remove as the
// model says; after every call each map is one-to-one, with both directions
// agreeing with the model; and every `MarshalJSON` reads back to the same
// contents.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_check.h"
#include "tev/crypto/cb58/cb58.h"
#include "tev/errors/error.h"
#include "tev/ids/short_id.h"
#include "tev/math/set/set.h"
#include "tev/utils/bimap/bimap.h"

namespace {

using tev::Error;
using tev::fuzz::Require;
namespace ids = tev::ids;

using Json = nlohmann::json;

// The readers accept exactly one JSON value, with no NUL byte anywhere (the
// JSON library would stop there) and arrays and objects nested at most 128
// levels deep.
constexpr int kMaxDepth = 128;

// Texts up to 256 KiB, so that nesting deep enough to exhaust a stack (the
// seeds nest 100000 levels) is reachable; fuzz/run.sh lets libFuzzer make
// inputs of up to 64 KiB, far beyond the readers' nesting bound.
constexpr std::size_t kMaxText = std::size_t{1} << 18;

// `names`, when given, receives the member names of the outermost object in
// order, repeats included (the parsed object keeps one of each).
std::optional<Json> Parse(std::string_view text, std::vector<std::string>* names = nullptr) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  int deepest = 0;
  const Json::parser_callback_t track = [&deepest, names](int depth, Json::parse_event_t event,
                                                          Json& parsed) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      deepest = std::max(deepest, depth + 1);
    }
    if (names != nullptr && event == Json::parse_event_t::key && depth == 1) {
      names->push_back(parsed.get<std::string>());
    }
    return true;
  };
  Json parsed = Json::parse(text, track, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || deepest > kMaxDepth) return std::nullopt;
  return parsed;
}

// True when `text` is valid UTF-8, the only texts that have a JSON form.
bool IsUTF8(std::string_view text) {
  try {
    (void)Json(std::string(text)).dump();
    return true;
  } catch (const Json::exception&) {
    return false;
  }
}

// --- reference readings -------------------------------------------------

std::optional<std::set<std::string>> ReadTexts(std::string_view text) {
  const auto parsed = Parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->is_null()) return std::set<std::string>{};
  if (!parsed->is_array()) return std::nullopt;
  std::set<std::string> out;
  for (const Json& item : *parsed) {
    if (!item.is_string()) return std::nullopt;
    out.insert(item.get<std::string>());
  }
  return out;
}

std::optional<std::set<ids::ShortID>> ReadAddresses(std::string_view text) {
  const auto parsed = Parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->is_null()) return std::set<ids::ShortID>{};
  if (!parsed->is_array()) return std::nullopt;
  std::set<ids::ShortID> out;
  for (const Json& item : *parsed) {
    if (item.is_null()) {  // an address read from null stays all zero
      out.insert(ids::ShortEmpty);
      continue;
    }
    if (!item.is_string()) return std::nullopt;
    const auto bytes = tev::cb58::Decode(item.get<std::string>());
    if (!bytes || bytes->size() != ids::ShortIDLen) return std::nullopt;
    ids::ShortID id;
    std::copy(bytes->begin(), bytes->end(), id.begin());
    out.insert(id);
  }
  return out;
}

// A JSON member name as a 32-bit key: decimal digits only, without a
// leading zero.
std::optional<std::uint32_t> ReadKey(const std::string& name) {
  if (name.empty() || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xffffffffu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint8_t> ReadSmall(const Json& item) {
  if (item.is_number_unsigned()) {
    const auto v = item.get<std::uint64_t>();
    if (v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
  }
  if (item.is_number_integer()) {
    // Written with a minus sign: "-0" is not the form of 0.
    const auto v = item.get<std::int64_t>();
    if (v <= 0 || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
  }
  return std::nullopt;
}

std::optional<std::string> ReadText(const Json& item) {
  if (!item.is_string()) return std::nullopt;
  return item.get<std::string>();
}

// The forward map a text describes; `bijective` tells whether it is one.
template <class V, class ReadValue>
std::optional<std::map<std::uint32_t, V>> ReadMap(std::string_view text, ReadValue read_value,
                                                  bool& bijective) {
  std::vector<std::string> names;
  const auto parsed = Parse(text, &names);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // A name given twice names one key twice.
  std::set<std::string> distinct(names.begin(), names.end());
  if (distinct.size() != names.size()) return std::nullopt;
  std::map<std::uint32_t, V> forward;
  for (const auto& [name, item] : parsed->items()) {
    const auto key = ReadKey(name);
    if (!key) return std::nullopt;
    const auto value = read_value(item);
    if (!value) return std::nullopt;
    forward.emplace(*key, *value);
  }
  std::set<V> values;
  for (const auto& [k, v] : forward) values.insert(v);
  bijective = values.size() == forward.size();
  return forward;
}

// --- containers beside their models ------------------------------------

template <class T>
struct SetUnderTest {
  tev::set::Set<T> set;
  std::set<T> model;

  void RequireMatches() const {
    Require(set.Len() == model.size(), "set: size differs from the model");
    for (const T& e : model) Require(set.Contains(e), "set: an element of the model is missing");
    for (const T& e : set.List()) Require(model.contains(e), "set: an element not in the model");
  }

  template <class Read>
  void Unmarshal(std::string_view text, Read read) {
    const Error err = set.UnmarshalJSON(text);
    const auto want = read(text);
    // An element with a reader of its own gets its item as written: an
    // address written with escapes is refused, though its text value is fine.
    const bool escaped = std::is_same_v<T, ids::ShortID> && text.find('\\') != text.npos;
    if (escaped && err && want.has_value()) return;
    Require(static_cast<bool>(err) == !want.has_value(),
            "set: UnmarshalJSON outcome differs from the reference reading", err);
    if (want) model = *want;
    RequireMatches();
  }

  void RoundTrip() const {
    const auto json = set.MarshalJSON();
    Require(json.has_value(), "set: MarshalJSON failed");
    tev::set::Set<T> back;
    const Error err = back.UnmarshalJSON(*json);
    Require(!err && back == set, "set: MarshalJSON does not read back", err);
  }
};

template <class V>
struct MapUnderTest {
  tev::bimap::BiMap<std::uint32_t, V> map;
  std::map<std::uint32_t, V> model;

  // Both directions agree with the model, so the map is one-to-one.
  void RequireBijective(const std::vector<V>& probe_values) const {
    Require(map.Len() == model.size(), "bimap: size differs from the model");
    std::set<V> values;
    for (const auto& [k, v] : model) {
      values.insert(v);
      Require(map.HasKey(k) && map.GetValue(k) == v, "bimap: forward direction differs");
      Require(map.HasValue(v) && map.GetKey(v) == k, "bimap: reverse direction differs");
    }
    Require(values.size() == model.size(), "bimap: model lost its bijection");
    for (const V& v : probe_values) {
      Require(map.HasValue(v) == values.contains(v), "bimap: reverse direction has extra values");
    }
  }

  void Put(std::uint32_t k, const V& v) {
    std::vector<tev::bimap::Entry<std::uint32_t, V>> want;
    if (auto it = model.find(k); it != model.end()) {
      want.push_back({k, it->second});
      model.erase(it);
    }
    for (auto it = model.begin(); it != model.end(); ++it) {
      if (it->second == v) {
        want.push_back({it->first, v});
        model.erase(it);
        break;
      }
    }
    model[k] = v;
    Require(map.Put(k, v) == want, "bimap: Put reported other removed pairs");
  }

  void DeleteKey(std::uint32_t k) {
    std::optional<V> want;
    if (auto it = model.find(k); it != model.end()) {
      want = it->second;
      model.erase(it);
    }
    Require(map.DeleteKey(k) == want, "bimap: DeleteKey returned another value");
  }

  void DeleteValue(const V& v) {
    std::optional<std::uint32_t> want;
    for (auto it = model.begin(); it != model.end(); ++it) {
      if (it->second == v) {
        want = it->first;
        model.erase(it);
        break;
      }
    }
    Require(map.DeleteValue(v) == want, "bimap: DeleteValue returned another key");
  }

  template <class ReadValue>
  void Unmarshal(std::string_view text, ReadValue read_value) {
    const Error err = map.UnmarshalJSON(text);
    if (text == "null") {
      Require(!err, "bimap: null must succeed", err);
      return;
    }
    bool bijective = false;
    const auto want = ReadMap<V>(text, read_value, bijective);
    if (!want) {
      Require(static_cast<bool>(err), "bimap: a text the reference refuses was accepted");
      return;
    }
    if (!bijective) {
      Require(err.Identity() == Error(tev::bimap::errNotBijective).Identity(),
              "bimap: a map that is not one-to-one must give bare errNotBijective", err);
      return;
    }
    Require(!err, "bimap: a one-to-one object was refused", err);
    model = *want;
  }

  template <class ReadValue>
  void RoundTrip(ReadValue read_value) const {
    const auto json = map.MarshalJSON();
    if (!json) {
      // Only a text value that is not UTF-8 has no JSON form.
      bool has_invalid_text = false;
      if constexpr (std::is_same_v<V, std::string>) {
        for (const auto& [k, v] : model) has_invalid_text |= !IsUTF8(v);
      }
      Require(has_invalid_text, "bimap: MarshalJSON failed", json.error());
      return;
    }
    bool bijective = false;
    const auto read = ReadMap<V>(*json, read_value, bijective);
    Require(read.has_value() && bijective && *read == model,
            "bimap: MarshalJSON does not describe the map");
    tev::bimap::BiMap<std::uint32_t, V> back;
    const Error err = back.UnmarshalJSON(*json);
    Require(!err && back.Len() == map.Len(), "bimap: MarshalJSON does not read back", err);
    for (const auto& [k, v] : model) Require(back.GetValue(k) == v, "bimap: read-back differs");
  }
};

std::vector<std::uint8_t> AllSmall() {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  SetUnderTest<std::string> texts;
  SetUnderTest<ids::ShortID> addrs;
  MapUnderTest<std::uint8_t> small;
  MapUnderTest<std::string> named;
  static const std::vector<std::uint8_t> all_small = AllSmall();
  std::vector<std::string> seen_texts;

  const auto read_small = [](const Json& j) { return ReadSmall(j); };
  const auto read_text = [](const Json& j) { return ReadText(j); };

  for (int step = 0; step < 32 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
        texts.Unmarshal(in.ConsumeRandomLengthString(kMaxText), ReadTexts);
        break;
      case 1:
        addrs.Unmarshal(in.ConsumeRandomLengthString(kMaxText), ReadAddresses);
        break;
      case 2:
        small.Unmarshal(in.ConsumeRandomLengthString(kMaxText), read_small);
        break;
      case 3: {
        named.Unmarshal(in.ConsumeRandomLengthString(kMaxText), read_text);
        for (const auto& [k, v] : named.model) seen_texts.push_back(v);
        break;
      }
      case 4:
        small.Put(in.ConsumeIntegralInRange<std::uint32_t>(0, 15),
                  in.ConsumeIntegral<std::uint8_t>());
        break;
      case 5: {
        std::string v = in.ConsumeRandomLengthString(8);
        seen_texts.push_back(v);
        named.Put(in.ConsumeIntegralInRange<std::uint32_t>(0, 15), v);
        break;
      }
      case 6:
        small.DeleteKey(in.ConsumeIntegralInRange<std::uint32_t>(0, 15));
        named.DeleteKey(in.ConsumeIntegralInRange<std::uint32_t>(0, 15));
        break;
      case 7:
        small.DeleteValue(in.ConsumeIntegral<std::uint8_t>());
        if (!seen_texts.empty()) {
          named.DeleteValue(
              seen_texts[in.ConsumeIntegralInRange<std::size_t>(0, seen_texts.size() - 1)]);
        }
        break;
      case 8:
        texts.RoundTrip();
        addrs.RoundTrip();
        break;
      default:
        small.RoundTrip(read_small);
        named.RoundTrip(read_text);
        break;
    }
    small.RequireBijective(all_small);
    named.RequireBijective(seen_texts);
  }
  return 0;
}
