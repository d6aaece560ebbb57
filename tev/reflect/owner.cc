#include "tev/reflect/owner.h"

#include <atomic>
#include <memory>

namespace tev::reflect {

static_assert(alignof(long) >= std::atomic_ref<long>::required_alignment);

void Owner::Retain(detail::OwnerBlock* block) noexcept {
  // A new owner is made from an existing one, which keeps the block alive:
  // no order with other memory is needed.
  std::atomic_ref<long>(block->owners).fetch_add(1, std::memory_order_relaxed);
}

void Owner::Release(detail::OwnerBlock* block) noexcept {
  // The last owner must see every write the others made to the object
  // before it destroys it.
  if (std::atomic_ref<long>(block->owners).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::unique_ptr<detail::OwnerBlock> last(block);
  }
}

}  // namespace tev::reflect
