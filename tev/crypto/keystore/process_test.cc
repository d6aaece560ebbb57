// Hardening: after HardenProcess no core is written and the process cannot
// be dumped or attached to. Checked in a child, so the test binary itself
// stays as it was.
#include "tev/crypto/keystore/process.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tev::keystore {
namespace {

TEST(ProcessTest, HardenedProcessIsNotDumpable) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 1: not hardened; 2: still dumpable; 3: cores still allowed.
    if (HardenProcess()) ::_exit(1);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) ::_exit(2);
    struct rlimit core{};
    if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: still dumpable, 3: cores allowed";
}

}  // namespace
}  // namespace tev::keystore
