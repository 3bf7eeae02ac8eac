#!/bin/sh
# Builds the benchmarks, runs them on one thread and, for the threaded
# tables, on all the CPUs the process may use (through the embedded host and
# through Octave), and writes the tables of figures into doc/performance.md between
# the perf markers (tools/replace-block.sh).
#   sh tools/bench.sh [BUILD_DIR]      (default: build)
# Needs Google Benchmark, OpenBLAS and python3. Timings depend on the machine
# and on what else runs on it; the ratios are measured in one run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=$build/bench-results
mkdir -p "$out"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target all_deliverables detbarrier_bench hermbound_bench detbarrier_once

export OPENBLAS_NUM_THREADS=1
# One thread unless a benchmark sets more for its own call (the *Threads ones).
export OMP_NUM_THREADS=1
# nproc itself honours OMP_NUM_THREADS; the cores are those the process may use.
cores=$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc 2>/dev/null || echo 1)
run() {  # name, extra arguments
  name=$1
  shift
  "$build/bench/$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
}
run detbarrier_bench
run hermbound_bench
: >"$out/memory.txt"
for n in 40 60 100; do "$build/bench/detbarrier_once" "$n" >>"$out/memory.txt"; done
: >"$out/octave.txt"
if command -v octave-cli >/dev/null 2>&1 && [ -f "$build/octave/detbarrier.mex" ]; then
  # Twice: as Octave runs by default, where glibc maps large blocks afresh
  # and every output is faulted in again on every call (costly on some
  # virtual machines), and with freed memory kept on the heap for reuse.
  keep=glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295
  for heap in default kept; do
    for n in 60 100; do
      if [ "$heap" = kept ]; then tunables=$keep; else tunables=${GLIBC_TUNABLES:-}; fi
      (cd "$root/bench" && GLIBC_TUNABLES=$tunables octave-cli --no-gui --norc --no-history \
        --eval "octave_threads('$build/octave', $n, 9, $cores)") | grep '^octave ' |
        sed "s/\$/ heap=$heap/" >>"$out/octave.txt"
    done
  done
fi

model=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo | head -n 1)
python3 - "$out" "$out/perf.md" "$model" <<'EOF'
import datetime, json, re, sys

out, table, model = sys.argv[1], sys.argv[2], sys.argv[3]
runs = {}
for name in ("detbarrier_bench", "hermbound_bench"):
    with open(f"{out}/{name}.json") as f:
        data = json.load(f)
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred"):
            runs[b["name"].replace("/manual_time", "")] = b

def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale

def fmt(x, digits=3):
    if x is None:
        return "-"
    return f"{x:.{digits}g}" if x < 1000 else f"{x:.0f}"

lines = []
lines.append(f"Measured {datetime.date.today().isoformat()} on {model or 'an unknown CPU'}, one thread "
             "(OPENBLAS_NUM_THREADS=1, OMP_NUM_THREADS=1) unless a table says otherwise, Release build. Reproduce with `make bench` "
             "(or `sh tools/bench.sh build`); raw results in `build/bench-results/`.")
lines.append("")
lines.append("Times are per call through the embedded host. *floor*: `hessian_floor`, a deliverable that only "
             "creates the same V x V and V x 1 outputs through the same host path (uninitialised, as the calls "
             "create their Hessians) and writes every entry once, "
             "run in the same iterations. *dense*: the generic solver's way, R = chol(M), F_v = R^-T D_v R^-1 "
             "for every variable, H = F'F (dsyrk), g_v = -trace(F_v); its Hessian is checked against the call's "
             "once, untimed. *dense / call* is measured with the call made in the same iterations as the dense "
             "formula, so that both see the same machine. The host passes inputs to a gateway by reference and "
             "hands outputs back without copying them, as Octave and MATLAB do.")
lines.append("")
lines.append("Lyapunov-type problem: one symmetric block of order n, cross term C = [I 0], D = [A 0] and plus term "
             "[0 I], M of order m = 2n, V = n(n+1)/2.")
