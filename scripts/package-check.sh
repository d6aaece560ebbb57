#!/usr/bin/env bash
# Makes the Debian packages from a built static tree (and the shared tree
# that cmake/TevPackaging.cmake names), checks them with lintian (an error
# fails, warnings are printed), unpacks them into a scratch root with
# dpkg -x and builds the host projects against that root
# (scripts/consumer-build.sh); the unpacked shared libraries must resolve
# every library they need, and the unpacked tool must run.
# Usage: scripts/package-check.sh [--require-runtime] [<static build dir>]
#   (default build/default). With --require-runtime a missing runtime
#   package (no shared build beside the static one) is an error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
require_runtime=0
if [ "${1:-}" = "--require-runtime" ]; then
  require_runtime=1
  shift
fi
build="$(cd "${1:-$root/build/default}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# The static tree looks for the shared one when it is configured, so it is
# configured again here: the shared tree may have been made after it.
cmake "$build" >"$work/configure.log" 2>&1 || fail "configure: $(cat "$work/configure.log")"
rm -rf "$build/packages"
cmake --build "$build" --target package >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
mapfile -t debs < <(find "$build/packages" -maxdepth 1 -name '*.deb' | sort)
names="$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')"
for want in libtevfx-dev tevfx; do
  [[ " $names" == *" $want "* ]] || fail "no package $want among: $names"
done

# lintian: no error; warnings (and lower) listed.
lintian --no-tag-display-limit "${debs[@]}" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors (above)"
fi

scratch="$work/root"
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$scratch"
  [ -f "$scratch/usr/share/doc/$(dpkg-deb -f "$deb" Package)/copyright" ] ||
    fail "$(basename "$deb") has no copyright file"
done

# The runtime package's libraries find each other and their dependencies.
libs="$(find "$scratch/usr/lib" -name 'libtev_*.so.*' -type f)"
if [ -n "$libs" ]; then
  for lib in $libs; do
    missing="$(LD_LIBRARY_PATH="$(dirname "$lib")" ldd "$lib" | grep 'not found' || true)"
    [ -z "$missing" ] || fail "$lib: $missing"
  done
elif [ "$require_runtime" = 1 ]; then
  fail "no runtime package among: $names (no shared build beside $build)"
else
  echo "package check: no runtime package (no shared build); its libraries are not checked"
fi
"$scratch/usr/bin/tevfx" --version >/dev/null || fail "the unpacked tool does not run"

"$root/scripts/consumer-build.sh" "$build" "$scratch/usr"
echo "package check ($names): ok"
