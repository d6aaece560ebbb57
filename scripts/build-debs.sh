#!/usr/bin/env bash
# Builds the Debian packages of the checked-out commit into OUT (default
# build/debs): a shared and a static tree configured for packaging
# (TEV_PACKAGING=ON: prefix /usr, multiarch libdir, Debian files; no tests),
# built with the shared one first, then CPack in the static one
# (cmake/TevPackaging.cmake). The packages land in OUT/packages.
#
# Reproducible: SOURCE_DATE_EPOCH is the commit's time, every path of the
# source and of OUT is mapped away (-ffile-prefix-map), so the same commit
# gives byte-identical .deb files from any two directories
# (scripts/repro-debs.sh shows it). The libraries keep full debug
# information in the trees (OUT/shared is what the ABI check reads,
# scripts/abi-check.sh); the packages are stripped.
#   scripts/build-debs.sh [OUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/debs}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct)"
export SOURCE_DATE_EPOCH
flags="-O2 -g -DNDEBUG -ffile-prefix-map=$root=. -ffile-prefix-map=$out=."
common=(-G Ninja -DTEV_PACKAGING=ON -DTEV_WERROR=ON -DTEV_BUILD_TESTS=OFF -DTEV_BUILD_BENCH=OFF
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags")

cmake -S "$root" -B "$out/shared" "${common[@]}" -DBUILD_SHARED_LIBS=ON >"$out/shared.log"
cmake --build "$out/shared" >>"$out/shared.log"
cmake -S "$root" -B "$out/static" "${common[@]}" -DTEV_BUILD_PYTHON=OFF \
  -DTEV_PACKAGE_SHARED_BUILD="$out/shared" >"$out/static.log"
cmake --build "$out/static" >>"$out/static.log"
rm -rf "$out/packages"
(cd "$out/static" && cpack -B "$out/packages" >>"$out/static.log" 2>&1)
rm -rf "$out/packages/_CPack_Packages"
ls "$out"/packages/*.deb
