/*
 * Sets the core size limit to zero, then clears the dumpable flag, and returns at the first
 * failure with the system's error text. If the second step fails, the first stays in force.
 */
#include "tev/crypto/keystore/process.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "tev/utils/scrub.h"

namespace tev::keystore {

Error HardenProcess() {
  const struct rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) {
    return errors::New(std::string("cannot turn core dumps off: ") + std::strerror(errno));
  }
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return errors::New(std::string("cannot make the process not dumpable: ") +
                       std::strerror(errno));
  }
  return {};
}

void ScrubAfterSecret() noexcept { utils::ScrubAfterSecret(); }

}  // namespace tev::keystore
