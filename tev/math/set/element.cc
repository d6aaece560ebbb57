#include "tev/math/set/element.h"

namespace tev::set {

Result<nlohmann::json> ParseJSON(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected(Error(errMalformedJSON));
  return parsed;
}

}  // namespace tev::set
