#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds examples/ as a
# separate CMake project that only does find_package(tevfx), then runs the
# example hosts. Also compiles one example through pkg-config.
# Usage: scripts/consumer-build.sh <build dir>
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$root/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/examples"
"$work/examples/example_host"
"$work/examples/property_host"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046
c++ "$root/examples/example_host.cc" $(pkg-config --cflags --libs tevfx) -o "$work/example_pc"
"$work/example_pc"
echo "consumer build: ok"
