#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and builds host projects
# against it the way a user would: examples/consumer (the README's
# find_package lines verbatim, no C++ standard set by the project), examples/
# as a separate project, and one example through pkg-config; runs each host,
# and imports the installed Python package.
# The package's configure must print nothing of its own (no pkg-config
# "Found" lines), refuse an unknown component, naming it and the components
# there are, and refuse another 0.y minor version. Against a shared build
# the hosts must load the project's shared libraries, against a static one
# none. It also configures the tree with the tests off and GoogleTest and
# Google Benchmark hidden, which must succeed: the libraries need neither.
# Usage: scripts/consumer-build.sh <build dir> [<installed prefix>]
# With an installed prefix (e.g. Debian packages unpacked into a scratch
# root, <root>/usr), the build is not installed and the hosts build against
# that prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "consumer build: $*" >&2; exit 1; }

if [ $# -ge 2 ]; then
  prefix="$(cd "$2" && pwd)"
else
  prefix="$work/prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
libdir="$(dirname "$(find "$prefix" -name tevfx.pc -path '*/pkgconfig/*' | head -n 1)")"
libdir="$(dirname "$libdir")"
shared=no
if compgen -G "$libdir/libtev_*.so" >/dev/null; then
  shared=yes
  # The prefix is not one the loader searches.
  export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi

# Loads tevfx's shared libraries if and only if they are installed.
check_linkage() {  # <executable>
  # (The listing is read whole: grep -q stopping early would make ldd fail
  # on a closed pipe.)
  local listing loaded
  listing="$(ldd "$1")"
  loaded="$(grep -c 'libtev_' <<<"$listing" || true)"
  if [ "$shared" = yes ]; then
    grep -q "libtev_secp256k1fx\.so\.[0-9]" <<<"$listing" ||
      fail "$1 does not load libtev_secp256k1fx.so from the shared install: $listing"
  elif [ "$loaded" != 0 ]; then
    fail "$1 loads tevfx shared libraries from a static install"
  fi
}

cmake -S "$root/examples/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  fail "configure: $(cat "$work/configure.log")"
if grep -E "Found|Checking for module" "$work/configure.log"; then
  fail "the package's configure is not quiet (lines above)"
fi
cmake --build "$work/consumer"
"$work/consumer/my_vm"
check_linkage "$work/consumer/my_vm"

# Components: an unknown one is refused by name; another 0.y minor version is
# refused.
version="$(sed -n 's/^set(PACKAGE_VERSION "\([0-9.]*\)")$/\1/p' \
  "$libdir/cmake/tevfx/tevfxConfigVersion.cmake")"
major="${version%%.*}" minor="${version#*.}" minor="${minor%%.*}"
[ "$major" = 0 ] || fail "from 1.0 on, check that another major version is refused"
other="$major.$((minor + 1))"
mkdir "$work/probe"
probe() {  # <find_package arguments>: configures a project that asks for them
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(probe LANGUAGES CXX)\nfind_package(%s)\n' \
    "$1" >"$work/probe/CMakeLists.txt"
  rm -rf "$work/probe/build"
  cmake -S "$work/probe" -B "$work/probe/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/probe.log" 2>&1
}
probe "tevfx $major.$minor CONFIG REQUIRED COMPONENTS secp256k1fx propertyfx" ||
  fail "COMPONENTS secp256k1fx propertyfx: $(cat "$work/probe.log")"
if probe "tevfx $major.$minor CONFIG REQUIRED COMPONENTS secp256k1fx nosuch"; then
  fail "an unknown component was accepted"
fi
# (CMake wraps the message: compare it with its lines joined.)
tr -s ' \n' ' ' <"$work/probe.log" |
  grep -q "tevfx has no component nosuch; its components are: foundation, .*secp256k1fx" ||
  fail "unknown component: unclear message: $(cat "$work/probe.log")"
if probe "tevfx $other CONFIG REQUIRED"; then
  fail "version $other was accepted from a $version package"
fi
tr -s ' \n' ' ' <"$work/probe.log" | grep -q "compatible with requested version \"$other\"" ||
  fail "version $other: $(cat "$work/probe.log")"

cmake -S "$root/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/examples"
"$work/examples/example_host"
"$work/examples/property_host"
"$work/examples/batch_host"
check_linkage "$work/examples/property_host"

# The Python package, when the build has it, imports from the prefix alone.
if [ -d "$build/python/tevfx" ] && [ $# -lt 2 ]; then
  PYTHONPATH="$prefix/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import sys, tevfx
assert tevfx.__file__.startswith(sys.argv[1]), tevfx.__file__
assert tevfx.Extension().fx == "secp256k1"
' "$prefix/lib/python3/dist-packages/tevfx/"
fi

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
c++ "$root/examples/example_host.cc" $(pkg-config --cflags --libs tevfx) -o "$work/example_pc"
"$work/example_pc"
check_linkage "$work/example_pc"
# shellcheck disable=SC2046
c++ "$root/examples/batch_host.cc" $(pkg-config --cflags --libs tevfx-batch) -o "$work/batch_pc"
"$work/batch_pc"
check_linkage "$work/batch_pc"

if [ $# -lt 2 ]; then
  cmake -S "$root" -B "$work/no-tests" -G Ninja --no-warn-unused-cli -DTEV_BUILD_TESTS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
fi
echo "consumer build ($shared shared libraries): ok"
