#!/bin/sh
# lmisolve-mpi on 4 processes against lmisolve on the same 4 cores (one
# process, 4 BLAS threads) and on one thread, on generated theta problems
# (mpi/sdpa_family.py) of V from about 2,000 up to what the free memory
# holds, BENCH_MPI_STEPS steps each (2) after the first: the time per step (the last
# steps' clock over their count), the processes' time forming the Newton
# matrix and factoring it per step, the Newton matrix's and its factor's
# memory per process and the peak resident memory. All from one run of
# this script, on a machine that others may share: compare within a row.
# The table goes into doc/mpi.md between its bench-mpi markers.
#   sh tools/bench-mpi.sh [BUILD]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
steps=${BENCH_MPI_STEPS:-2}
sizes=${BENCH_MPI_NODES:-"150:2000 200:4000 300:8000 400:12000"}
sh "$here/tools/deps.sh" mpi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target lmisolve_cli lmisolve_mpi >/dev/null
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# seconds per step: the clock of the last iteration line minus that of
# the first, over the steps between
perstep() {
  awk '$1 ~ /^[0-9]+$/ && $NF ~ /s$/ {t = $NF; sub(/s$/, "", t); if ($1 == 1) a = t; if ($1 > 1) {b = t; n = $1 - 1}}
    END {if (n > 0) printf "%.3f", (b - a) / n; else print "-"}' "$1"
}

table=$work/table.md
{
  echo "| V | lmisolve, 1 thread: s/step | lmisolve, 4 threads: s/step | peak MB | lmisolve-mpi -np 4 (1x4): s/step | form + factor s/step | H + factor MB/process | peak MB/process | -np 4 (2x2): s/step | form + factor s/step |"
  echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
} >"$table"
for size in $sizes; do
  nodes=${size%:*}
  edges=${size#*:}
  V=$((edges + 1))
  # the serial run needs H and its factor whole: 16 V^2 bytes, and room
  need=$((V * V * 16 / 1048576 * 3 / 2 + 200))
  free=$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo)
  if [ "$free" -lt "$need" ]; then
    echo "bench-mpi: V = $V needs about $need MB, $free MB available: stopping here"
    break
  fi
  f=$work/theta$nodes.dat-s
  python3 "$here/mpi/sdpa_family.py" theta "$nodes" "$edges" 1 "$f"
  /usr/bin/time -f "%M" -o "$work/rss1" "$build/bin/lmisolve" --threads=1 --maxiter=$((steps + 1)) "$f" >"$work/s1.out" || true
  /usr/bin/time -f "%M" -o "$work/rss4" "$build/bin/lmisolve" --threads=4 --maxiter=$((steps + 1)) "$f" >"$work/s4.out" || true
  row="| $V | $(perstep "$work/s1.out") | $(perstep "$work/s4.out") | $(tail -1 "$work/rss4" | awk '{printf "%.0f", $1 / 1024}')"
  for grid in 1x4 2x2; do
    LMISOLVE_MPI_GRID=$grid LMISOLVE_MPI_REPORT=1 mpirun -np 4 "$build/bin/lmisolve-mpi" --maxiter=$((steps + 1)) "$f" \
      >"$work/m.out" 2>"$work/m.err" || true
    report=$(grep "^lmisolve-mpi: grid" "$work/m.err")
    ff=$(echo "$report" | awk -v n=$((steps + 1)) '{for (k = 1; k <= NF; ++k) {if ($k == "form") f = $(k + 1); if ($k == "factor" && $(k + 1) ~ /^[0-9.]+$/) g = $(k + 1)}
      printf "%.3f + %.3f", f / n, g / n}')
    mem=$(echo "$report" | sed -n 's/.*factor \([0-9.]*\) MB, peak resident \([0-9.]*\) MB.*/\1 | \2/p')
    if [ "$grid" = 1x4 ]; then
      row="$row | $(perstep "$work/m.out") | $ff | $mem"
    else
      row="$row | $(perstep "$work/m.out") | $ff |"
    fi
  done
  echo "$row" | tee -a "$table"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '\nMeasured %s (load average %s on %s cores at the end).\n' "$(date +%Y-%m-%d)" "$(cut -d' ' -f1-3 /proc/loadavg)" \
  "$(nproc)" >>"$table"
sh "$here/tools/replace-block.sh" "$here/doc/mpi.md" bench-mpi "$table"
