/*
 * Reduces an object to one finding plus the list of its members. `Read` and `FromMembers` both end
 * in `CheckMembers`, and `Value` later searches the stored list. The views kept here point into
 * the caller's text, or for a missing name into the caller's names, so both must outlive the
 * object.
 */
#include "tev/utils/json/object.h"

#include <algorithm>
#include <utility>

namespace tev::json {
namespace {

// A member's name without its quotes.
std::string_view Unquoted(const Member& m) {
  // The size test keeps `size() - 2` from wrapping on a view too short to hold two quotes.
  return m.name.size() >= 2 ? m.name.substr(1, m.name.size() - 2) : std::string_view();
}

}  // namespace

ExactObject ExactObject::Read(std::string_view raw, Names required, Names optional) {
  // Only the first byte is tested, so a leading blank gives `kNotObject`: callers trim first.
  if (!raw.starts_with('{')) {
    ExactObject object;
    object.finding_ = {.fault = MemberFault::kNotObject, .name = {}};
    return object;
  }
  return FromMembers(ObjectMembers(raw), required, optional);
}

ExactObject ExactObject::FromMembers(std::vector<Member> members, Names required, Names optional) {
  ExactObject object;
  object.members_ = std::move(members);
  object.finding_ = CheckMembers(object.members_, {required.begin(), required.size()},
                                 {optional.begin(), optional.size()});
  return object;
}

MemberFinding CheckMembers(std::span<const Member> members,
                           std::span<const std::string_view> required,
                           std::span<const std::string_view> optional) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string_view name = Unquoted(members[i]);
    // Unknown is tested before duplicate, so a name outside both lists is reported at its first
    // appearance.
    if (std::ranges::find(required, name) == required.end() &&
        std::ranges::find(optional, name) == optional.end()) {
      return {.fault = MemberFault::kUnknown, .name = name};
    }
    // Every member before this one has a name given, each once: the scan is
    // bounded by the number of names, not by the input.
    for (std::size_t j = 0; j < i; ++j) {
      if (members[j].name == members[i].name)
        return {.fault = MemberFault::kDuplicate, .name = name};
    }
  }
  for (const std::string_view name : required) {
    if (std::ranges::none_of(members, [&](const Member& m) { return Unquoted(m) == name; })) {
      return {.fault = MemberFault::kMissing, .name = name};
    }
  }
  return {};
}

std::string_view ExactObject::Value(std::string_view name) const {
  for (const Member& m : members_) {
    if (Unquoted(m) == name) return m.value;
  }
  // A JSON value has at least one byte (even an empty string keeps its quotes), so an empty view
  // can only mean absent, which `Has` relies on.
  return {};
}

}  // namespace tev::json
