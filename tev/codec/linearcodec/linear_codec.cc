#include "tev/codec/linearcodec/linear_codec.h"

#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "tev/codec/errors.h"
#include "tev/codec/reflectcodec/generic_codec.h"
#include "tev/errors/errorf.h"
#include "tev/utils/bimap/bimap.h"

namespace tev::linearcodec {
namespace {
constexpr std::uint64_t kLastTypeID = 0xFFFFFFFF;
}  // namespace

struct LinearCodec::State {
  State(const reflectcodec::TypeCodec& typer, std::vector<std::string> tags)
      : codec(typer, std::move(tags)),
        registeredTypes(bimap::BiMap<std::uint32_t, const reflect::Type*>::New()) {}

  const reflectcodec::genericCodec codec;
  mutable std::shared_mutex lock;
  // 64 bits wide so that "every ID handed out" (2^32) can be told apart.
  std::uint64_t nextTypeID = 0;
  bimap::BiMap<std::uint32_t, const reflect::Type*> registeredTypes;
};

LinearCodec::LinearCodec(std::vector<std::string> tags)
    : state_(utils::Unique<State>::Make(*this, std::move(tags))) {}

LinearCodec::~LinearCodec() = default;

Error LinearCodec::MarshalInto(const reflect::Any& value, wrappers::Packer& p) const {
  return state_->codec.MarshalInto(value, p);
}

Result<std::int64_t> LinearCodec::Size(const reflect::Any& value) const {
  return state_->codec.Size(value);
}

Error LinearCodec::UnmarshalFrom(wrappers::Unpacker& p, const reflect::Target& target) const {
  return state_->codec.UnmarshalFrom(p, target);
}

Result<std::vector<std::uint8_t>> LinearCodec::MarshalWithPrefix(
    std::span<const std::uint8_t> prefix, const reflect::Any& value, std::int64_t max_size) const {
  return state_->codec.MarshalWithPrefix(prefix, value, max_size);
}

Result<std::span<const std::size_t>> LinearCodec::GetSerializedFields(
    const reflect::Type& type) const {
  return state_->codec.GetSerializedFields(type);
}

Error LinearCodec::RegisterType(const reflect::Any& value) {
  const reflect::Type* type = value.type();
  if (type == nullptr) return errNilType;
  std::unique_lock write(state_->lock);
  if (state_->registeredTypes.HasValue(type)) {
    return errors::Errorf("{}: {}", codec::ErrDuplicateType, type->name);
  }
  if (state_->nextTypeID > kLastTypeID) return errTypeIDsExhausted;
  state_->registeredTypes.Put(static_cast<std::uint32_t>(state_->nextTypeID), type);
  ++state_->nextTypeID;
  return {};
}

Error LinearCodec::SkipRegistrations(std::uint32_t count) {
  std::unique_lock write(state_->lock);
  if (count > kLastTypeID + 1 - state_->nextTypeID) return errTypeIDsExhausted;
  state_->nextTypeID += count;
  return {};
}

Error LinearCodec::PackPrefix(wrappers::Packer& p, const reflect::Type& type) const {
  std::shared_lock read(state_->lock);
  const std::optional<std::uint32_t> id = state_->registeredTypes.GetKey(&type);
  if (!id) return errors::New(fmt::format("can't marshal unregistered type {:?}", type.name));
  p.PackInt(*id);
  return p.Err;
}

Result<reflect::Any> LinearCodec::UnpackPrefix(wrappers::Unpacker& p) const {
  const std::uint32_t id = p.UnpackInt();
  if (p.Errored()) return std::unexpected(p.Err);
  const reflect::Type* type = nullptr;
  {
    std::shared_lock read(state_->lock);
    const std::optional<const reflect::Type*> found = state_->registeredTypes.GetValue(id);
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