lines.append("")
lines.append("| n | V | call (ms) | floor (ms) | call / floor | dense (ms) | dense / call |")
lines.append("|---|---|---|---|---|---|---|")
for n in (10, 20, 40, 60, 80, 100):
    c = runs.get(f"LyapunovCall/{n}")
    if not c:
        continue
    d = runs.get(f"LyapunovDense/{n}")
    lines.append(f"| {n} | {int(c['V'])} | {fmt(ms(c))} | {fmt(c['floor_ms'])} | {fmt(c['over_floor'])} | "
                 f"{fmt(ms(d)) if d else '-'} | {fmt(d['over_call']) if d else '-'} |")
lines.append("")
lines.append("All four kinds mixed (scale s: M of order 10 s), crossTerms 0 and 1:")
lines.append("")
lines.append("| s | crossTerms | V | call (ms) | floor (ms) | call / floor | dense (ms) | dense / call |")
lines.append("|---|---|---|---|---|---|---|---|")
for s in (2, 4):
    for x in (0, 1):
        c, d = runs.get(f"MixCall/{s}/{x}"), runs.get(f"MixDense/{s}/{x}")
        if not c:
            continue
        lines.append(f"| {s} | {x} | {int(c['V'])} | {fmt(ms(c))} | {fmt(c['floor_ms'])} | {fmt(c['over_floor'])} | "
                     f"{fmt(ms(d)) if d else '-'} | {fmt(d['over_call']) if d else '-'} |")
lines.append("")
lines.append("hermceil (blocks of order n, V = n^2, Z of order 2n); its floor also creates the two 2n x 2n outputs "
             "and takes the same inputs; *kernels* is the work without the host:")
lines.append("")
lines.append("| n | V | call (ms) | floor (ms) | call / floor | kernels (ms) | dense (ms) | dense / call | dense / kernels |")
lines.append("|---|---|---|---|---|---|---|---|---|")
for n in (10, 20, 40):
    c, k, d = runs.get(f"HermceilCall/{n}"), runs.get(f"HermKernels/{n}"), runs.get(f"DenseTraces/{n}")
    if not c:
        continue
    lines.append(f"| {n} | {int(c['V'])} | {fmt(ms(c))} | {fmt(c['floor_ms'])} | {fmt(c['over_floor'])} | "
                 f"{fmt(ms(k)) if k else '-'} | {fmt(ms(d)) if d else '-'} | "
                 f"{fmt(d['over_call']) if d else '-'} | {fmt(ms(d) / ms(k)) if d and k else '-'} |")
lines.append("")
threaded = [runs.get(k) for k in ("LyapunovThreads/20", "LyapunovThreads/40", "LyapunovThreads/60",
                                   "LyapunovThreads/100", "MixThreads/4/0", "MixThreads/4/1",
                                   "HermceilThreads/20", "HermceilThreads/40")]
if any(threaded):
    t = next(b for b in threaded if b)
    lines.append(f"On all cores ({int(t['threads'])} threads, the CPUs the process may use, workers bound to CPUs of their own), in the same run: the "
                 "call with OMP_NUM_THREADS set to that count, beside the floor on one thread and the *threaded "
                 "floor* (the same outputs created by the host and written once by as many threads), all three in "
                 "the same iterations; each time is the median of the iterations, each ratio one of medians. The embedded host writes nothing into the arrays it creates (calloc, or a fresh "
                 "mapping on huge pages from 16 MiB), so a fresh output's pages are faulted in by the threads that "
                 "first write them, in the call and in both floors alike:")
    lines.append("")
    lines.append("| case | V | call, all cores (ms) | floor, 1 thread (ms) | floor, all cores (ms) | call / 1-thread floor | call / threaded floor |")
    lines.append("|---|---|---|---|---|---|---|")
    names = {"LyapunovThreads": "Lyapunov n = {}", "MixThreads": "mix s = {}, crossTerms {}", "HermceilThreads": "hermceil n = {}"}
    for b in threaded:
        if not b:
            continue
        parts = b["name"].replace("/manual_time", "").split("/")
        label = names[parts[0]].format(*parts[1:])
        lines.append(f"| {label} | {int(b['V'])} | {fmt(b['call_ms'])} | {fmt(b['floor1_ms'])} | {fmt(b['floorT_ms'])} | "
                     f"{fmt(b['over_floor1'])} | {fmt(b['over_floorT'])} |")
    lines.append("")
