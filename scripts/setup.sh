#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and
# fuzzing tevfx needs. Safe to run again: packages already present are kept.
#
#   scripts/setup.sh        the native (64-bit) packages
#   scripts/setup.sh m32    also the 32-bit x86 compiler support and the i386
#                           builds of the libraries, for the m32 preset
#                           (enables Debian's i386 multiarch architecture),
#                           and qemu-user, whose qemu-i386 runs the 32-bit
#                           tests where the kernel cannot
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsecp256k1-dev libcrypto++-dev libgmp-dev nlohmann-json3-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  valgrind
  libcli11-dev
  libsodium-dev libtbb-dev
  python3-pycryptodome
  softhsm2 opensc libp11-kit-dev
  pybind11-dev python3-dev python3-pytest
  python3-setuptools python3-wheel python3-venv python3-mypy abigail-tools
  python3-dask python3-distributed
  lintian
  time
  clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19
)

need_i386=0
if [ "${1:-}" = "m32" ]; then
  # The i386 build of every library above that is built per architecture
  # (header-only packages serve both), except the sanitizer runtime and the
  # benchmark library, which the 32-bit build does not use.
  m32=(g++-multilib qemu-user)
  for p in "${packages[@]}"; do
    case "$p" in
      libclang-rt-*|libbenchmark-dev|libp11-kit-dev) ;;
      lib*-dev)
        if ! apt-cache show --no-all-versions "$p" 2>/dev/null | grep -qx 'Architecture: all'; then
          m32+=("$p:i386")
        fi
        ;;
    esac
  done
  packages+=("${m32[@]}")
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_i386=1
  fi
elif [ -n "${1:-}" ]; then
  echo "setup: unknown argument: $1 (expected nothing or m32)" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ "$need_i386" -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root:" >&2
  if [ "$need_i386" -eq 1 ]; then
    echo "  sudo dpkg --add-architecture i386" >&2
  fi
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" -eq 1 ]; then
  dpkg --add-architecture i386
fi
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: installed ${missing[*]}"
