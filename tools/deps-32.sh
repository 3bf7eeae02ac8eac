#!/bin/sh
# Installs what the 32-bit x86 build (make check-32) needs on a 64-bit Debian
# host: the i386 architecture, the multilib compilers and the i386 builds of
# BLAS/LAPACK and GoogleTest, and the i386 C library's debug symbols, without
# which valgrind cannot run 32-bit programs. As root it adds the architecture
# and runs apt-get; otherwise it prints the commands to run and fails.
set -eu
native="g++ g++-multilib make cmake binutils valgrind"
foreign="libopenblas-dev:i386 liblapack-dev:i386 libgtest-dev:i386 libc6-dbg:i386"

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

has_i386=0
dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 && has_i386=1
missing=""
for p in $native $foreign; do
  installed "$p" || missing="$missing $p"
done
[ "$has_i386" = 1 ] && [ -z "$missing" ] && exit 0

steps=""
[ "$has_i386" = 1 ] || steps="dpkg --add-architecture i386"
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  if [ "$has_i386" = 0 ]; then
    echo "Adding the Debian architecture i386 (dpkg --add-architecture i386)"
    dpkg --add-architecture i386
  fi
  echo "Installing:$missing"
  apt-get -o DPkg::Lock::Timeout=600 update
  # shellcheck disable=SC2086
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $missing
else
  echo "The 32-bit build needs the i386 architecture and these Debian packages:$missing" >&2
  echo "Run:" >&2
  [ -n "$steps" ] && echo "  sudo $steps" >&2
  echo "  sudo apt-get update" >&2
  echo "  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