octave_rows = []
with open(f"{out}/octave.txt") as f:
    for row in f:
        octave_rows.append(dict(x.split("=") for x in row.split()[1:]))
if octave_rows:
    lines.append("Through Octave (`bench/octave_threads.m`: the MEX file timed in Octave with `tic`/`toc`, medians of 9 rounds, "
                 "x = 0 and constTerm a scaling matrix as the solver calls it, four outputs; Octave copies each "
                 "output of a MEX file on one thread, which is part of both call and floor; *heap* says whether "
                 "glibc ran as by default, mapping every large block afresh so that each call's outputs and "
                 "Octave's copies of them are faulted in again, or with freed memory kept on the heap "
                 "(`GLIBC_TUNABLES` mmap and trim thresholds at their maximum)):")
    lines.append("")
    lines.append("| heap | n | V | threads | call, 1 thread (ms) | call, all cores (ms) | floor, 1 thread (ms) | floor, all cores (ms) | all-cores call / 1-thread floor | all-cores call / threaded floor |")
    lines.append("|---|---|---|---|---|---|---|---|---|---|")
    for r in octave_rows:
        lines.append(f"| {r.get('heap', 'default')} | {r['n']} | {r['V']} | {r['threads']} | {fmt(float(r['call1_ms']))} | {fmt(float(r['callT_ms']))} | "
                     f"{fmt(float(r['floor1_ms']))} | {fmt(float(r['floorT_ms']))} | {fmt(float(r['callT_over_floor1']))} | "
                     f"{fmt(float(r['callT_over_floorT']))} |")
    lines.append("")
k25, k200 = runs.get("SymKernel/25"), runs.get("SymKernel/200")
c25, c200 = runs.get("SymCall/25"), runs.get("SymCall/200")
if k25 and k200:
    lines.append("Growth in m: one symmetric block of order 40 (V = 820) with one plus and one cross term, "
                 "coefficient rows of m columns. The Hessian part (the symmetric kernel) takes "
                 f"{fmt(ms(k25))} ms at m = 25 and {fmt(ms(k200))} ms at m = 200 "
                 f"(ratio {fmt(ms(k200) / ms(k25))}); the whole call {fmt(ms(c25)) if c25 else '-'} ms and "
                 f"{fmt(ms(c200)) if c200 else '-'} ms (the Gram products grow with m).")
    lines.append("")
vals = [runs.get(f"ValuePath/{m}") for m in (50, 200, 800)]
if all(vals):
    lines.append("Value path (M only, a few blocks of every kind): " + ", ".join(
        f"m = {m}: {fmt(ms(v))} ms" for m, v in zip((50, 200, 800), vals)) + ".")
    lines.append("")
lines.append("Memory of one Lyapunov call in a fresh process (`detbarrier_once n`): outputs, the most the call "
             "held at once in host arrays and scratch, and the growth of the peak resident size:")
lines.append("")
lines.append("| n | V | outputs (MiB) | host peak (MiB) | resident growth (MiB) |")
lines.append("|---|---|---|---|---|")
with open(f"{out}/memory.txt") as f:
    for row in f:
        kv = dict(x.split("=") for x in row.split())
        lines.append(f"| {kv['n']} | {kv['V']} | {kv['outputs_MiB']} | {kv['host_peak_MiB']} | {kv['rss_growth_MiB']} |")

with open(table, "w") as f:
    f.write("\n".join(lines) + "\n")
EOF
sh "$root/tools/replace-block.sh" "$root/doc/performance.md" perf "$out/perf.md"
echo "doc/performance.md: performance table written"
