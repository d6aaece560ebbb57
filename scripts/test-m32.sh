#!/usr/bin/env bash
# Builds tevfx for 32-bit x86 (-m32, against Debian's i386 multiarch
# libraries) and runs the unit tests and both conformance programs there, so
# that code assuming 64-bit sizes or integer types is caught. Builds only the
# unit-test executables and the two programs that it runs (and what they
# depend on): no benchmarks, fuzz replays, examples or consumer build.
#
# Not every x86-64 kernel runs 32-bit programs. The step first builds and
# runs a tiny -m32 probe. Where it runs, the tests run natively. Where it does
# not, every i386 program is handed to qemu-i386 (Debian's qemu-user) by the
# kernel itself: binfmt_misc is mounted if it is not, and qemu-i386 is
# registered for 32-bit x86 ELF files with the F flag. The same tests run
# either way; the step says which path it took, and fails with the reason
# where neither works.
#
#   TEV_M32_EXEC=auto      (default) native where the probe runs, else emulated
#   TEV_M32_EXEC=native    native only: fail where the kernel cannot run them
#   TEV_M32_EXEC=emulated  through qemu-i386 even where the kernel could run
#                          them natively; a handler registered only for this
#                          run is removed again at the end
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${TEV_M32_EXEC:-auto}"
case "$mode" in
  auto|native|emulated) ;;
  *) echo "m32: TEV_M32_EXEC must be auto, native or emulated, not '$mode'" >&2; exit 2 ;;
esac

./scripts/setup.sh m32

binfmt=/proc/sys/fs/binfmt_misc
handler="$binfmt/qemu-i386"
qemu=/usr/bin/qemu-i386
probe_dir=build/m32-probe
probe="$probe_dir/probe"

# The probe prints the machine name the kernel reports to it: natively an
# x86-64 kernel says x86_64 to a 32-bit program too, qemu-i386 says i686.
mkdir -p "$probe_dir"
cat >"$probe_dir/probe.c" <<'EOF'
#include <stdio.h>
#include <sys/utsname.h>
int main(void) {
  struct utsname u;
  if (uname(&u) != 0) return 1;
  printf("%s\n", u.machine);
  return sizeof(void*) == 4 ? 0 : 2;
}
EOF
if ! gcc -m32 -O1 -o "$probe" "$probe_dir/probe.c"; then
  echo "m32: cannot build a 32-bit program: the i386 compiler support is missing (scripts/setup.sh m32)" >&2
  exit 1
fi

# Runs the probe; prints what it printed, or the shell's complaint.
run_probe() {
  "$probe" 2>&1
}

registered_here=0
cleanup() {
  if [ "$registered_here" -eq 1 ] && [ -e "$handler" ]; then
    echo -1 >"$handler" || true
    echo "m32: removed the qemu-i386 handler registered for this run"
  fi
}
trap cleanup EXIT

# Hands every 32-bit x86 ELF program to qemu-i386, through the kernel, so that
# programs started by the tests (the tool, child processes of death tests)
# are emulated too. Idempotent: an enabled handler is kept as it is.
use_emulator() {
  if [ ! -x "$qemu" ]; then
    echo "m32: $qemu is missing: Debian's qemu-user provides it (scripts/setup.sh m32 installs it)" >&2
    return 1
  fi
  local out
  if ! out="$("$qemu" "$probe" 2>&1)"; then
    echo "m32: qemu-i386 cannot run the probe either: $out" >&2
    return 1
  fi
  if [ ! -e "$binfmt/register" ]; then
    if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
      echo "m32: binfmt_misc is not mounted at $binfmt and cannot be mounted here (root and a kernel with binfmt_misc are needed)" >&2
      return 1
    fi
    echo "m32: mounted binfmt_misc at $binfmt"
  fi
  if [ -e "$handler" ]; then
    if ! grep -qx enabled "$handler"; then
      echo 1 >"$handler"
      echo "m32: enabled the existing qemu-i386 handler"
    fi
  else
    # The magic and mask of a 32-bit little-endian x86 ELF executable or
    # shared object (e_ident class 1, data 1; e_type 2 or 3; e_machine 3).
    # F: the kernel opens the interpreter now, so it is found from any mount
    # namespace or working directory.
    local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    if ! printf '%s' ":qemu-i386:M::${magic}:${mask}:${qemu}:F" >"$binfmt/register" 2>/dev/null; then
      echo "m32: cannot register qemu-i386 with binfmt_misc (root is needed)" >&2
      return 1
    fi
    if [ "$mode" = emulated ] && [ "$native_ok" -eq 1 ]; then
      registered_here=1
    fi
    echo "m32: registered $qemu for 32-bit x86 ELF programs (binfmt_misc, flag F)"
  fi
  if ! out="$(run_probe)" || [ "$out" != i686 ]; then
    echo "m32: the probe does not reach qemu-i386 through the kernel (it printed: $out)" >&2
    return 1
  fi
}

native_ok=0
if native_out="$(run_probe)"; then
  native_ok=1
fi

path=""
if [ "$mode" = native ] || { [ "$mode" = auto ] && [ "$native_ok" -eq 1 ]; }; then
  if [ "$native_ok" -ne 1 ]; then
    echo "m32: this kernel cannot run 32-bit programs (the probe: $native_out); TEV_M32_EXEC=native forbids emulation" >&2
    exit 1
  fi
  if [ "$native_out" = i686 ]; then
    path="emulated (qemu-i386 already registered with the kernel)"
  else
    path="native (the probe ran on this kernel: $native_out)"
  fi
else
  if [ "$native_ok" -eq 1 ]; then
    why="forced by TEV_M32_EXEC=emulated"
  else
    why="the kernel cannot run 32-bit programs: $native_out"
  fi
  if ! use_emulator; then
    echo "m32: neither native nor emulated execution of 32-bit programs is possible on this machine ($why)" >&2
    exit 1
  fi
  path="emulated through qemu-i386 ($why)"
fi
echo "m32: probe: ${native_out:-none}; path: $path"

cmake --preset m32 >/dev/null
mapfile -t targets < <(cmake --build --preset m32 --target help |
  sed -n 's/^\([A-Za-z0-9_-]*\(_test\|-fx-suite\)\): phony$/\1/p')
cmake --build --preset m32 --target "${targets[@]}"
status=0
ctest --preset m32 -j "$(nproc)" -L 'unit|conformance' || status=$?
echo "m32: tests ran $path; ctest exit status $status"
exit "$status"
