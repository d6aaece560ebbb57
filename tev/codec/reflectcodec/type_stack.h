// SPDX-License-Identifier: MIT
// The types of the values of any kind that enclose the value the reflection
// codec is writing, kept to refuse a type that holds itself. Internal to the
// reflection codec; each marshal call has its own.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "tev/reflect/type.h"

namespace tev::reflectcodec::detail {

using reflect::Type;

// The concrete types of the values of any kind that enclose the value being
// written. It is a stack in practice (types are removed in the reverse order
// of adding), so it keeps the first few in place and needs no allocation for
// ordinary nesting.
class TypeStack {
 public:
  bool Contains(const Type* type) const {
    for (std::size_t i = 0; i < size_; ++i) {
      if (inline_[i] == type) return true;
    }
    return std::find(overflow_.begin(), overflow_.end(), type) != overflow_.end();
  }
  void Push(const Type* type) {
    if (size_ < inline_.size()) {
      inline_[size_++] = type;
    } else {
      overflow_.push_back(type);
    }
  }
  void Pop() {
    if (!overflow_.empty()) {
      overflow_.pop_back();
    } else {
      --size_;
    }
  }

 private:
  std::array<const Type*, 8> inline_;
  std::size_t size_ = 0;
  std::vector<const Type*> overflow_;
};

}  // namespace tev::reflectcodec::detail
