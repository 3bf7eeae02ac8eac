#!/bin/sh
# Fuzzes every deliverable through the embedded host, all four at once, and
# the solver's iteration (fuzz_solver) and the SDPA reader with the C
# interface behind it (fuzz_sdpa) beside them, in the sanitizer build
# (cmake/Sanitize.cmake), and prints per fuzzer the executions run and the
# crashes found. Fails if any fuzzer found one.
#   tools/fuzz.sh runs N [build-dir]       N executions each, fixed seed (make check);
#                                          the solver, whose solves take milliseconds,
#                                          stops after SOLVER_FUZZ_SECONDS (300) if
#                                          that comes first; the SDPA reader (fuzz_sdpa)
#                                          runs for SDPA_FUZZ_SECONDS (60) instead
#   tools/fuzz.sh seconds S [build-dir]    S seconds each (make fuzz)
# Each fuzzer starts from the seed corpus fuzz/corpus/NAME and replays the
# saved reproducers fuzz/regressions/NAME first; what it learns is kept in
# build-dir/fuzz-work/NAME/corpus for the next run. A crash, sanitizer report,
# leak, timeout, huge allocation or violated call invariant leaves its input
# in build-dir/fuzz-work/NAME/artifacts; decode it with
#   build-dir/fuzz/fuzz_describe NAME FILE
#   build-dir/fuzz/fuzz_solver_describe FILE       (the solver's)
# The solver's counted findings (stalls, inaccurate solves; see
# fuzz/solver_fuzz.cpp) are printed from its log.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-runs}
amount=${2:-20000}
dir=${3:-build/asan}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
solver_seconds=${SOLVER_FUZZ_SECONDS:-300}
sdpa_seconds=${SDPA_FUZZ_SECONDS:-60}
case $mode in
  runs) limit="-runs=$amount -seed=1"; solver_limit="$limit -max_total_time=$solver_seconds"
        sdpa_limit="-seed=1 -max_total_time=$sdpa_seconds" ;;
  seconds) limit="-max_total_time=$amount"; solver_limit=$limit; sdpa_limit=$limit ;;
  *) echo "usage: tools/fuzz.sh runs N | seconds S [build-dir]" >&2; exit 2 ;;
esac

# shellcheck source=tools/sanitize-env.sh
. "$here/tools/sanitize-env.sh"

cmake -C "$here/cmake/Sanitize.cmake" -S "$here" -B "$dir" >/dev/null
cmake --build "$dir" -j "$jobs" --target fuzzers
dir=$(cd "$dir" && pwd)

gateways="scalbox hermceil hermfloor detbarrier solver sdpa"
for g in $gateways; do
  case $g in
    solver) lim=$solver_limit ;;
    sdpa) lim=$sdpa_limit ;;
    *) lim=$limit ;;
  esac
  exe="$dir/fuzz/fuzz_$g"
  if [ ! -x "$exe" ]; then
    echo "fuzz.sh: $exe was not built" >&2
    exit 1
  fi
  work="$dir/fuzz-work/$g"
  rm -rf "$work/artifacts"
  mkdir -p "$work/corpus" "$work/artifacts"
  seeds="$here/fuzz/corpus/$g"
  [ -d "$here/fuzz/regressions/$g" ] && seeds="$seeds $here/fuzz/regressions/$g"
  if [ "$g" = solver ] && [ "$mode" = runs ]; then
    # The bounded pass gates every commit, so what it meets by chance must
    # not decide it: the solver's saved reproducers are replayed first and
    # must all pass; in the exploration after them, false claims are
    # counted and printed with the stalls (make fuzz stops at the first).
    (
      if ! OPENBLAS_NUM_THREADS=1 "$exe" "$here/fuzz/regressions/solver/"* >"$work/replay.log" 2>&1; then
        cp "$work/replay.log" "$work/artifacts/replay-of-a-saved-reproducer-failed"
      fi
      # shellcheck disable=SC2086
      SOLVER_FUZZ_COUNT=${SOLVER_FUZZ_COUNT:-weak,loose,claim,figures,answer} OPENBLAS_NUM_THREADS=1 \
        "$exe" $lim -max_len=512 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$here/fuzz/corpus/$g" >"$work/log" 2>&1
    ) &
  elif [ "$g" = sdpa ]; then
    # Files' text: longer inputs than the others' (truss1 is 600 bytes),
    # and the format's tokens as a dictionary.
    # shellcheck disable=SC2086
    OPENBLAS_NUM_THREADS=1 "$exe" $lim -max_len=2048 -dict="$here/fuzz/sdpa.dict" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" $seeds \
      >"$work/log" 2>&1 &
  else
    # shellcheck disable=SC2086
    OPENBLAS_NUM_THREADS=1 "$exe" $lim -max_len=512 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" $seeds \
      >"$work/log" 2>&1 &
  fi
  echo $! >"$work/pid"
done

failed=0
for g in $gateways; do
  work="$dir/fuzz-work/$g"
  status=0
  wait "$(cat "$work/pid")" || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  crashes=$(find "$work/artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  echo "fuzz $g: ${execs:-?} executions, $crashes crashes"
  if [ "$g" = solver ]; then
    sed -n '/^solver fuzz: [0-9]* solves/,/^solver fuzz: counted findings by/p' "$work/log" | grep -v 'findings by' | sed 's/^/  /'
  fi
  if [ "$crashes" -ne 0 ]; then
    failed=1
    grep -E '^(fuzz:|sdpa fuzz:|==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$work/log" | head -n 5 | sed 's/^/  /'
    for f in "$work/artifacts"/*; do
      [ -f "$f" ] || continue
      echo "  input: $f"
      if [ "$g" = solver ]; then
        "$dir/fuzz/fuzz_solver_describe" "$f" 2>/dev/null | sed -n '2,40p' | cut -c1-300 | sed 's/^/  /' || true
      elif [ "$g" = sdpa ]; then
        head -n 30 "$f" | cut -c1-200 | cat -v | sed 's/^/  | /' || true
      else
        "$dir/fuzz/fuzz_describe" "$g" "$f" 2>/dev/null | sed -n '2,40p' | grep -v ': 0 x 0 double$' | sed 's/^/  /' || true
      fi
    done
    echo "  log: $work/log"
  fi
done
exit $failed
