#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds host projects
# against it the way a user would: examples/consumer (the README's
# find_package lines verbatim, no C++ standard set by the project), examples/
# as a separate project, and one example through pkg-config; runs each host,
# and imports the installed Python package.
# It also configures the tree with the tests off and GoogleTest and Google
# Benchmark hidden, which must succeed: the libraries need neither.
# Usage: scripts/consumer-build.sh <build dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

cmake -S "$root/examples/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer"
"$work/consumer/my_vm"

cmake -S "$root/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/examples"
"$work/examples/example_host"
"$work/examples/property_host"
"$work/examples/batch_host"

# The Python package, when the build has it, imports from the prefix alone.
if [ -d "$build/python/tevfx" ]; then
  PYTHONPATH="$work/prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, tevfx
assert tevfx.__file__.startswith(sys.argv[1]), tevfx.__file__
assert tevfx.Extension().fx == "secp256k1"
' "$work/prefix/lib/python3/dist-packages/tevfx/"
fi

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ "$root/examples/example_host.cc" $(pkg-config --cflags --libs tevfx) -o "$work/example_pc"
# shellcheck disable=SC2046
c++ "$root/examples/batch_host.cc" $(pkg-config --cflags --libs tevfx-batch) -o "$work/batch_pc"
"$work/batch_pc"
"$work/example_pc"
# shellcheck disable=SC2046
c++ "$root/examples/batch_host.cc" $(pkg-config --cflags --libs tevfx-batch) -o "$work/batch_pc"
"$work/batch_pc"

cmake -S "$root" -B "$work/no-tests" -G Ninja --no-warn-unused-cli -DTEV_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
echo "consumer build: ok"
