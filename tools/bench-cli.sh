#!/bin/sh
# lmisolve beside CSDP's own command line on SDPA files, one thread each:
# status (exit code), steps and time per problem, one table row each.
#   sh tools/bench-cli.sh BUILD [SECONDS] FILE.dat-s...
# Each run is cut at SECONDS (default 120). Needs Debian's coinor-csdp
# (make deps-bench).
set -u
build=$1; shift
limit=${1:-120}; case $limit in *[!0-9]*) limit=120 ;; *) shift ;; esac
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '| problem | lmisolve exit | steps | time (s) | csdp exit | steps | time (s) | time ratio |\n|---|---|---|---|---|---|---|---|\n'
for f in "$@"; do
  name=$(basename "$f" .dat-s)
  t0=$(date +%s.%N)
  timeout "$limit" "$build/bin/lmisolve" --quiet "$f" "$work/ours.sol" >"$work/ours.out" 2>&1; ours=$?
  t1=$(date +%s.%N)
  timeout "$limit" csdp "$f" "$work/csdp.sol" >"$work/csdp.out" 2>&1; theirs=$?
  t2=$(date +%s.%N)
  osteps=$(sed -n 's/^iterations: //p' "$work/ours.out")
  csteps=$(grep -c '^Iter' "$work/csdp.out")
  awk -v n="$name" -v a="$ours" -v s="${osteps:--}" -v b="$theirs" -v c="$csteps" -v t0="$t0" -v t1="$t1" -v t2="$t2" \
    'BEGIN { o = t1 - t0; p = t2 - t1; printf "| %s | %s | %s | %.2f | %s | %s | %.2f | %.2f |\n", n, (a == 124 ? "timeout" : a), s, o, (b == 124 ? "timeout" : b), c, p, o / p }'
done
