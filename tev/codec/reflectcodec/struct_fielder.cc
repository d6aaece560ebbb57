#include "tev/codec/reflectcodec/struct_fielder.h"

#include <mutex>

#include "tev/codec/errors.h"

namespace tev::reflectcodec {

structFielder::structFielder(std::vector<std::string> tags) : tags(std::move(tags)) {}

Result<std::span<const std::size_t>> structFielder::GetSerializedFields(
    const reflect::Type& type) const {
  {
    std::shared_lock read(lock);
    if (const auto it = serializedFieldIndices.find(&type); it != serializedFieldIndices.end()) {
      return std::span<const std::size_t>(it->second);
    }
  }

  std::unique_lock write(lock);
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < type.fields.size(); ++i) {
    const reflect::Field& field = type.fields[i];
    bool serialized = false;
    for (const std::string& key : tags) {
      if (field.Tag(key) == "true") {
        serialized = true;
        break;
      }
    }
    if (!serialized) continue;
    if (!field.exported) {
      return std::unexpected(
          errors::Errorf("can not marshal {}: {}", codec::ErrUnexportedField, field.name));
    }
    indices.push_back(i);
  }
  // Two callers that missed together compute equal lists; the first one
  // stored stays, so positions handed out earlier remain valid.
  const auto stored = serializedFieldIndices.try_emplace(&type, std::move(indices)).first;
  return std::span<const std::size_t>(stored->second);
}

std::unique_ptr<StructFielder> NewStructFielder(std::vector<std::string> tags) {
  return std::make_unique<structFielder>(std::move(tags));
}

}  // namespace tev::reflectcodec
