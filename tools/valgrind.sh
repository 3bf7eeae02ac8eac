#!/bin/sh
# Runs every test executable of a normal build that loads deliverables through
# the embedded host (it links libmexhost), and the unit tests named in `also`
# below, under valgrind memcheck. Any invalid access, use of uninitialised
# values, or definite or indirect leak fails.
#   tools/valgrind.sh [build-dir]     default: build
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind.sh: valgrind is not installed (run 'make deps')." >&2
  exit 1
fi

# Unit tests without the embedded host that memcheck runs as well: the
# solver's iteration, which takes all its memory from a test host, and the
# C interface, whose host keeps and releases every block itself.
also="ipm_test capi_test"

# The test commands ctest knows, first word only (the executables).
commands=$(cd "$dir" && ctest -N -V | sed -n 's/^[0-9]*: Test command: \([^ ]*\).*/\1/p' | sort -u)
ran=0
failed=""
for exe in $commands; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  case " $also " in
    *" $name "*) ;;
    *) readelf -d "$exe" 2>/dev/null | grep -q 'NEEDED.*libmexhost' || continue ;;
  esac
  log="$dir/valgrind-$name.log"
  printf 'valgrind %s ... ' "$name"
  if OPENBLAS_NUM_THREADS=1 valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      --track-origins=yes --suppressions="$here/tools/valgrind.supp" --log-file="$log" "$exe" >"$log.out" 2>&1; then
    echo ok
  else
    echo "FAILED (see $log)"
    failed="$failed $name"
  fi
  ran=$((ran + 1))
done

if [ "$ran" -eq 0 ]; then
  echo "valgrind.sh: no host test executables found in $dir" >&2
  exit 1
fi
if [ -n "$failed" ]; then
  echo "valgrind.sh: memcheck failed for:$failed" >&2
  exit 1
fi
echo "valgrind.sh: $ran test executables clean"
