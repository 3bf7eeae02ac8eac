#!/bin/sh
# The 32-bit x86 build on a 64-bit Debian host (make check-32): libmexhost,
# the deliverables as NAME.mexglx and the C++ tests, compiled with
# -m32 -msse2 -mfpmath=sse (cmake/I386.cmake) twice: with the AVX2 versions
# chosen at run time and with the plain loops only. Both run under ctest (the
# export check of every .mexglx file among them), the first also under
# valgrind memcheck. A third build with the i386 default floating point (x87,
# 80-bit registers) runs the same tests, which must not depend on excess
# precision. Fails unless every deliverable is a 32-bit x86 ELF shared
# object. tools/deps-32.sh installs what is missing first (as root; otherwise
# it prints the commands and this fails). Where the kernel runs no 32-bit
# program, the tests are skipped and the last line says so.
#   tools/check-32.sh [build-dir]     default: build/i386, plus build-dir-plain and build-dir-x87
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/i386}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
export OPENBLAS_NUM_THREADS=1

sh "$here/tools/deps-32.sh"

# Whether this kernel runs 32-bit x86 programs at all: some virtual machines
# have IA-32 emulation switched off, and every 32-bit test would then fail
# with "Exec format error" before it starts. There the builds and the ELF
# checks still run; the tests are reported as not run.
mkdir -p "$dir"
printf 'int main(void) { return 0; }\n' >"$dir/probe32.c"
runs32=yes
cc -m32 "$dir/probe32.c" -o "$dir/probe32"
if ! "$dir/probe32" 2>/dev/null; then
  runs32=no
  echo "check-32: this kernel does not run 32-bit x86 programs (IA-32 emulation is off);" \
    "the three 32-bit builds and their deliverables' ELF headers are checked, their tests are not run"
fi

for variant in simd plain x87; do
  case $variant in
    simd) build=$dir; flags="-m32 -msse2 -mfpmath=sse"; simd=OFF ;;
    plain) build=$dir-plain; flags="-m32 -msse2 -mfpmath=sse"; simd=ON ;;
    x87) build=$dir-x87; flags="-m32"; simd=OFF ;;
  esac
  echo "== 32-bit build ($variant, $flags): $build"
  cmake -C "$here/cmake/I386.cmake" -S "$here" -B "$build" -DBARRIER_NO_SIMD=$simd \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
  cmake --build "$build" -j "$jobs"

  deliverables=$(find "$build/embedded" -name '*.mexglx' | sort)
  for name in scalbox detbarrier hermceil hermfloor; do
    if [ ! -f "$build/embedded/$name.mexglx" ]; then
      echo "check-32: $build/embedded/$name.mexglx was not built" >&2
      exit 1
    fi
  done
  for f in $deliverables; do
    class=$(readelf -h "$f" | sed -n 's/^ *Class: *//p')
    type=$(readelf -h "$f" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
    machine=$(readelf -h "$f" | sed -n 's/^ *Machine: *//p')
    if [ "$class" != ELF32 ] || [ "$type" != DYN ] || [ "$machine" != "Intel 80386" ]; then
      echo "check-32: $f is $class $type $machine; a 32-bit x86 shared object (ELF32 DYN Intel 80386) is needed" >&2
      exit 1
    fi
    echo "ok   $f: $class $type $machine"
  done

  [ "$runs32" = yes ] || continue
  (cd "$build" && ctest --output-on-failure -j "$jobs")
  if [ "$variant" = simd ]; then
    sh "$here/tools/valgrind.sh" "$build"
  fi
done
if [ "$runs32" = yes ]; then
  echo "check-32: the 32-bit builds passed (SSE2 with AVX2 and with plain loops, x87)"
else
  echo "check-32: the 32-bit builds (SSE2 with AVX2 and with plain loops, x87) built and are 32-bit x86;" \
    "NOT TESTED: this kernel does not run 32-bit programs"
fi
