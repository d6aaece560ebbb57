// A record's JSON twin compared with the record its bytes hold.
#include "tev/spendfile/twin.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tev/errors/errorf.h"
#include "tev/utils/json/strict.h"
#include "tev/vms/propertyfx/any_json.h"
#include "tev/vms/secp256k1fx/any_json.h"

namespace tev::spendfile {
namespace {

// A short quote of a JSON value for an error text.
std::string Quote(const nlohmann::json& value) { return std::string(json::Excerpt(value.dump())); }

// The path of the first member where `a` and `b` differ, below `path`, and
// both values there.
std::string FirstDifference(const nlohmann::json& a, const nlohmann::json& b,
                            const std::string& path) {
  if (a.is_object() && b.is_object()) {
    for (const auto& [key, value] : a.items()) {
      if (!b.contains(key)) return fmt::format("{}.{}: only in the bytes", path, key);
      if (value != b.at(key))
        return FirstDifference(value, b.at(key), fmt::format("{}.{}", path, key));
    }
    return fmt::format("{}: members differ", path);
  }
  if (a.is_array() && b.is_array()) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] != b[i]) return FirstDifference(a[i], b[i], fmt::format("{}[{}]", path, i));
    }
    return fmt::format("{}: {} elements in the bytes, {} in the JSON", path, a.size(), b.size());
  }
  return fmt::format("{}: {} in the bytes, {} in the JSON", path, Quote(a), Quote(b));
}

}  // namespace

Error CheckTwin(Fx fx, const reflect::Any& record, std::string_view json, std::string_view field) {
  auto twin = fx == Fx::kProperty ? secp256k1fx::UnmarshalAnyJSON(json, propertyfx::JSONKinds())
                                  : secp256k1fx::UnmarshalAnyJSON(json, secp256k1fx::JSONKinds());
  if (!twin) return errors::Errorf("{}: {}: {}", field, ErrTwinDiffers, twin.error());
  auto want = secp256k1fx::MarshalAnyJSON(record);
  if (!want) return errors::Errorf("{}: {}", field, want.error());
  auto got = secp256k1fx::MarshalAnyJSON(*twin);
  if (!got) return errors::Errorf("{}: {}: {}", field, ErrTwinDiffers, got.error());
  if (*want == *got) return {};
  const nlohmann::json a = nlohmann::json::parse(*want, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json b = nlohmann::json::parse(*got, nullptr, /*allow_exceptions=*/false);
  return errors::Errorf("{}: {}: {}", field, ErrTwinDiffers, FirstDifference(a, b, ""));
}

}  // namespace tev::spendfile
