#!/bin/sh
# Runs the stages of make check one after the other, each to the end even
# when an earlier one failed, shows their output and keeps it in
# BUILD/check-logs/STAGE.log, then prints one summary line per stage and the
# verdict line
#   check: N passed, M failed
# (N and M count stages). Exits non-zero when any stage failed.
#   sh tools/check.sh [STAGE...]     default: every stage, in this order
# Stages: ctest install valgrind plain-loop sanitizers threads fuzz (install:
# the Octave package and the Python module installed into a temporary
# directory and used from there, tools/install-check.sh). The environment
# gives BUILD (build), PLAIN_BUILD (BUILD/plain), ASAN_BUILD (BUILD/asan),
# TSAN_BUILD (BUILD/tsan), JOBS and
# FUZZ_RUNS (200000); the normal build in BUILD must exist (make build).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${BUILD:-build}
plain=${PLAIN_BUILD:-$build/plain}
asan=${ASAN_BUILD:-$build/asan}
tsan=${TSAN_BUILD:-$build/tsan}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_runs=${FUZZ_RUNS:-200000}
stages=${*:-ctest install valgrind plain-loop sanitizers threads fuzz}
export OPENBLAS_NUM_THREADS=1

for s in $stages; do
  case $s in
    ctest|install|valgrind|plain-loop|sanitizers|threads|fuzz) ;;
    *) echo "check.sh: unknown stage '$s'; the stages are ctest install valgrind plain-loop sanitizers threads fuzz" >&2; exit 2 ;;
  esac
done
logs=$build/check-logs
mkdir -p "$logs"

run_ctest() {  # build-dir
  (cd "$1" && ctest --output-on-failure -j "$jobs")
}

stage_ctest() { run_ctest "$build"; }
stage_install() { JOBS=$jobs sh "$here/tools/install-check.sh" "$build"; }
stage_valgrind() { sh "$here/tools/valgrind.sh" "$build"; }
stage_plain_loop() {
  cmake -S "$here" -B "$plain" -DCMAKE_BUILD_TYPE=Release -DBARRIER_NO_SIMD=ON \
    -DBARRIER_WITH_OCTAVE=OFF -DBARRIER_WITH_BENCH=OFF -DBARRIER_WITH_PYTHON=OFF >/dev/null &&
    cmake --build "$plain" -j "$jobs" && run_ctest "$plain"
}
stage_sanitizers() { JOBS=$jobs sh "$here/tools/sanitize.sh" "$asan"; }
stage_threads() { JOBS=$jobs sh "$here/tools/tsan.sh" "$tsan"; }
stage_fuzz() { JOBS=$jobs sh "$here/tools/fuzz.sh" runs "$fuzz_runs" "$asan"; }

# What a stage's log says it did, in a few words.
ctest_counts() {  # log
  sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\2 \1/p' "$1" | tail -n 1
}
describe() {  # stage, log
  case $1 in
    ctest|plain-loop|sanitizers|threads)
      counts=$(ctest_counts "$2")
      if [ -n "$counts" ]; then
        total=${counts% *}
        failed_tests=${counts#* }
        echo "$((total - failed_tests)) of $total tests passed"
      else
        echo "no test ran"
      fi ;;
    valgrind)
      sed -n 's/^valgrind\.sh: //p' "$2" | tail -n 1 ;;
    install)
      sed -n 's/^install-check\.sh: //p' "$2" | tail -n 1 ;;
    fuzz)
      awk '/^fuzz [a-z]+: / { g++; e += $3; c += $5 }
           END { if (g) printf "%d gateways, %d executions, %d crashes\n", g, e, c; else print "no fuzzer ran" }' "$2" ;;
  esac
}

summary=""
passed=0
failed=0
for s in $stages; do
  log=$logs/$s.log
  echo "== check: $s"
  start=$(date +%s)
  status_file=$logs/$s.status
  { "stage_$(echo "$s" | tr - _)"; echo $? >"$status_file"; } 2>&1 | tee "$log"
  status=$(cat "$status_file")
  seconds=$(($(date +%s) - start))
  what=$(describe "$s" "$log")
  # A stage whose command passed but that ran no test did not check anything.
  case $what in no\ *) [ "$status" -eq 0 ] && status=1 ;; esac
  if [ "$status" -eq 0 ]; then
    verdict=passed
    passed=$((passed + 1))
  else
    verdict=FAILED
    failed=$((failed + 1))
    what="$what; log: $log"
  fi
  summary="$summary$(printf '  %-11s %-7s %s (%d s)' "$s" "$verdict" "$what" "$seconds")
"
done

echo
echo "check summary:"
printf '%s' "$summary"
echo "check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
