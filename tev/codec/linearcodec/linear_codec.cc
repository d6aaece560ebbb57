#include "tev/codec/linearcodec/linear_codec.h"

#include <mutex>

#include <fmt/format.h>

#include "tev/codec/errors.h"
#include "tev/errors/errorf.h"

namespace tev::linearcodec {
namespace {
constexpr std::uint64_t kLastTypeID = 0xFFFFFFFF;
}  // namespace

LinearCodec::LinearCodec(std::vector<std::string> tags)
    : codec_(*this, std::move(tags)),
      registeredTypes(bimap::BiMap<std::uint32_t, const reflect::Type*>::New()) {}

Error LinearCodec::MarshalInto(const reflect::Any& value, wrappers::Packer& p) const {
  return codec_.MarshalInto(value, p);
}

Result<std::int64_t> LinearCodec::Size(const reflect::Any& value) const {
  return codec_.Size(value);
}

Error LinearCodec::RegisterType(const reflect::Any& value) {
  const reflect::Type* type = value.type();
  if (type == nullptr) return errNilType;
  std::unique_lock write(lock);
  if (registeredTypes.HasValue(type)) {
    return errors::Errorf("{}: {}", codec::ErrDuplicateType, type->name);
  }
  if (nextTypeID > kLastTypeID) return errTypeIDsExhausted;
  registeredTypes.Put(static_cast<std::uint32_t>(nextTypeID), type);
  ++nextTypeID;
  return {};
}

Error LinearCodec::SkipRegistrations(std::uint32_t count) {
  std::unique_lock write(lock);
  if (count > kLastTypeID + 1 - nextTypeID) return errTypeIDsExhausted;
  nextTypeID += count;
  return {};
}

Error LinearCodec::PackPrefix(wrappers::Packer& p, const reflect::Type& type) const {
  std::shared_lock read(lock);
  const std::optional<std::uint32_t> id = registeredTypes.GetKey(&type);
  if (!id) return errors::New(fmt::format("can't marshal unregistered type {:?}", type.name));
  p.PackInt(*id);
  return p.Err;
}

Result<reflect::Any> LinearCodec::UnpackPrefix(wrappers::Unpacker& p) const {
  const std::uint32_t id = p.UnpackInt();
  if (p.Errored()) return std::unexpected(p.Err);
  const reflect::Type* type = nullptr;
  {
    std::shared_lock read(lock);
    const std::optional<const reflect::Type*> found = registeredTypes.GetValue(id);
    if (found) type = *found;
  }
  if (type == nullptr) {
    p.Offset -= wrappers::IntLen;
    return std::unexpected(errors::Errorf("{}: {}", codec::ErrUnknownTypeID, id));
  }
  void* object = nullptr;
  reflect::Any made = reflect::Any::Make(*type, object);
  if (object == nullptr) {
    p.Offset -= wrappers::IntLen;
    return std::unexpected(
        errors::Errorf("{}: can't make a value of {}", codec::ErrUnsupportedType, type->name));
  }
  return made;
}

std::int64_t LinearCodec::PrefixSize(const reflect::Type&) const { return wrappers::IntLen; }

std::shared_ptr<LinearCodec> New(std::vector<std::string> tags) {
  return std::make_shared<LinearCodec>(std::move(tags));
}

std::shared_ptr<LinearCodec> NewDefault() { return New({"serialize"}); }

}  // namespace tev::linearcodec
