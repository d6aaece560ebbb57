#!/usr/bin/env bash
# Makes the Debian packages (scripts/build-debs.sh, into OUT or a scratch
# directory) and checks them as a user meets them:
# - the four packages are there; lintian reports no error and none of the
#   warnings these packages once had (every tag it reports is printed);
# - unpacked with dpkg -x into a scratch root: the shared libraries resolve
#   what they need, the tool runs and loads them from the root, the host
#   projects build and run against the root (scripts/consumer-build.sh: the
#   CMake package's default flavour, shared, and pkg-config), a host builds
#   against the static flavour (TEVFX_STATIC=ON) and loads no tevfx library,
#   and the module imports from the unpacked python3-tevfx and runs.
# Usage: scripts/package-check.sh [OUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="${1:-$work/debs}"
fail() { echo "package check: $*" >&2; exit 1; }

"$root/scripts/build-debs.sh" "$out" >"$work/build.log" 2>&1 || fail "build: $(tail -n 40 "$work/build.log")"
mapfile -t debs < <(find "$out/packages" -maxdepth 1 -name '*.deb' | sort)
names="$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')"
for want in libtevfx0.1 libtevfx-dev tevfx python3-tevfx; do
  [[ " $names" == *" $want "* ]] || fail "no package $want among: $names"
done
for deb in "${debs[@]}"; do
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Architecture Depends Section
done

# lintian: no error, and none of the warnings that are fixed for good.
lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" || true
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors (above)"
for tag in maintscript-calls-ldconfig pkg-config-unavailable-for-cross-compilation \
    copyright-without-copyright-notice custom-library-search-path; do
  grep -q " $tag" "$work/lintian.log" && fail "lintian: $tag (above)"
done

scratch="$work/root"
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$scratch"
done
triplet="$(gcc -print-multiarch)"
libdir="$scratch/usr/lib/$triplet"
[ -e "$libdir/libtev_secp256k1fx.so" ] || fail "no development link libtev_secp256k1fx.so in $libdir"
for lib in "$libdir"/libtev_*.so.*.*; do
  missing="$(LD_LIBRARY_PATH="$libdir" ldd "$lib" | grep 'not found' || true)"
  [ -z "$missing" ] || fail "$lib: $missing"
done

# The tool: linked against the runtime package's libraries.
LD_LIBRARY_PATH="$libdir" "$scratch/usr/bin/tevfx" --version >/dev/null || fail "the unpacked tool does not run"
listing="$(LD_LIBRARY_PATH="$libdir" ldd "$scratch/usr/bin/tevfx")"
grep -q "libtev_secp256k1fx.so.0.1 => $libdir/" <<<"$listing" ||
  fail "the unpacked tool does not load libtev_secp256k1fx from $libdir"

# The hosts: the default (shared) flavour and pkg-config, then the static one.
"$root/scripts/consumer-build.sh" "$out/static" "$scratch/usr"
cmake -S "$root/examples/consumer" -B "$work/static-consumer" -G Ninja -DTEVFX_STATIC=ON \
  -DCMAKE_PREFIX_PATH="$scratch/usr" >/dev/null || fail "configure against the static flavour"
cmake --build "$work/static-consumer" >/dev/null || fail "build against the static flavour"
"$work/static-consumer/my_vm" >/dev/null || fail "the static-flavour host fails"
listing="$(ldd "$work/static-consumer/my_vm")"
if grep -q libtev_ <<<"$listing"; then
  fail "the static-flavour host loads tevfx shared libraries"
fi

# The module, from the unpacked python3-tevfx (and the runtime package).
PYTHONPATH="$scratch/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -c '
import sys, tevfx
assert tevfx.__file__.startswith(sys.argv[1]), tevfx.__file__
assert tevfx.Extension().fx == "secp256k1"
' "$scratch/usr/lib/python3/dist-packages/tevfx/" || fail "the unpacked module does not import"
PYTHONPATH="$scratch/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m tevfx address X-tev1da3n7ld9pe2ctzg7xv2gc3tdrjf2vetkwxpygt >/dev/null ||
  fail "python3 -m tevfx from the unpacked module fails"
echo "package check ($names): ok"
