#!/usr/bin/env bash
# Runs a command whose programs are built with a sanitizer, on a kernel whose
# address-space layout that sanitizer may not accept.
#
#   scripts/sanitizer-run.sh <sanitizers> <compiler> -- <command...>
#   scripts/sanitizer-run.sh address,undefined g++ -- ctest --preset asan
#
# The sanitizer runtimes of GCC 12 map their shadow memory at fixed places.
# Where the kernel randomises mmap with more bits than they expect
# (vm.mmap_rnd_bits of 32 rather than 28), ThreadSanitizer stops with
# "unexpected memory mapping" and AddressSanitizer loops forever on its own
# signal. Where the kernel says it randomises with more than 28 bits, or a
# tiny threaded probe built with the same sanitizers and compiler does not
# run (with a time limit), the command runs with address-space randomisation
# turned off for this process tree (setarch -R, a personality flag of these
# processes only: nothing on the machine changes), once the probe has run
# that way, and the script says so; otherwise it runs as it is. Where the
# probe runs neither way, the script fails with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 4 ] || [ "$3" != "--" ]; then
  echo "usage: $0 <sanitizers> <compiler> -- <command...>" >&2
  exit 2
fi
sanitizers="$1"
compiler="$2"
shift 3

dir="build/sanitizer-probe/${sanitizers//,/-}-$(basename "$compiler")"
mkdir -p "$dir"
cat >"$dir/probe.cc" <<'EOF'
#include <thread>
int main() {
  int x = 0;
  std::thread t([&x] { x = 1; });
  t.join();
  return x == 1 ? 0 : 1;
}
EOF
if ! "$compiler" -std=c++17 -O1 -pthread "-fsanitize=$sanitizers" -o "$dir/probe" "$dir/probe.cc"; then
  echo "sanitizer-run: $compiler cannot build a program with -fsanitize=$sanitizers" >&2
  exit 1
fi

# A runtime that dislikes the layout either stops at once or spins on its own
# signal handler: a few seconds tell them apart from a probe that works.
probe_ok() {
  timeout 20 "$@" "$dir/probe" >"$dir/probe.log" 2>&1
}

rnd_bits="$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo unknown)"
arch="$(uname -m)"
# With more than 28 bits the runtime fails in some runs only (about one in
# four at 32 bits, by where the program happens to be mapped): a probe that
# passes once proves nothing, so the number itself decides.
if [[ "$rnd_bits" =~ ^[0-9]+$ ]] && [ "$rnd_bits" -gt 28 ]; then
  reason="vm.mmap_rnd_bits=$rnd_bits, more than the 28 bits the runtime's fixed shadow layout tolerates"
elif probe_ok; then
  exec "$@"
else
  reason="vm.mmap_rnd_bits=$rnd_bits; the probe: $(head -c 200 "$dir/probe.log" | head -n 1)"
fi
if probe_ok setarch "$arch" -R; then
  echo "sanitizer-run: -fsanitize=$sanitizers ($compiler) cannot rely on this kernel's address-space layout" \
    "($reason); running with randomisation off (setarch -R)"
  exec setarch "$arch" -R "$@"
fi
echo "sanitizer-run: -fsanitize=$sanitizers ($compiler) runs neither with this kernel's layout ($reason)" \
  "nor with randomisation off (the probe: $(head -c 200 "$dir/probe.log" | head -n 1))" >&2
exit 1
