// SPDX-License-Identifier: MIT
// Reading a JSON object whose members are a fixed set of names: the one
// exact-members reader of the library, the tool and the Python module.
//
// `ExactObject::Read` takes the text of one object that the strict reader
// (strict.h) has validated and checks its members in the order written:
// each name must be one of the names given, required or optional, and
// appear once; then every required name must be there, in the order given.
// Names are compared as written between their quotes: none of the forms read
// this way needs an escape in a name, so a name written with one is unknown
// (and no name can be written two ways). The first fault is kept as a
// `MemberFinding`, which each reader turns into its own error values; the
// members' raw values are handed out as written, so nothing is re-serialised.
// What it stores is one entry per member written, bounded by the input. Pure
// functions and plain values: safe to use from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "tev/utils/json/strict.h"

#pragma GCC visibility push(default)  // the public API, exported from shared libraries
namespace tev::json {

enum class MemberFault : std::uint8_t {
  kNone,
  kNotObject,  // the value is not an object
  kUnknown,    // a name that is not one of those given
  kDuplicate,  // a name written twice
  kMissing,    // a required name that is not there
};

struct MemberFinding {
  MemberFault fault = MemberFault::kNone;
  // The name concerned: as written between its quotes for `kUnknown` and
  // `kDuplicate`, the name asked for for `kMissing`.
  std::string_view name;

  bool ok() const { return fault == MemberFault::kNone; }
};

// The checks of `ExactObject::Read` over members already split from a
// validated object, storing nothing: for readers that keep their own members
// (a reused buffer) and look their values up themselves.
MemberFinding CheckMembers(std::span<const Member> members,
                           std::span<const std::string_view> required,
                           std::span<const std::string_view> optional = {});

class ExactObject {
 public:
  using Names = std::initializer_list<std::string_view>;

  // The object written at `raw` (part of a validated text, trimmed), whose
  // names must be `required` and any of `optional`.
  static ExactObject Read(std::string_view raw, Names required, Names optional = {});
  // The same checks over members already split from a validated object.
  static ExactObject FromMembers(std::vector<Member> members, Names required, Names optional = {});

  const MemberFinding& finding() const { return finding_; }
  bool ok() const { return finding_.ok(); }
  // The raw value of the member `name` as written (trimmed), or empty when
  // the object has none. Meaningful when `ok()`.
  std::string_view Value(std::string_view name) const;
  bool Has(std::string_view name) const { return !Value(name).empty(); }
  // The members in the order written.
  std::span<const Member> members() const { return members_; }

 private:
  std::vector<Member> members_;
  MemberFinding finding_;
};

}  // namespace tev::json
#pragma GCC visibility pop
